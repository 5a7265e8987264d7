#pragma once

#include "processing/ExportFields.h"

#include <string>

namespace kavo {

// Both text exports join values by "," and end every line with CR LF. A value holding a comma, a double
// quote or a line break is enclosed in double quotes (inner quotes doubled) so that it stays one column;
// every other value is written as it stands.

// The text export file (.txt): GB18030 without a byte-order mark.
std::string BuildTextFile(const TExportLines& lines);
void SaveListToText(const std::string& fileName, const TExportLines& lines);

// The CSV export file (.csv): UTF-8 behind a byte-order mark, which tells spreadsheet programs the
// encoding, so a double-click opens it with every character intact.
std::string BuildCsvFile(const TExportLines& lines);
void SaveListToCsv(const std::string& fileName, const TExportLines& lines);

} // namespace kavo
