/*
 * Runs ExportTaskRecords on a worker thread. Its per-row progress becomes posted export notices,
 * and its result is kept in outcome_ for the completion callback.
 */
#include "processing/ExportThread.h"

#include <exception>

namespace kavo {

ExportThread::ExportThread(QObject* context, MessageReceiver* receiver, TTaskList& tasks,
                           ExportRequest request, Completion onFinished)
    : request_(std::move(request)),
      thread_(context, [onFinished = std::move(onFinished), this](WorkerThread&) {
          if (onFinished)
              onFinished(*this);
      }) {
    thread_.Start([this, receiver, &tasks](WorkerThread&) {
        // Position 0 is the first row, so RowsRead with the row count is posted just before the
        // first RowWritten.
        ProgressCallback progress([receiver](int position, int maximum) {
            if (position == 0)
                PostExportNotice(receiver, ExportNotice::RowsRead, maximum);
            PostExportNotice(receiver, ExportNotice::RowWritten, position);
        });
        try {
            outcome_ = ExportTaskRecords(tasks, request_, &progress);
        } catch (const std::exception& error) {
            outcome_ = {ExportResult::Failed, std::string("数据导出失败：") + error.what(), 0,
                        request_.fileName, error.what()};
        }
    });
}

ExportThread::~ExportThread() = default;

} // namespace kavo
