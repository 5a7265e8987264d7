#pragma once

#include <QEvent>
#include <QObject>

#include <cstdint>
#include <functional>

namespace kavo {

// Numbered messages between threads and windows, as the program has always talked. What each carries is
// said by the helpers that send it: those below, and the worker's in engine/MyWork.h.
using MsgParam = std::intptr_t;

enum MessageNumber : int {
    MSG_SAVE_RECORD = 3040,
    MSG_URL_NOTICE = 3041,
    // Once every company of a listing page has been handled; wParam the page to resume from (the next).
    MSG_PAGE_DONE = 3042,
    MSG_UPDATE = 3043,
    MSG_TOOL_PROGRESS = 3044,
    // A company whose requests still failed after their attempts, to keep on the task's pending list.
    MSG_PENDING_PUT = 3045,
    // A company of the pending list that needs nothing more (already stored, or never storable). A
    // company stored by MSG_SAVE_RECORD leaves the list there.
    MSG_PENDING_DROP = 3046,
    // One failed request as it happens: the error and what comes of it.
    MSG_FAILURE_NOTE = 3047,
    MSG_PROCESS = 3049,
    MSG_EXPORT = 3050,
    MSG_CHECK_KNOWN = 4357,
    MSG_BRING_TO_FRONT = 34783,
};

// wParam of MSG_PROCESS: the processing window opens, shows a percentage (lParam), closes.
enum class ProcessNotice : int { Started = 1, Progress = 2, Ended = 3 };

// wParam of MSG_EXPORT: the number of rows once they are read (the bar's maximum), then the index of the
// row being written.
enum class ExportNotice : int { RowsRead = 1, RowWritten = 2 };

// wParam of MSG_UPDATE. OpenWindow is sent (and waited for) before the first progress; Progress carries
// a whole percent in lParam (MSG_TOOL_PROGRESS uses it too); HandOver: the packages are in place.
// Failed and Refused end an update whose client package failed, or was refused by its checks.
enum class UpdateNotice : int { Refused = -1, Failed = 0, OpenWindow = 1, Progress = 2, HandOver = 5 };

// Receives numbered messages on the thread it lives in and hands them to its handler.
// A window or card owns one as a child object; a message for a receiver that is gone is dropped.
class MessageReceiver : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<MsgParam(int msg, MsgParam wParam, MsgParam lParam)>;
    explicit MessageReceiver(Handler handler, QObject* parent = nullptr);

    MsgParam deliver(int msg, MsgParam wParam, MsgParam lParam);

protected:
    bool event(QEvent* e) override;

private:
    Handler handler_;
};

// Queues the message for the receiver's thread and returns at once.
void PostMessage(MessageReceiver* receiver, int msg, MsgParam wParam, MsgParam lParam);

// Runs the receiver's handler on its thread and waits for the answer. Called on the receiver's own
// thread it runs at once. Answers 0 when the receiver is destroyed before it handled the message.
MsgParam SendMessage(MessageReceiver* receiver, int msg, MsgParam wParam, MsgParam lParam);

// The messages with sub-codes, posted.
void PostProcessNotice(MessageReceiver* receiver, ProcessNotice notice, int percent = 0);
void PostExportNotice(MessageReceiver* receiver, ExportNotice notice, int value);
void PostUpdateNotice(MessageReceiver* receiver, UpdateNotice notice, int percent = 0, int msg = MSG_UPDATE);

// An object passed by address in a message parameter, and back. Every such message is sent, not posted:
// the object belongs to the sender, which waits until the handler has returned.
template <class T> MsgParam AddressParam(T& object) {
    return reinterpret_cast<MsgParam>(&object);
}
template <class T> T& ParamObject(MsgParam param) {
    return *reinterpret_cast<T*>(param);
}

// Runs `work` on `context`'s thread through its event loop, in posting order; dropped when the context
// is destroyed first. Use this rather than a queued invokeMethod from another thread: it orders the hand
// over in a way ThreadSanitizer can follow (Qt's own queue lock is invisible to it).
void PostToThread(QObject* context, std::function<void()> work);

// The event type that carries the messages (for code that filters events).
QEvent::Type MessageEventType();

} // namespace kavo
