/*
 * Builds the main window and runs its life: the constructor creates the tabs, status-bar panels,
 * tray icon and menu, then FormCreate opens the database, task list, notification plugin and
 * service client and loads reference lists and settings. Worker threads report through one
 * MessageReceiver whose callback routes MSG_PROCESS, MSG_EXPORT and MSG_UPDATE to their handlers
 * and MSG_BRING_TO_FRONT to BringToFront. Closing only hides the window while a tray exists;
 * ExitProgram sets bclose, stops the workers and quits.
 */
#include "ui/Tfpelmmain.h"

#include "common/Global.h"
#include "common/Settings.h"
#include "common/UserInterface.h"
#include "engine/MarketHosts.h"
#include "extras/DesktopShortcut.h"
#include "extras/TPlugin.h"
#include "extras/frmabout.h"
#include "extras/frmdes.h"
#include "processing/ExportThread.h"
#include "processing/FormatData.h"
#include "service/ServiceClient.h"
#include "store/DataManager.h"
#include "store/paramset.h"
#include "ui/GuiUserInterface.h"
#include "ui/HistoryPanel.h"
#include "ui/ProgressWindows.h"
#include "ui/QtText.h"
#include "ui/RecordListPanel.h"
#include "ui/SearchPanel.h"
#include "ui/SettingsDialog.h"
#include "ui/Tfmtask.h"
#include "ui/TrayIcon.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>

namespace kavo {

Tfpelmmain::Tfpelmmain(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("fpelmmain"));
    receiver_ = new MessageReceiver(
        [this](int msg, MsgParam wParam, MsgParam lParam) -> MsgParam {
            if (msg == MSG_PROCESS)
                return OnProcessNotify(wParam, lParam);
            if (msg == MSG_EXPORT)
                return OnExportNotify(wParam, lParam);
            if (msg == MSG_UPDATE)
                return OnUpdateNotify(wParam, lParam);
            if (msg == MSG_BRING_TO_FRONT)
                BringToFront();
            // MSG_BRING_TO_FRONT and any unrecognised message answer 0.
            return 0;
        },
        this);

    pageControl1_ = new QTabWidget(this);
    pageControl1_->setObjectName(QStringLiteral("PageControl1"));
    search_ = new SearchPanel(pageControl1_);
    history_ = new HistoryPanel(pageControl1_);
    // records_ is the record list inside the history tab, not a tab of its own.
    records_ = history_->Records();
    pageControl1_->addTab(search_, QStringLiteral("名录搜索"));
    pageControl1_->addTab(history_, QStringLiteral("搜索历史"));
    // The strip for the maker's sibling tools stays empty: kavo ships none.
    auto* pnltop = new QLabel(QStringLiteral("推荐工具 >>"), pageControl1_);
    pnltop->setObjectName(QStringLiteral("pnltop"));
    pnltop->setStyleSheet(QStringLiteral("QLabel { color: #0000FF; padding-right: 8px; }"));
    pageControl1_->setCornerWidget(pnltop, Qt::TopRightCorner);
    setCentralWidget(pageControl1_);

    statusPanel0_ = new QLabel(QStringLiteral("正在选择服务器地址，请稍后..."), this);
    statusPanel0_->setObjectName(QStringLiteral("StatusBar1Panel0"));
    statusPanel0_->setFixedWidth(600);
    statusPanel1_ = new QLabel(this);
    statusPanel1_->setObjectName(QStringLiteral("StatusBar1Panel1"));
    statusPanel1_->setFixedWidth(50);
    statusPanel1_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    statusBar()->addWidget(statusPanel0_);
    statusBar()->addWidget(statusPanel1_);

    tray_ = new TrayIcon(this);
    trayAvailable = tray_->Available();
    buildMenu();

