/*
 * Tests messaging between threads built on Qt events. SendMessage from another thread blocks until
 * the receiver's own thread runs the handler and hands back its answer, runs the handler at once
 * on the same thread, and is released if the receiver is destroyed first; PostMessage queues
 * without waiting and keeps order. app() builds the one QCoreApplication on first use, and every
 * test calls it first. PostWatch is the dispatcher of a thread that never handles events, so a
 * test can learn when something was queued for it.
 */
#include "common/Messages.h"

#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace kavo;

namespace {

// argc and argv are static as well, since QCoreApplication keeps referring to them for its whole
// life.
QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "test_common";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

// Runs the main thread's event loop until `done` is true.
void pumpUntil(const std::atomic<bool>& done) {
    // The 10 ms cap keeps each pass short, so done is checked again often.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The event dispatcher of a thread that handles no events: it only tells when one is posted.
class PostWatch : public QAbstractEventDispatcher {
public:
    void waitForPost() {
        std::unique_lock lock(mutex_);
        // Returns once wakeUp has run at least once; posted_ is never cleared.
        woken_.wait(lock, [this] { return posted_; });
    }
    // Qt calls wakeUp when an event is posted to an object living in this dispatcher's thread.
    void wakeUp() override {
        std::lock_guard lock(mutex_);
        posted_ = true;
        woken_.notify_all();
    }
    // The dispatcher's other duties do nothing, since the thread handles no events.
    bool processEvents(QEventLoop::ProcessEventsFlags) override { return false; }
    void registerSocketNotifier(QSocketNotifier*) override {}
    void unregisterSocketNotifier(QSocketNotifier*) override {}
    void registerTimer(int, qint64, Qt::TimerType, QObject*) override {}
    bool unregisterTimer(int) override { return false; }
    bool unregisterTimers(QObject*) override { return false; }
    QList<TimerInfo> registeredTimers(QObject*) const override { return {}; }
    int remainingTime(int) override { return -1; }
    void interrupt() override {}

private:
    std::mutex mutex_;
    std::condition_variable woken_;
    bool posted_ = false;
};

} // namespace

TEST(Messages, SentFromAnotherThreadIsAnsweredOnTheReceiversThread) {
    app();
    std::thread::id handledOn;
    // Records the thread it runs on; for MSG_SAVE_RECORD it returns w plus l, 1 + 41 = 42 here.
    MessageReceiver receiver([&](int msg, MsgParam w, MsgParam l) -> MsgParam {
        handledOn = std::this_thread::get_id();
        return msg == MSG_SAVE_RECORD ? w + l : -1;
    });
    std::atomic<bool> done{false};
    MsgParam answer = 0;
    std::thread worker([&] {
        answer = SendMessage(&receiver, MSG_SAVE_RECORD, 1, 41);
        done = true;
    });
    // The main thread has to pump events, or the blocked sender would never be answered.
    pumpUntil(done);
    worker.join();
    EXPECT_EQ(answer, 42);
    EXPECT_EQ(handledOn, std::this_thread::get_id());
    EXPECT_EQ(SendMessage(&receiver, MSG_URL_NOTICE, 0, 0), -1); // same thread: runs at once
}

TEST(Messages, SenderIsReleasedWhenTheReceiverGoesAway) {
    app();
    // The receiver belongs to a thread that has not started, so the message stays queued until the
    // receiver is destroyed.
    std::unique_ptr<QThread> quiet(QThread::create([] {}));
    auto* watch = new PostWatch;
    quiet->setEventDispatcher(watch);
    auto receiver = std::make_unique<MessageReceiver>([](int, MsgParam, MsgParam) -> MsgParam { return 7; });
    receiver->moveToThread(quiet.get());
    MessageReceiver* target = receiver.get();
    MsgParam answer = -1;
    // This SendMessage blocks, because the target's thread has not started and nothing handles the
    // event.
    std::thread worker([&] { answer = SendMessage(target, MSG_CHECK_KNOWN, 0, 0); });
    watch->waitForPost();
    // Destroying the receiver releases the blocked sender with 0 rather than the handler's 7.
    receiver.reset();
    worker.join();
    EXPECT_EQ(answer, 0);
    // Started only now, and at once done: it takes its dispatcher with it.
    quiet->start();
    quiet->wait();
}

TEST(Messages, PostedMessagesArriveInOrder) {
    app();
    std::vector<MsgParam> seen;
    MessageReceiver receiver([&](int, MsgParam w, MsgParam l) -> MsgParam {
        seen.push_back(w * 100 + l);
        return 0;
    });
    std::thread poster([&] {
        // Posts (2, 0), (2, 25) up to (2, 100), so w * 100 + l gives 200 to 300 in steps of 25
        // when order holds.
        for (int i = 0; i <= 4; ++i)
            PostMessage(&receiver, MSG_PROCESS, 2, i * 25);
    });
    poster.join();
    // The poster has finished, so a single processEvents delivers all five queued messages.
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, (std::vector<MsgParam>{200, 225, 250, 275, 300}));
}
