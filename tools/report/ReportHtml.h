// The report's two forms: a self-contained HTML page and CSV rows, each
// written as it is built, piece by piece, so that memory does not hold the
// page.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/report/ReportData.h"

namespace pelvaro::admin {

// Receives the output piece by piece; false stops the writing.
using Sink = std::function<bool(std::string_view)>;
// Fills the records of the workplace of that index in data.workplaces, in
// time order; false when they cannot be had.
using RecordSource = std::function<bool(std::size_t, std::vector<Record>*)>;

// The page: summary, heat map and ranking from the totals of `data`, then a
// timeline per workplace from its records. generated: when the report was
// made, as shown. False when the sink or the source failed.
bool WriteHtml(const ReportData& data, const std::string& generated, const RecordSource& records,
               const Sink& sink);

// CSV after RFC 4180: a header, one row per record, CR LF line ends, a field
// quoted when it holds the separator, a quote or a control character (a line
// end or tab of a text stays inside its quotes). Texts in UTF-8. Unless raw,
// a text cell that begins with = + - @ ' a tab or a carriage return gets a
// leading apostrophe, so that a spreadsheet takes it for text and never for
// a formula; numbers and times are never guarded.
struct CsvFormat {
  char separator = ',';
  bool raw = false;
};
std::string CsvHeader(const CsvFormat& format);
std::string CsvRows(const WorkplaceReport& workplace, const std::vector<Record>& records,
                    const CsvFormat& format);

// The text of a CSV cell: the guard, then the quotes where needed.
std::string CsvText(std::string_view cp1252, const CsvFormat& format);

}  // namespace pelvaro::admin