    connect(search_, &SearchPanel::submitRequested, this, &Tfpelmmain::Button1Click);
    // The cards are rebuilt through tabhisShow each time the history tab becomes current.
    connect(pageControl1_, &QTabWidget::currentChanged, this, [this](int index) {
        if (pageControl1_->widget(index) == history_)
            tabhisShow();
    });
    connect(history_, &HistoryPanel::btnstartClicked, this, &Tfpelmmain::btnstartClick);
    connect(history_, &HistoryPanel::btnpauseClicked, this, &Tfpelmmain::btnpauseClick);
    connect(history_, &HistoryPanel::SpeedButton3Clicked, this, &Tfpelmmain::SpeedButton3Click);
    connect(history_, &HistoryPanel::btnDelteClicked, this, &Tfpelmmain::btnDelteClick);
    connect(history_, &HistoryPanel::btnexportClicked, this, &Tfpelmmain::btnexportClick);
    connect(history_, &HistoryPanel::SpeedButton2Clicked, this, &Tfpelmmain::SpeedButton2Click);
    connect(history_, &HistoryPanel::SpeedButton6Clicked, this, &Tfpelmmain::SpeedButton6Click);
    connect(history_, &HistoryPanel::cardCreated, this, &Tfpelmmain::wireCard);
    // A page request is ignored while no card is selected.
    connect(records_, &RecordListPanel::pageRequested, this, [this](int page) {
        if (Tfmtask* card = SelectedCard())
            FreshLvlist(card->TaskId(), page);
    });
    connect(tray_, &TrayIcon::showRequested, this, &Tfpelmmain::BringToFront);
    connect(tray_, &TrayIcon::exitRequested, this, &Tfpelmmain::AskExit);

    // FormCreate runs only after all signals are connected and the status labels exist, since the
    // service client writes into those labels.
    FormCreate();
    // The wait window exists only from here on, so start-up itself shows none.
    fmwh_ = std::make_unique<Tfmwh>();
    SetGuiWaitWindow(fmwh_.get());
}

Tfpelmmain::~Tfpelmmain() {
    // Workers stop before the export thread is reset, and the wait window and user-interface hooks
    // are removed last, while fmwh_ and notifyPlugin_ still exist.
    StopAllWorkers();
    // An export under way still writes its whole file; nobody is told any more.
    exportThread_.reset();
    closeExportWindow();
    endFormatting();
    SetGuiWaitWindow(nullptr);
    ResetUserInterface();
}

void Tfpelmmain::FormCreate() {
    // MyExeAppName also names the desktop shortcut and appears in the exit question.
    MyExeAppName = Q(BeforeLastChar(GetAppExeName(), '.'));
    setWindowTitle(MyExeAppName + QStringLiteral(" V1.0"));
    // No application display name: window managers would append it to every dialog's title.
    tray_->SetHint(windowTitle());
    resize(1000, 650);
    // Centres the 1000×650 window on the primary screen's free area by offsetting from its centre
    // by half the size, 500 and 325; without a primary screen the position is left alone.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(500, 325));
    LogEnabled = true;
    pageControl1_->setCurrentWidget(search_);
    objdata_ = std::make_unique<TDataManager>("user.db", 0);
    // The task list is built on the data manager, so objdata_ must exist first; being declared
    // earlier, objdata_ also outlives the list.
    taskList_ = std::make_unique<TTaskList>(*objdata_);
    taskList_->SetOnGetTaskItem([this](pTaskDeail record) { OnTaskItemAdded(record); });
    notifyPlugin_ = std::make_unique<TPlugin>(this);
    InstallGuiUserInterface(notifyPlugin_.get());
    bclose = false;
    // The service client's panel 0 writes go to the left status label; any other panel number goes
    // to the right one.
    serviceClient =
        new TServiceClient(receiver_,
                           {.setStatus =
                                [this](int panel, const std::string& text) {
                                    (panel == 0 ? statusPanel0_ : statusPanel1_)->setText(Q(text));
                                },
                            .showPopup = [this] { ShowPopupPage(*notifyPlugin_); },
                            .endProcess = [this] { ExitProgram(); }},
                           {}, this);
    // The package manager updates an installed copy; it could not replace its own files anyway.
    if (IsInstalledCopy()) {
        statusPanel0_->setText(QStringLiteral("安装版：由系统的软件包管理器升级，不自动升级"));
        WriteLog("installed copy in " + GetAppExePath() + ": no self-update");
    } else {
        serviceClient->Start();
    }
    LoadReferenceLists();
    LoadSettings();
}

