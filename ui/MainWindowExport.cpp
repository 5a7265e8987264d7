// The export of the selected task: the field dialog, the save dialog, the export thread and its window.
#include "common/UserInterface.h"
#include "processing/ExportThread.h"
#include "ui/DialogFolder.h"
#include "ui/HistoryPanel.h"
#include "ui/ProgressWindows.h"
#include "ui/QtText.h"
#include "ui/RecordListPanel.h"
#include "ui/Tfmformat.h"
#include "ui/Tfmtask.h"
#include "ui/Tfpelmmain.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QUrl>

#include <functional>

namespace kavo {
namespace {

const QString kXlsFilter = QStringLiteral("Excel文件 (*.xls)");
const QString kXlsxFilter = QStringLiteral("Excel 2007+ (*.xlsx)");
const QString kTextFilter = QStringLiteral("文本文件 (*.txt)");
const QString kCsvFilter = QStringLiteral("CSV (UTF-8) (*.csv)");
const QString kAllFilter = QStringLiteral("所有文件 (*)");

// Until released, ends the "export under way" state when it goes, however the handler ends.
class ExportBusyUntilEnd {
public:
    explicit ExportBusyUntilEnd(std::function<void()> end) : end_(std::move(end)) {}
    ~ExportBusyUntilEnd() {
        if (end_)
            end_();
    }
    ExportBusyUntilEnd(const ExportBusyUntilEnd&) = delete;
    ExportBusyUntilEnd& operator=(const ExportBusyUntilEnd&) = delete;
    void Release() { end_ = nullptr; }

private:
    std::function<void()> end_;
};

std::string exportWrittenText(int rows, const std::string& fileName) {
    return std::string(kExportDoneText) + "\n已导出 " + std::to_string(rows) + " 条记录\n文件：" + fileName;
}

std::string exportFailureText(const std::string& reason, const std::string& fileName) {
    if (reason.find(fileName) != std::string::npos)
        return reason;
    return reason + "\n文件：" + fileName;
}

void showExportWritten(int rows, const std::string& fileName) {
    if (ShowMsgWithAction(exportWrittenText(rows, fileName), "提示", kMsgInfo, "打开所在文件夹") ==
        kAnswerAction)
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(Q(fileName)).absolutePath()));
}

} // namespace

// Returns the test hook's answer when chooseSaveFile_ is set, passing the default name and whether
// the format is Xls; only Xls counts as a spreadsheet, so Csv and text go down the other branches.
// An empty result means the user gave up.
QString Tfpelmmain::chooseExportFile(const QString& defaultName, ExportFormat format) {
    const bool spreadsheet = format == ExportFormat::Xls;
    if (chooseSaveFile_)
        return chooseSaveFile_(defaultName, spreadsheet);
    QFileDialog dialog(this, QStringLiteral("导出数据"));
    dialog.setObjectName(QStringLiteral("SaveDialog1"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // The export asks its own overwrite question; the dialog's would be a second one.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    // The start folder comes from DialogStartFolder, and the chosen file's folder is stored by
    // RememberDialogFolder once a file is picked.
    dialog.setDirectory(DialogStartFolder());
    if (spreadsheet) {
        dialog.setNameFilters({kXlsFilter, kXlsxFilter, kAllFilter});
        dialog.setDefaultSuffix(QStringLiteral("xls"));
        dialog.selectFile(defaultName + QStringLiteral(".xls"));
    } else if (format == ExportFormat::Csv) {
        dialog.setNameFilters({kCsvFilter, kAllFilter});
        dialog.setDefaultSuffix(QStringLiteral("csv"));
        dialog.selectFile(defaultName + QStringLiteral(".csv"));
    } else {
        dialog.setNameFilters({kTextFilter, kAllFilter});
        dialog.setDefaultSuffix(QStringLiteral("txt"));
        dialog.selectFile(defaultName + QStringLiteral(".txt"));
    }
    // Switching between the two Excel filters changes the default suffix, so a name typed without
    // an extension gets ".xlsx" or ".xls" to match; any other filter leaves the suffix as it is.
    connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& filter) {
        if (filter == kXlsxFilter)
            dialog.setDefaultSuffix(QStringLiteral("xlsx"));
        else if (filter == kXlsFilter)
            dialog.setDefaultSuffix(QStringLiteral("xls"));
    });
    // A cancelled dialog or an empty selection returns an empty string, which btnexportClick takes
    // as an abort.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    RememberDialogFolder(dialog.selectedFiles().constFirst());
    return dialog.selectedFiles().constFirst();
}

