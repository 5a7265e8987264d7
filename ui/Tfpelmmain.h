#pragma once

#include "common/Messages.h"
#include "store/TaskList.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QStatusBar;
class QTabWidget;

namespace kavo {

class HistoryPanel;
class RecordListPanel;
class SearchPanel;
class SettingsDialog;
class TDataManager;
class TPlugin;
class TServiceClient;
class ExportThread;
class TFormatData;
class Tfmprocess;
class Tfmprowait;
class Tfmtask;
class Tfmupwin;
class Tfmwh;
class TrayIcon;
class tParam;
enum class ExportFormat;

// The main window: search tab, history tab with the task cards and records, status bar and tray.
class Tfpelmmain : public QMainWindow {
    Q_OBJECT
public:
    explicit Tfpelmmain(QWidget* parent = nullptr);
    ~Tfpelmmain() override;

    // Search and tasks.
    // "开始搜索": adds the task the search form describes.
    void Button1Click();
    // Stores the submitted task and shows its card.
    void GetCountnum(std::unique_ptr<TTaskInfo> task);
    // The history tab opened: a card for every stored task.
    void tabhisShow();
    Tfmtask* SelectedCard() const;
    // The selected card; without one the user is told "请先选择一个任务！" and the result is null.
    Tfmtask* SelectedCardOrSay() const;
    void btnstartClick();
    void btnpauseClick();
    void SpeedButton3Click(); // "结束": stops the selected task
    void btnDelteClick();

    // Records.
    void FreshLvlist(int tid, int apage);
    // The page count and the paging links for `rtcount` records.
    void FreshState(int rtcount);
    void OnTaskItemAdded(pTaskDeail TDeail);

    // Processing.
    void btnexportClick();
    void SpeedButton2Click(); // "名录去重": removes the selected task's repeated records
    void SpeedButton6Click(); // "名录格式化": formats the selected task's telephone numbers
    // Runs the number formatting of the task on its own thread; progress arrives as MSG_PROCESS,
    // and when it is done page 1 of the task is shown again.
    void StartFormatting(int taskId, bool dropMobileZero);
    void FormatFinished(int taskId);
    MsgParam OnProcessNotify(MsgParam wParam, MsgParam lParam);
    // Progress of the export thread (MSG_EXPORT) for the export progress window.
    MsgParam OnExportNotify(MsgParam wParam, MsgParam lParam);
    // From the press of "导出数据" until the export's result has been shown.
    bool Exporting() const { return exporting_; }
    MsgParam OnUpdateNotify(MsgParam wParam, MsgParam lParam);
    // The update did not happen: the update window goes, the message says so, the program goes on.
    void EndUpdate(const std::string& message);

    // Window, tray and exit.
    void BringToFront();
    void AskExit();
    // The exit itself, without the question: running tasks stop first and keep their records.
    void ExitProgram();
    // Stops every running worker and waits for them (a few seconds at most), answering their messages.
    void StopAllWorkers();
    // Opens "设置" window-modal without waiting for it; `intro` says what to fill in.
    SettingsDialog* OpenSettings(const QString& intro = QString());
    // A task was refused for a missing setting: says so and offers to open "设置".
    void OfferSettings(const std::string& refusal);

    // The save dialog of the export; tests replace it. Returns "" when the user cancels.
    using SaveFileChooser = std::function<QString(const QString& defaultName, bool spreadsheet)>;
    void SetSaveFileChooser(SaveFileChooser chooser) { chooseSaveFile_ = std::move(chooser); }

    TTaskList& Tasks() { return *taskList_; }
    TDataManager& Data() { return *objdata_; }
    MessageReceiver* Receiver() const { return receiver_; }

    QString MyExeAppName;
    std::string MyProxyer;
    bool bclose = false;
    // Where the desktop has no notification area, closing asks the exit question instead of hiding.
    bool trayAvailable = true;

    // Server selection, the configuration document and the start of a self-update.
    TServiceClient* serviceClient = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void LoadReferenceLists();
    void LoadSettings();
    void buildMenu();
    void wireCard(Tfmtask* card);
    QString chooseExportFile(const QString& defaultName, ExportFormat format);
    void setExporting(bool exporting);
    void exportFinished();
    void closeExportWindow();
    // Stops the formatting threads still running and waits for them.
    void endFormatting();

    QTabWidget* pageControl1_; // the search and history tabs
    SearchPanel* search_;
    HistoryPanel* history_;
    RecordListPanel* records_;
    QLabel* statusPanel0_;
    QLabel* statusPanel1_;
    TrayIcon* tray_;
    QPointer<Tfmprocess> processWindow_;
    QPointer<Tfmupwin> upWindow_;
    QPointer<Tfmprowait> exportWindow_;

    std::unique_ptr<TDataManager> objdata_;
    std::unique_ptr<TTaskList> taskList_;
    std::unique_ptr<tParam> param_;
    std::unique_ptr<TPlugin> notifyPlugin_;
    std::unique_ptr<Tfmwh> fmwh_;
    MessageReceiver* receiver_;
    SaveFileChooser chooseSaveFile_;
    std::vector<QPointer<TFormatData>> formatThreads_;
    bool exporting_ = false;
    // Declared after the task list it reads from, so it is gone (joined) before the list.
    std::unique_ptr<ExportThread> exportThread_;
};

} // namespace kavo
