/*
 * Routes the core's message boxes, wait indicator, notices and browser opening to callbacks
 * installed by the host program, with console fallbacks where a callback is empty. One
 * process-wide State, guarded by its mutex, holds the installed callbacks, a one-shot answer
 * queued for tests and the text of the last message. Each call copies the callback it needs while
 * holding the lock and invokes it only after releasing the lock. A callback can therefore call
 * back into these functions without deadlocking on the non-recursive std::mutex, and a call
 * already holding its copy finishes with the old callback even if InstallUserInterface replaces it
 * meanwhile.
 */
#include "common/UserInterface.h"

#include "common/Global.h"

#include <iostream>
#include <mutex>
#include <optional>

namespace kavo {
namespace {

struct State {
    std::mutex mutex;
    UserInterface ui;
    std::optional<int> nextAnswer;
    std::string lastText;
};

State& state() {
    // Created on first use; C++ makes this initialization thread-safe.
    static State s;
    return s;
}

int consoleShowMsg(const std::string& text, const std::string& caption, int kind) {
    // A kind outside 1 to 4 prints nothing and answers 0.
    if (kind < kMsgInfo || kind > kMsgQuestion)
        return 0;
    std::cerr << caption << ": " << text << std::endl;
    // Nobody can answer a question on a console run; Cancel is the safe refusal.
    return kind == kMsgQuestion ? kAnswerCancel : 0;
}

} // namespace

void InstallUserInterface(UserInterface ui) {
    std::lock_guard lock(state().mutex);
    // The whole set is replaced: any field left empty in `ui` falls back to the console behaviour.
    state().ui = std::move(ui);
}

void ResetUserInterface() {
    // An empty UserInterface has every callback empty, so all calls go back to the console
    // fallbacks.
    InstallUserInterface({});
}

int ShowMsg(const std::string& text, const std::string& caption, int kind) {
    std::function<int(const std::string&, const std::string&, int)> show;
    {
        std::lock_guard lock(state().mutex);
        // Recorded even when a queued answer swallows the message, so a test can check what would
        // have been shown.
        state().lastText = text;
        // The queued answer is used up by the next message of any kind. For example,
        // SetNextMsgAnswer(kAnswerOk) followed by an information message returns 0, and the next
        // question goes to the real interface.
        if (state().nextAnswer) {
            int answer = *state().nextAnswer;
            state().nextAnswer.reset();
            return kind == kMsgQuestion ? answer : 0;
        }
        show = state().ui.showMsg;
    }
    // Runs outside the lock.
    return show ? show(text, caption, kind) : consoleShowMsg(text, caption, kind);
}

void ShowFailure(const std::string& text) {
    try {
        WriteLog(text);
    } catch (const std::exception&) {
        // The message box still tells the user.
    }
    ShowMsg(text, "提示", kMsgError);
}

int ShowMsgWithAction(const std::string& text, const std::string& caption, int kind,
                      const std::string& action) {
    std::function<int(const std::string&, const std::string&, int, const std::string&)> show;
    {
        std::lock_guard lock(state().mutex);
        // While an answer is queued, `show` stays empty, so the call falls through to ShowMsg,
        // which consumes that answer and records the text.
        if (!state().nextAnswer)
            show = state().ui.showMsgWithAction;
    }
    if (!show)
        return ShowMsg(text, caption, kind);
    {
        std::lock_guard lock(state().mutex);
        // On this path the text is recorded here, because ShowMsg is bypassed.
        state().lastText = text;
    }
    return show(text, caption, kind, action);
}

void ShowWait(const std::string& text) {
    std::function<void(const std::string&)> show;
    {
        std::lock_guard lock(state().mutex);
        show = state().ui.showWait;
    }
    if (show)
        show(text.empty() ? std::string("正在处理数据，请稍后...") : text);
}

void HideWait() {
    std::function<void()> hide;
    {
        std::lock_guard lock(state().mutex);
        hide = state().ui.hideWait;
    }
    if (hide)
        hide();
}

void OpenUrlInBrowser(const std::string& url) {
    std::function<void(const std::string&)> open;
    {
        std::lock_guard lock(state().mutex);
        open = state().ui.openUrl;
    }
    if (open)
        open(url);
}

void ShowNotice(const std::string& text, int milliseconds) {
    std::function<void(const std::string&, int)> show;
    {
        std::lock_guard lock(state().mutex);
        state().lastText = text;
        show = state().ui.showNotice;
    }
    if (show)
        show(text, milliseconds);
    else
        std::cerr << text << std::endl;
}

void SetNextMsgAnswer(int answer) {
    std::lock_guard lock(state().mutex);
    // Replaces any answer queued earlier that is still unused.
    state().nextAnswer = answer;
}

std::string LastMsgText() {
    std::lock_guard lock(state().mutex);
    return state().lastText;
}

} // namespace kavo
