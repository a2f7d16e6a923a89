// Texts at the edges that a person or another program reads. Inside, the
// program holds texts in its single-byte character set (Windows-1252); the
// terminal, the HTML page and the CSV file get them in UTF-8, every character
// of the code page converted (0x80 to 0x9F included), and control characters
// (a newline or tab stored in a text) never printed raw: escaped on the
// terminal, as character references in HTML, inside quoted fields in CSV.
// Texts typed on the command line come the other way, from UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pelvaro::admin {

// Every character in UTF-8, control characters as they are.
std::string Utf8Of(std::string_view cp1252);

// For a terminal: UTF-8, with a backslash, newline, carriage return and tab
// as \\, \n, \r and \t, and any other control character (those below 0x20,
// 0x7F, and the five bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D the code page
// leaves undefined) as \xHH, so that a text takes one line and reads back
// unambiguously.
std::string Escaped(std::string_view cp1252);

// For HTML text and attribute values: UTF-8, with & < > " ' and every control
// character as character references.
std::string HtmlText(std::string_view cp1252);

// The same for texts that are UTF-8 already (the run journal's): control
// characters (C0, DEL and C1) escaped alike, a byte that is no part of a
// UTF-8 character as \xHH.
std::string EscapedUtf8(std::string_view utf8);

// HtmlText for texts that are UTF-8 already; a byte that is no part of a
// UTF-8 character becomes U+FFFD.
std::string HtmlUtf8(std::string_view utf8);

// Whether a character of the text is a control character (see Escaped).
bool HasControl(std::string_view cp1252);

// A text typed on the command line (UTF-8) as the program holds it; false
// when it is not UTF-8 or holds a character that Windows-1252 lacks.
bool TypedText(std::string_view utf8, std::string* cp1252);

// The number of characters of a UTF-8 text: its width on a terminal, as every
// character of the code page takes one column.
std::size_t Characters(std::string_view utf8);

}  // namespace pelvaro::admin
