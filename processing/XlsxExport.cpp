/*
 * Writes the lines as an .xlsx file through libxlsxwriter, row by row in constant-memory mode,
 * each cell as a string cut to the cell character limit. Any failure while writing or closing
 * removes the partial file and raises FileWriteError with libxlsxwriter's message.
 */
#include "processing/XlsxExport.h"

#include "processing/ExportFile.h"

#include <xlsxwriter.h>

#include <cstdio>
#include <memory>

namespace kavo {
namespace {

// A cell holds at most this many characters.
constexpr size_t kMaxCellChars = 32767;

// Counts characters by UTF-8 lead bytes and cuts just before character number maxChars+1, so no
// sequence is split; with maxChars 2, "abc" becomes "ab".
std::string cutUtf8(const std::string& text, size_t maxChars) {
    // A string no longer in bytes than the limit cannot have more characters than it either.
    if (text.size() <= maxChars)
        return text;
    size_t chars = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && chars++ == maxChars)
            return text.substr(0, i);
    }
    return text;
}

struct WorkbookCloser {
    void operator()(lxw_workbook* workbook) const { workbook_close(workbook); }
};
using Workbook = std::unique_ptr<lxw_workbook, WorkbookCloser>;

lxw_error writeCells(lxw_worksheet* sheet, const TExportLines& lines) {
    if (!sheet)
        return LXW_ERROR_MEMORY_MALLOC_FAILED;
    for (size_t row = 0; row < lines.size(); ++row) {
        // A row past the worksheet's last index ends the write with an error.
        if (row >= LXW_ROW_MAX)
            return LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE;
        const auto& cells = lines[row];
        for (size_t col = 0; col < cells.size(); ++col) {
            const std::string value = cutUtf8(cells[col], kMaxCellChars);
            lxw_error error = worksheet_write_string(sheet, static_cast<lxw_row_t>(row),
                                                     static_cast<lxw_col_t>(col), value.c_str(), nullptr);
            if (error != LXW_NO_ERROR)
                return error;
        }
    }
    return LXW_NO_ERROR;
}

} // namespace

void SaveListToXlsx(const std::string& fileName, const TExportLines& lines) {
    lxw_workbook_options options = {};
    // Rows go out in order, so the sheet need not be held in memory.
    options.constant_memory = LXW_TRUE;
    Workbook workbook(workbook_new_opt(fileName.c_str(), &options));
    if (!workbook)
        throw FileWriteError(fileName, "");
    lxw_error error = writeCells(workbook_add_worksheet(workbook.get(), nullptr), lines);
    // Closing writes the file, so a failed workbook is closed before its remains are removed.
    const lxw_error closed = workbook_close(workbook.release());
    // A write error takes precedence; the close result is reported only when every cell was
    // written.
    if (error == LXW_NO_ERROR)
        error = closed;
    if (error != LXW_NO_ERROR) {
        std::remove(fileName.c_str());
        throw FileWriteError(fileName, lxw_strerror(error));
    }
}

} // namespace kavo
