// De-duplication and number formatting of the selected task, the processing and update windows.
#include "common/UserInterface.h"
#include "processing/Dedup.h"
#include "service/AutoUpdate.h"
#include "ui/OptionDialogs.h"
#include "ui/ProgressWindows.h"
#include "ui/Tfmtask.h"
#include "ui/Tfpelmmain.h"

namespace kavo {

void Tfpelmmain::SpeedButton2Click() {
    Tfmtask* card = SelectedCard();
    const int id = card ? card->TaskId() : 0;
    if (id <= 0) {
        ShowMsg(kNoTaskSelectedText, "提示", kMsgInfo);
        return;
    }
    Tfmdiss dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const DedupOutcome outcome = DedupTaskRecords(Data(), id, dialog.ChosenKey());
    std::string text = outcome.message.empty() ? std::string(kDedupDoneText) : outcome.message;
    if (outcome.succeeded)
        text += "\n已删除 " + std::to_string(outcome.removed) + " 条重复记录";
    ShowMsg(text, "提示", kMsgInfo);
    // Removed rows must not stay on screen.
    if (SelectedCard() == card)
        FreshLvlist(id, 1);
}

MsgParam Tfpelmmain::OnProcessNotify(MsgParam wParam, MsgParam lParam) {
    switch (static_cast<ProcessNotice>(wParam)) {
    case ProcessNotice::Started:
        if (!processWindow_)
            processWindow_ = new Tfmprocess(this);
        processWindow_->SetProgress(0);
        processWindow_->show();
        break;
    case ProcessNotice::Progress:
        // A parallel run may already have closed the window; its late reports go nowhere.
        if (processWindow_)
            processWindow_->SetProgress(static_cast<int>(lParam));
        break;
    case ProcessNotice::Ended:
        if (processWindow_) {
            processWindow_->hide();
            processWindow_->deleteLater();
            processWindow_ = nullptr;
        }
        break;
    default:
        break;
    }
    return 0;
}

MsgParam Tfpelmmain::OnUpdateNotify(MsgParam wParam, MsgParam lParam) {
    switch (static_cast<UpdateNotice>(wParam)) {
    case UpdateNotice::OpenWindow:
        upWindow_ = new Tfmupwin(this);
        upWindow_->show();
        break;
    case UpdateNotice::Progress:
        if (upWindow_)
            upWindow_->SetProgress(static_cast<int>(lParam));
        break;
    case UpdateNotice::HandOver: {
        const StartResult handOver = HandOverToUpdater({.beforeEnd = {}, .end = [this] { ExitProgram(); }});
        if (!handOver.confirmed)
            EndUpdate(kUpdaterNotStartedText + handOver.why);
        break;
    }
    case UpdateNotice::Failed:
    case UpdateNotice::Refused:
        EndUpdate(UpdateFailureText(wParam));
        break;
    default:
        break;
    }
    return 0;
}

void Tfpelmmain::EndUpdate(const std::string& message) {
    if (upWindow_) {
        upWindow_->hide();
        upWindow_->deleteLater();
        upWindow_ = nullptr;
    }
    ShowMsg(message, "提示", kMsgInfo);
}

void Tfpelmmain::SpeedButton6Click() {
    Tfmtask* card = SelectedCard();
    const int id = card ? card->TaskId() : 0;
    if (id <= 0) {
        ShowMsg(kNoTaskSelectedText, "提示", kMsgInfo);
        return;
    }
    Tfmfm dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    StartFormatting(id, dialog.StripZero());
}

} // namespace kavo
