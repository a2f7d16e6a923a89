// The report's two forms: a self-contained HTML page and CSV rows.
#pragma once

#include <string>

#include "tools/ReportData.h"

namespace pelvaro::admin {

// generated: when the report was made, as shown.
std::string RenderHtml(const ReportData& data, const std::string& generated);

// RFC 4180: a header, one row per record, CR LF line ends, fields quoted
// when they hold the separator, a quote, CR or LF.
std::string RenderCsv(const ReportData& data, char separator);

}  // namespace pelvaro::admin
