/*
 * TDS2Excel builds a legacy .xls worksheet stream by hand. It writes a begin record, a code page
 * record naming GBK, one record per cell and an end record, each made of little-endian 16-bit
 * words written by put16. Cells go in row order, and advance moves row_ and col_ after every cell,
 * wrapping at colCount_, which the heading line sets. Text is converted to GBK and cut to fit one
 * record. SaveListToExcel always treats the first line as headings.
 */
#include "processing/UntObject.h"

#include "common/Encoding.h"
#include "common/Error.h"
#include "processing/ExportFile.h"

namespace kavo {
namespace {

constexpr std::uint16_t kRecordBegin = 0x0809;
constexpr std::uint16_t kRecordCodePage = 0x0042;
constexpr std::uint16_t kRecordText = 0x0204;
constexpr std::uint16_t kRecordEmpty = 0x0201;
constexpr std::uint16_t kRecordEnd = 0x000A;
constexpr std::uint16_t kCodePageGbk = 936;
constexpr std::uint16_t kEmptyCellFormat = 23;
// A record's length field is 16-bit and a text cell spends 8 bytes before its text.
constexpr size_t kMaxTextBytes = 0xFFFF - 8;

void put16(std::string& out, std::uint16_t value) {
    // Writes the low byte first: 0x1234 becomes 0x34, then 0x12.
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}

// Cuts GBK text to at most `limit` bytes without splitting a two-byte character.
std::string cutGbk(const std::string& gbk, size_t limit) {
    if (gbk.size() <= limit)
        return gbk;
    size_t end = 0;
    while (end < gbk.size()) {
        // Any byte from 0x81 up is taken as the lead of a two-byte character. Example: with limit
        // 3, a one-byte letter followed by two two-byte characters stops at 3 bytes, keeping one
        // whole character.
        const size_t step = static_cast<unsigned char>(gbk[end]) >= 0x81 ? 2 : 1;
        if (end + step > limit)
            break;
        end += step;
    }
    return gbk.substr(0, end);
}

} // namespace

void TDS2Excel::cellHeader(std::uint16_t record, std::uint16_t length) {
    put16(stream_, record);
    put16(stream_, length);
    put16(stream_, row_);
    put16(stream_, col_);
}

void TDS2Excel::advance() {
    // Example: three headings set colCount_ to 2, so cells go to columns 0, 1 and 2, and the next
    // cell starts column 0 of the next row.
    if (col_ == colCount_) {
        ++row_;
        col_ = 0;
    } else {
        ++col_;
    }
}

void TDS2Excel::writeText(const std::string& utf8) {
    const std::string text = cutGbk(ToGbk(utf8), kMaxTextBytes);
    const auto n = static_cast<std::uint16_t>(text.size());
    // The text was already cut to kMaxTextBytes, so n + 8 still fits in 16 bits.
    cellHeader(kRecordText, static_cast<std::uint16_t>(n + 8));
    put16(stream_, 0);
    put16(stream_, n);
    stream_ += text;
    advance();
}

void TDS2Excel::writeEmpty() {
    // The length of 6 covers the row, column and format words.
    cellHeader(kRecordEmpty, 6);
    put16(stream_, kEmptyCellFormat);
    advance();
}

std::string TDS2Excel::Bytes(bool WillWriteHead) {
    willWriteHead_ = WillWriteHead;
    row_ = 0;
    col_ = 0;
    colCount_ = 0;
    stream_.clear();
    // The bound allows one extra line for the headings, and the check comes before any byte is
    // built.
    if (dataSet_.size() > static_cast<size_t>(kXlsMaxDataRows) + 1)
        throw KavoError("too many rows for an .xls worksheet: " + std::to_string(dataSet_.size() - 1));

    put16(stream_, kRecordBegin);
    put16(stream_, 8);
    for (std::uint16_t word : {0x0000, 0x0010, 0x0000, 0x0000})
        put16(stream_, word);
    // Without the code page a reader takes the text for its own default code page.
    put16(stream_, kRecordCodePage);
    put16(stream_, 2);
    put16(stream_, kCodePageGbk);

    size_t first = 0;
    if (willWriteHead_ && !dataSet_.empty()) {
        const auto& headings = dataSet_[0];
        first = 1;
        colCount_ = static_cast<int>(headings.size()) - 1;
        for (const auto& heading : headings)
            writeText(heading);
    }
    for (size_t line = first; line < dataSet_.size(); ++line) {
        const auto& cells = dataSet_[line];
        // Cells beyond the heading count are not written.
        for (int j = 0; j <= colCount_ && j < static_cast<int>(cells.size()); ++j) {
            if (cells[j].empty())
                writeEmpty();
            else
                writeText(cells[j]);
        }
    }
    put16(stream_, kRecordEnd);
    put16(stream_, 0);
    // stream_ is moved out here, and the next call clears it again before use.
    return std::move(stream_);
}

void TDS2Excel::Save2File(const std::string& FileName, bool WillWriteHead) {
    WriteWholeFile(FileName, Bytes(WillWriteHead));
}

void SaveListToExcel(const std::string& fileName, const TExportLines& lines) {
    TDS2Excel(lines).Save2File(fileName, true);
}

} // namespace kavo
