/*
 * Turns a task's stored records into an export file. ExportTaskRecords builds a column list from
 * the field selection and reads those columns through the task list. BuildExportLines turns each
 * row into cells under one heading line, and SaveExportLines writes the lines in the format that
 * ExportFormatForFile picked from the file name. Read and write errors come back as an
 * ExportOutcome rather than as an exception. Only a written file moves the task's export mark, and
 * it moves to the largest exported ID.
 */
#include "processing/Export.h"

#include "common/Error.h"
#include "common/Global.h"
#include "common/UserInterface.h"
#include "processing/ExportFile.h"
#include "processing/TextExport.h"
#include "processing/UntObject.h"
#include "processing/XlsxExport.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace kavo {
namespace {

bool endsWithNoCase(const std::string& text, const std::string& ending) {
    if (text.size() < ending.size())
        return false;
    // Compares the last ending.size() characters after lower-casing both sides. The unsigned char
    // cast keeps bytes above 127 from reaching tolower as negative values. Example: "LIST.XLSX"
    // matches ".xlsx".
    return std::equal(ending.begin(), ending.end(), text.end() - ending.size(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

ExportOutcome outcome(ExportResult result, std::string message, const std::string& fileName, int rows = 0) {
    return {result, std::move(message), rows, fileName};
}

} // namespace

bool ExportFormatForFile(const std::string& fileName, ExportFormat& format) {
    // Example: "out.CSV" sets Csv. "out.xlsm" matches no ending, so the function returns false and
    // leaves format untouched.
    if (endsWithNoCase(fileName, ".xlsx"))
        format = ExportFormat::Xlsx;
    else if (endsWithNoCase(fileName, ".xls"))
        format = ExportFormat::Xls;
    else if (endsWithNoCase(fileName, ".txt"))
        format = ExportFormat::Text;
    else if (endsWithNoCase(fileName, ".csv"))
        format = ExportFormat::Csv;
    else
        return false;
    return true;
}

bool ConfirmOverwrite(const std::string& fileName) {
    std::error_code ec;
    // The error_code form never throws. If the check itself fails, exists reports false and the
    // file is treated as absent, so no question is asked.
    if (!std::filesystem::exists(fileName, ec))
        return true;
    return ShowMsg(kOverwriteQuestion, "提示", kMsgQuestion) == kAnswerOk;
}

TExportLines BuildExportLines(const TSQLiteTable& rows, const std::string& fields, long long& newestId,
                              const ProgressCallback* progress, const std::string& emptyValue) {
    TExportLines lines;
    lines.reserve(rows.Count() + 1);
    lines.push_back(BuildExportHeadings(fields));
    newestId = 0;
    if (rows.Count() == 0)
        return lines;
    TExportRowBuilder builder(rows, fields);
    builder.emptyValue = emptyValue;
    const int idColumn = rows.GetFieldIndex("ID");
    const int count = rows.Count();
    for (int i = 0; i < count; ++i) {
        const auto& row = rows.Rows()[i];
        auto cells = builder.BuildExportRow(row);
        // A row comes back empty only when no field is chosen. Such rows add no line and do not
        // count toward newestId.
        if (!cells.empty()) {
            lines.push_back(std::move(cells));
            // Takes the maximum over rows rather than the last one, so IDs 5, 12 and 9 give 12
            // whatever the result order.
            newestId = std::max(newestId, StrToInt64Def(row[idColumn]));
        }
        // Called for every row from 0 to count-1, so the first call carries position 0, which
        // ExportThread takes as the moment the rows were read.
        if (progress)
            progress->Report(i, count);
    }
    return lines;
}

void SaveExportLines(const std::string& fileName, ExportFormat format, const TExportLines& lines) {
    switch (format) {
    case ExportFormat::Text:
        SaveListToText(fileName, lines);
        break;
    case ExportFormat::Xls:
        SaveListToExcel(fileName, lines);
        break;
    case ExportFormat::Xlsx:
        SaveListToXlsx(fileName, lines);
        break;
    case ExportFormat::Csv:
        SaveListToCsv(fileName, lines);
        break;
    }
}

ExportOutcome ExportTaskRecords(TTaskList& tasks, const ExportRequest& request,
                                const ProgressCallback* progress) {
    const std::string& fileName = request.fileName;
    if (!request.listHasRows)
        return outcome(ExportResult::NoData, kExportNoDataText, fileName);
    std::error_code ec;
    std::filesystem::remove(fileName, ec);

    TExportLines lines;
    long long newestId = 0;
    try {
        // ID always comes first so the newest ID can be found. Example: the selection ",1,4,"
        // gives "ID,comname,tel".
        std::string columns = "ID";
        for (const auto& field : ChosenFields(request.fields))
            columns += std::string(",") + field.column;
        auto rows = tasks.AllList(request.taskId, request.mode, columns);
        // The older formats write an empty value as one blank; a CSV reader expects an empty field.
        lines = BuildExportLines(*rows, request.fields, newestId, progress,
                                 request.format == ExportFormat::Csv ? "" : " ");
    } catch (const KavoError& error) {
        auto failed =
            outcome(ExportResult::Failed, std::string("读取记录失败，未导出：") + error.what(), fileName);
        failed.reason = error.what();
        return failed;
    }
    const int records = static_cast<int>(lines.size()) - 1;
    if (records <= 0)
        return outcome(ExportResult::NothingToExport, kExportNothingText, fileName);
    // Checked before anything is written, so an oversized .xls leaves no file. TDS2Excel::Bytes
    // would also throw on the same count.
    if (request.format == ExportFormat::Xls && records > kXlsMaxDataRows)
        return outcome(ExportResult::TooManyRows,
                       "共有 " + std::to_string(records) + " 条记录，超过 .xls 格式的上限 " +
                           std::to_string(kXlsMaxDataRows) + " 条，未导出。请改用 .xlsx 格式保存。",
                       fileName);
    try {
        SaveExportLines(fileName, request.format, lines);
    } catch (const KavoError& error) {
        auto failed = outcome(ExportResult::Failed, std::string("数据导出失败：") + error.what(), fileName);
        const auto* writeError = dynamic_cast<const FileWriteError*>(&error);
        // Reason() holds the system's text alone. Any other KavoError gives its whole message as
        // the reason.
        failed.reason = writeError ? writeError->Reason() : error.what();
        return failed;
    }
    // Reached only after a successful write, so a failed export leaves the mark where it was. The
    // next newer-only export then sees the same records.
    tasks.SetDataLast(request.taskId, std::to_string(newestId));
    return outcome(ExportResult::Written, kExportDoneText, fileName, records);
}

} // namespace kavo
