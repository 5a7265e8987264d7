#include "engine/TaskPace.h"

#include <algorithm>

namespace kavo {

TaskPace::TaskPace(const WorkPacing& pacing)
    : pacing_(pacing), setting_(std::clamp(pacing.concurrency, 1, 16)), limit_(setting_) {}

TaskPace::Clock::time_point TaskPace::NextStart() const {
    if (lastStart_ == Clock::time_point::min() || pacing_.delay.count() <= 0)
        return heldUntil_;
    return std::max(lastStart_ + pacing_.delay, heldUntil_);
}

void TaskPace::Answered(const TransferResult& result, Clock::time_point startedAt, Clock::time_point now) {
    switch (result.kind) {
    case TransferClass::Ok:
    case TransferClass::Missing:
        // Requests under way before the last cut say nothing about the smaller round.
        if (startedAt < cutAt_)
            return;
        if (++successes_ >= limit_) {
            successes_ = 0;
            limit_ = std::min(limit_ + 1, setting_);
        }
        return;
    case TransferClass::Transient:
    case TransferClass::Permanent:
        successes_ = 0;
        break;
    case TransferClass::Refused: // a link of ours, not the marketplace's answer
    case TransferClass::Aborted:
        return;
    }
    if (result.status != 429 && result.status != 503)
        return;
    // Requests already under way when the limit was cut met the same crowd: one cut for all of them.
    if (startedAt >= cutAt_) {
        limit_ = std::max(1, limit_ / 2);
        cutAt_ = now;
    }
    if (result.retryAfterSeconds > 0) {
        const auto wait = std::min<std::chrono::milliseconds>(std::chrono::seconds(result.retryAfterSeconds),
                                                              pacing_.retryAfterMax);
        heldUntil_ = std::max(heldUntil_, now + wait);
    }
}

} // namespace kavo
