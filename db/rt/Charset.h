// The program's single-byte character set (Windows-1252) and UTF-8, the form
// in which texts travel to and from a PostgreSQL server and are stored in a
// SQLite file, and UTF-16, the form in which they travel through ODBC.
#pragma once

#include <string>
#include <string_view>

namespace pelvaro::rt {

// Appends the UTF-8 form of a Windows-1252 text. The five bytes the code page
// leaves undefined travel as the control characters of the same number.
void AppendUtf8(std::string_view cp1252, std::string* out);

// Appends the Windows-1252 form of a UTF-8 text, one byte per character; a
// character the code page lacks (and any byte that is no valid UTF-8) becomes
// '?'.
void AppendCp1252(std::string_view utf8, std::string* out);

// Whether the bytes are all below 0x80: the same text in both sets.
bool IsAscii(std::string_view text);

// Whether the bytes are well-formed UTF-8: no stray continuation byte, no
// truncated or overlong sequence, no surrogate, nothing beyond U+10FFFF.
bool IsUtf8(std::string_view text);

// The same between Windows-1252 and UTF-16 (code units in host order); a
// character outside the code page, a lone surrogate included, becomes '?'.
void AppendUtf16(std::string_view cp1252, std::u16string* out);
void AppendCp1252(std::u16string_view utf16, std::string* out);

}  // namespace pelvaro::rt
