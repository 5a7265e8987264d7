#pragma once

#include "common/Messages.h"
#include "common/WorkerThread.h"
#include "processing/Export.h"

#include <functional>

namespace kavo {

// Runs one export on a thread of its own, the way the formatting thread runs, its progress posted as
// MSG_EXPORT (ExportNotice): the records are read and
// the export mark moved through the shared task list, each statement under the data access object's
// lock; progress leaves the thread only as posted messages. Starts at once.
class ExportThread {
public:
    using Completion = std::function<void(ExportThread& sender)>;

    // `onFinished` runs on `context`'s thread once the export has ended; it is dropped when the context
    // or this object is gone by then, and it may destroy this object. `receiver` and `tasks` must
    // outlive this object.
    ExportThread(QObject* context, MessageReceiver* receiver, TTaskList& tasks, ExportRequest request,
                 Completion onFinished);
    // Waits for the export to end, so no file is left half-written.
    ~ExportThread();
    ExportThread(const ExportThread&) = delete;
    ExportThread& operator=(const ExportThread&) = delete;

    const ExportRequest& Request() const { return request_; }
    // Complete once `onFinished` runs.
    const ExportOutcome& Outcome() const { return outcome_; }

private:
    const ExportRequest request_;
    ExportOutcome outcome_;
    // Last: destroyed (joined) first, while everything the body uses is still there.
    WorkerThread thread_;
};

} // namespace kavo
