// De-duplication and number formatting of the selected task, the processing and update windows.
#include "common/UserInterface.h"
#include "processing/Dedup.h"
#include "service/AutoUpdate.h"
#include "ui/OptionDialogs.h"
#include "ui/ProgressWindows.h"
#include "ui/Tfmtask.h"
#include "ui/Tfpelmmain.h"

namespace kavo {

namespace {

// The processing buttons' start: the selected task (else the user is told there is none), then its
// options dialog; `run` once that is accepted.
template <class OptionsDialog, class Run> void withChosenOptions(Tfpelmmain& window, Run run) {
    Tfmtask* card = window.SelectedCardOrSay();
    if (!card)
        return;
    const int id = card->TaskId(); // the card is only compared after the dialog, never read
    OptionsDialog dialog(&window);
    if (dialog.exec() == QDialog::Accepted)
        run(card, id, dialog);
}

// A progress window the main window keeps until its work is over.
template <class Window> void dismiss(QPointer<Window>& window) {
    if (window) {
        window->hide();
        window->deleteLater();
        window = nullptr;
    }
}

} // namespace

void Tfpelmmain::SpeedButton2Click() {
    withChosenOptions<Tfmdiss>(*this, [this](Tfmtask* card, int id, Tfmdiss& dialog) {
        const DedupOutcome outcome = DedupTaskRecords(Data(), id, dialog.ChosenKey());
        std::string text = outcome.message.empty() ? std::string(kDedupDoneText) : outcome.message;
        if (outcome.succeeded)
            text += "\n已删除 " + std::to_string(outcome.removed) + " 条重复记录";
        ShowMsg(text, "提示", kMsgInfo);
        // Removed rows must not stay on screen.
        if (SelectedCard() == card)
            FreshLvlist(id, 1);
    });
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
        dismiss(processWindow_);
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
    dismiss(upWindow_);
    ShowMsg(message, "提示", kMsgInfo);
}

void Tfpelmmain::SpeedButton6Click() {
    withChosenOptions<Tfmfm>(
        *this, [this](Tfmtask*, int id, Tfmfm& dialog) { StartFormatting(id, dialog.StripZero()); });
}

} // namespace kavo