void Tfpelmmain::LoadReferenceLists() {
    param_ = std::make_unique<tParam>(*objdata_);
    search_->LoadReferenceLists(*param_);
}

void Tfpelmmain::LoadSettings() {
    MyProxyer = ReadSetting(setting::ConfigP);
    const std::string first = ReadSetting(setting::ConfigFirst);
    // The first-start mark counts as done when it is "1" or "true" in any letter case; any other
    // value runs the first-start steps.
    const bool done = first == "1" ||
                      QString::fromStdString(first).compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0;
    if (!done) {
        CreateDesktopShortcut(S(MyExeAppName));
        WriteSetting(setting::ConfigFirst, "1");
    }
    RegisterInstallPath();
    MarketHosts hosts;
    // On first start the settings window opens only if market hosts were loaded; singleShot(0)
    // defers it until the event loop runs, after construction has finished.
    if (!done && !LoadMarketHosts(hosts).empty())
        QTimer::singleShot(0, this, [this] { OpenSettings(Q(kSettingsFirstStartText)); });
}

void Tfpelmmain::buildMenu() {
    auto* help = menuBar()->addMenu(QStringLiteral("帮助中心(&H)"));
    help->setObjectName(QStringLiteral("N17"));
    auto* settingsItem = menuBar()->addAction(QStringLiteral("设置"));
    settingsItem->setObjectName(QStringLiteral("mnusettings"));
    connect(settingsItem, &QAction::triggered, this, [this] { OpenSettings(); });
    QAction* contact = help->addAction(QStringLiteral("联系我们"));
    contact->setObjectName(QStringLiteral("N18"));
    connect(contact, &QAction::triggered, this, [this] { ShowContactPage(this, MyProxyer); });
    QAction* suggestions = help->addAction(QStringLiteral("优化建议"));
    suggestions->setObjectName(QStringLiteral("N20"));
    connect(suggestions, &QAction::triggered, this, [this] { OpenSuggestionsPage(MyProxyer); });
    QAction* description = help->addAction(QStringLiteral("软件介绍"));
    description->setObjectName(QStringLiteral("N21"));
    connect(description, &QAction::triggered, this, [this] { ShowDescriptionPage(this); });
}

// The dialog deletes itself when closed, so the returned pointer is valid only while it is open.
SettingsDialog* Tfpelmmain::OpenSettings(const QString& intro) {
    auto* dialog = new SettingsDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->SetIntro(intro);
    dialog->open();
    return dialog;
}

void Tfpelmmain::OfferSettings(const std::string& refusal) {
    if (ShowMsg(refusal + "\n是否现在打开“设置”填写？", "提示", kMsgQuestion) == kAnswerOk)
        OpenSettings(Q(kSettingsFirstStartText));
}

// Unless bclose is set the close is refused: the window hides into the tray, or without a tray the
// exit question is asked.
void Tfpelmmain::closeEvent(QCloseEvent* event) {
    if (bclose) {
        event->accept();
        return;
    }
    event->ignore();
    if (trayAvailable)
        hide();
    else
        AskExit();
}

void Tfpelmmain::BringToFront() {
    show();
    // A minimized window is restored first, then raised and activated.
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

void Tfpelmmain::AskExit() {
    if (ShowMsg("确定要退出[" + S(MyExeAppName) + "]吗？", "提示", kMsgQuestion) != kAnswerOk)
        return;
    ExitProgram();
}

void Tfpelmmain::ExitProgram() {
    // bclose must be set before close(), or closeEvent would refuse the close and just hide the
    // window again.
    bclose = true;
    StopAllWorkers();
    tray_->Hide();
    close();
    QApplication::quit();
}

} // namespace kavo
