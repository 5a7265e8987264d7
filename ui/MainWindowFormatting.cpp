#include "common/UserInterface.h"
#include "processing/FormatData.h"
#include "ui/Tfpelmmain.h"

namespace kavo {

void Tfpelmmain::StartFormatting(int taskId, bool dropMobileZero) {
    // The thread frees itself after its completion handler. A window that goes first waits for the
    // thread (it uses the window's data access object), and then nobody is left to tell.
    QPointer<Tfpelmmain> window(this);
    std::erase_if(formatThreads_, [](const QPointer<TFormatData>& thread) { return thread.isNull(); });
    formatThreads_.push_back(
        TFormatData::Create(Receiver(), taskId, dropMobileZero, Data(), [window](TFormatData& sender) {
            const FormatOutcome outcome = kavo::FormatFinished(sender);
            if (!window)
                return;
            window->FormatFinished(outcome.taskId);
            std::string text = outcome.message.empty() ? std::string(kFormatDoneText) : outcome.message;
            if (outcome.succeeded)
                text += "\n已修改 " + std::to_string(outcome.changed) + " 条记录（共 " +
                        std::to_string(sender.Result().records) + " 条）";
            ShowMsg(text, "提示", kMsgInfo);
        }));
}

void Tfpelmmain::endFormatting() {
    for (const QPointer<TFormatData>& thread : formatThreads_) {
        if (thread) {
            thread->requestInterruption();
            thread->wait();
        }
    }
}

void Tfpelmmain::FormatFinished(int taskId) {
    FreshLvlist(taskId, 1);
}

} // namespace kavo