// Keeps the flag and the enabled state of "导出数据" in step; the button is enabled exactly while no
// export runs.
void Tfpelmmain::setExporting(bool exporting) {
    exporting_ = exporting;
    history_->SetExportEnabled(!exporting);
}

void Tfpelmmain::btnexportClick() {
    // exporting_ allows one export at a time; a second press during an export does nothing.
    if (exporting_ || !SelectedCardOrSay())
        return;
    if (records_->RowCount() == 0) {
        ShowNotice("还没有记录！", 1000);
        return;
    }
    setExporting(true);
    // From here on, every early return ends the busy state through the guard's destructor.
    ExportBusyUntilEnd busy([this] { setExporting(false); });
    Tfmformat dialog(this);
    // The format dialog numbers its check boxes from 2, so record column i goes to box i + 2.
    for (int i = 0; i < RecordListPanel::kColumns; ++i)
        dialog.SetChkBox(i + 2, records_->ColumnCaption(i));
    if (dialog.exec() != QDialog::Accepted)
        return;
    Tfmtask* card = SelectedCard();
    // SelectedCard is read again after the modal dialog and may be null, which gives task id 0 and
    // an empty default name.
    const int taskId = card ? card->TaskId() : 0;
    // The task's own name, not the label, which may carry "(暂停中)".
    const QString name = card && card->TaskInfo() ? Q(card->TaskInfo()->taskname) : QString();
    const ExportChoice choice = dialog.Chosen();

    // Checked again because the modal dialog's event loop lets the list change while it is open.
    if (records_->RowCount() == 0) {
        ShowNotice(kExportNoDataText, 2000);
        return;
    }
    const QString file = chooseExportFile(name, choice.format);
    // ConfirmOverwrite asks the overwrite question that the save dialog was told to skip; a "no"
    // aborts.
    if (file.isEmpty() || !ConfirmOverwrite(S(file)))
        return;

    ExportRequest request;
    request.taskId = taskId;
    request.mode = choice.mode;
    request.fileName = S(file);
    request.fields = choice.fields;
    // The extension of the chosen name decides the format when ExportFormatForFile recognises it;
    // otherwise the dialog's format stands.
    if (!ExportFormatForFile(request.fileName, request.format))
        request.format = choice.format;

    exportWindow_ = new Tfmprowait(nullptr);
    exportWindow_->show();
    // The thread gets a completion callback; exportFinished runs when the thread ends and clears
    // the busy state.
    exportThread_ = std::make_unique<ExportThread>(this, receiver_, Tasks(), std::move(request),
                                                   [this](ExportThread&) { exportFinished(); });
    // The export now runs, so the guard must not end the busy state; exportFinished does that
    // instead.
    busy.Release();
}

// wParam selects the notice and lParam carries the number: RowsRead sets the bar's maximum and
// RowWritten moves its position.
MsgParam Tfpelmmain::OnExportNotify(MsgParam wParam, MsgParam lParam) {
    // Closed by the user meanwhile: the export goes on without it.
    if (!exportWindow_)
        return 0;
    switch (static_cast<ExportNotice>(wParam)) {
    case ExportNotice::RowsRead:
        exportWindow_->SetMaximum(static_cast<int>(lParam));
        break;
    case ExportNotice::RowWritten:
        exportWindow_->SetPosition(static_cast<int>(lParam));
        break;
    }
    return 0;
}

void Tfpelmmain::closeExportWindow() {
    if (exportWindow_)
        exportWindow_->close();
    exportWindow_ = nullptr;
}

void Tfpelmmain::exportFinished() {
    // The thread has ended; it goes when this handler does.
    const std::unique_ptr<ExportThread> done = std::move(exportThread_);
    ExportBusyUntilEnd busy([this] { setExporting(false); });
    closeExportWindow();
    // Read from the thread object, which stays alive in `done` until this handler returns.
    const ExportOutcome& outcome = done->Outcome();
    // A written file gets the info box with the folder button; Failed and TooManyRows get an error
    // box that names the file; any other result gets a short notice, shown 2000 ms for NoData and
    // 1000 ms otherwise.
    if (outcome.Written())
        showExportWritten(outcome.rows, outcome.fileName);
    else if (outcome.result == ExportResult::Failed || outcome.result == ExportResult::TooManyRows)
        ShowMsg(exportFailureText(outcome.message, outcome.fileName), "提示", kMsgError);
    else
        ShowNotice(outcome.message, outcome.result == ExportResult::NoData ? 2000 : 1000);
}

} // namespace kavo
