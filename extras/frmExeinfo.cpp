/*
 * Asks whether to install a sibling tool, then downloads its package into a folder named after the
 * tool, unpacks it and runs it. ShowExeInfo keeps at most one window through a guarded pointer,
 * which clears itself when the dialog deletes itself on close. SetSoftType must run before the
 * install button is pressed, so that itype_ and runpara_ name the tool. Progress arrives as
 * MSG_TOOL_PROGRESS messages to receiver_, which move the bar; the callback given to
 * TDownIdHttp::Create closes the window.
 */
#include "extras/frmExeinfo.h"

#include "common/Global.h"
#include "service/DownIdHttp.h"
#include "ui/DialogButtons.h"
#include "ui/QtText.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <filesystem>

namespace kavo {
namespace {

QPointer<Tfmexeinfo>& instance() {
    static QPointer<Tfmexeinfo> window;
    return window;
}

} // namespace

// The list is empty, so every tool index is out of range: SetSoftType keeps the generic prompt,
// and the install button only closes the window.
const std::vector<SiblingTool>& SiblingTools() {
    static const std::vector<SiblingTool> tools;
    return tools;
}

Tfmexeinfo::Tfmexeinfo(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("fmexeinfo"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("提示"));
    auto* layout = new QVBoxLayout(this);
    pnlinfo_ = new QLabel(QStringLiteral("还没有安装服务，是否立即安装？"), this);
    pnlinfo_->setObjectName(QStringLiteral("pnlinfo"));
    layout->addWidget(pnlinfo_);
    pro1_ = new QProgressBar(this);
    pro1_->setObjectName(QStringLiteral("pro1"));
    pro1_->setRange(0, 100);
    pro1_->hide();
    layout->addWidget(pro1_);
    QDialogButtonBox* buttons =
        MakeDialogButtons(this, {{"安装服务", "btninstall", QDialogButtonBox::AcceptRole},
                                 {"下次安装", "btnlater", QDialogButtonBox::RejectRole}});
    btninstall_ = buttons->findChild<QPushButton*>(QStringLiteral("btninstall"));
    btnlater_ = buttons->findChild<QPushButton*>(QStringLiteral("btnlater"));
    layout->addWidget(buttons);
    connect(btninstall_, &QPushButton::clicked, this, &Tfmexeinfo::btninstallClick);
    connect(btnlater_, &QPushButton::clicked, this, &QDialog::close);
    receiver_ = new MessageReceiver(
        [this](int msg, MsgParam wParam, MsgParam lParam) -> MsgParam {
            // Only progress notices count; lParam appears as the percent both in the text and in
            // the bar, whose range is 0 to 100.
            if (msg == MSG_TOOL_PROGRESS && static_cast<UpdateNotice>(wParam) == UpdateNotice::Progress) {
                pro1_->setVisible(true);
                pnlinfo_->setText(QStringLiteral("正在下载服务程序，已下载 %1%").arg(lParam));
                pro1_->setValue(static_cast<int>(lParam));
            }
            return 0;
        },
        this);
}

void Tfmexeinfo::SetSoftType(int itype, const std::string& runpara) {
    itype_ = itype;
    runpara_ = runpara;
    const auto& tools = SiblingTools();
    // Only indices 0 to 2 that also exist in the list rename the prompt; any other index keeps the
    // text already shown.
    if (itype >= 0 && itype <= 2 && itype < static_cast<int>(tools.size()))
        pnlinfo_->setText(QStringLiteral("还没有安装服务[%1]，是否立即安装？").arg(Q(tools[itype].name)));
}

void Tfmexeinfo::btninstallClick() {
    const auto& tools = SiblingTools();
    // An index outside the list has nothing to install, so the button just closes the window.
    if (itype_ < 0 || itype_ >= static_cast<int>(tools.size())) {
        close();
        return;
    }
    // Both buttons are disabled, so neither can start a second download or close the window
    // through Later while this one runs.
    btninstall_->setEnabled(false);
    btnlater_->setEnabled(false);
    const SiblingTool& tool = tools[itype_];
    // Example: a tool named X gets the folder GetAppPath() + "X/", and its package is saved there
    // as "X.zip".
    const std::string folder = GetAppPath() + tool.name + "/";
    std::error_code ec;
    // Errors land in ec and are not checked here, so failing to create the folder does not throw.
    std::filesystem::create_directories(folder, ec);
    DownloadJob job;
    job.strurl = tool.packageUrl;
    job.Signature = tool.signature;
    job.SavePath = folder + tool.name + ".zip";
    job.WinMsg = MSG_TOOL_PROGRESS;
    job.bUnZip = 2;
    job.bExec = true;
    job.runpara = runpara_;
    TDownIdHttp::Create(this, receiver_, std::move(job), [this](TDownIdHttp&) { close(); });
}

Tfmexeinfo* ShowExeInfo(QWidget* owner, int toolIndex, const std::string& runParameter) {
    // A new dialog is made only when none exists or the last one was deleted on close; otherwise
    // the open one is retargeted and brought to the front.
    if (!instance())
        instance() = new Tfmexeinfo(owner);
    instance()->SetSoftType(toolIndex, runParameter);
    instance()->show();
    instance()->raise();
    instance()->activateWindow();
    return instance();
}

} // namespace kavo
