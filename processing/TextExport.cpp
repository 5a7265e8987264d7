/*
 * Serializes export lines as comma-separated text with CR LF line ends and writes the result
 * whole. The .txt form is converted to GB18030; the .csv form stays UTF-8 behind a byte-order
 * mark.
 */
#include "processing/TextExport.h"

#include "common/Encoding.h"
#include "processing/ExportFile.h"

namespace kavo {
namespace {

void appendValue(std::string& out, const std::string& value) {
    // Quotes are added only when needed. Example: a"b,c is written as "a""b,c", with the inner
    // quote doubled and outer quotes added.
    if (value.find_first_of(",\"\r\n") == std::string::npos) {
        out += value;
        return;
    }
    out += '"';
    for (char c : value) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

std::string joinLines(const TExportLines& lines, std::string text) {
    for (const auto& line : lines) {
        // A blank line would read as no record at all.
        if (line.size() == 1 && line[0].empty()) {
            text += "\"\"\r\n";
            continue;
        }
        for (size_t i = 0; i < line.size(); ++i) {
            if (i > 0)
                text += ',';
            appendValue(text, line[i]);
        }
        text += "\r\n";
    }
    return text;
}

} // namespace

std::string BuildTextFile(const TExportLines& lines) {
    // The whole text is converted at once after joining, so the commas, quotes and line ends go
    // through the same conversion.
    return ToGb18030(joinLines(lines, {}));
}

void SaveListToText(const std::string& fileName, const TExportLines& lines) {
    WriteWholeFile(fileName, BuildTextFile(lines));
}

std::string BuildCsvFile(const TExportLines& lines) {
    // Nothing is converted here: the joined text is kept as it is, with only the mark put in
    // front.
    return joinLines(lines, "\xEF\xBB\xBF");
}

void SaveListToCsv(const std::string& fileName, const TExportLines& lines) {
    WriteWholeFile(fileName, BuildCsvFile(lines));
}

} // namespace kavo
