#pragma once

#include "engine/HttpClient.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kavo {

class HttpRequest;

// The transfers of one worker, driven together by one thread on libcurl's multi interface: every request
// set up as HttpClient's, one cookie store for all of them, connections reused from one to the next.
// Everything but Wakeup belongs to the thread that runs the transfers.
class TransferPool {
public:
    explicit TransferPool(HttpOptions options);
    ~TransferPool();
    TransferPool(const TransferPool&) = delete;
    TransferPool& operator=(const TransferPool&) = delete;

    // Starts a GET of `url` carrying `referer` ("" sends none); the id (> 0) under which Run reports it.
    // An address that is not http or https is refused without a connection (reported by the next Run).
    int Start(const std::string& url, const std::string& referer);

    struct Ended {
        int id;
        TransferResult result;
    };
    // Moves every transfer on and reports those that ended. When none has, waits up to `wait` for one
    // to make progress, or for Wakeup, and tries once more.
    std::vector<Ended> Run(std::chrono::milliseconds wait);

    // Ends a transfer unreported; nothing of it is kept.
    void Cancel(int id);
    void CancelAll();
    // Transfers started and not yet reported or cancelled.
    int Running() const;

    // Asked about once a second by every transfer; true ends it at once (Aborted).
    void SetAbortCheck(std::function<bool()> check);
    // From any thread: ends the current (or the next) wait in Run at once.
    void Wakeup();

private:
    struct Slot;
    struct Handles;
    Slot* idleSlot();
    void release(Slot& slot);

    HttpOptions options_;
    std::unique_ptr<Handles> handles_;
    std::vector<std::unique_ptr<Slot>> slots_;
    std::vector<Ended> refused_;
    std::function<bool()> abortCheck_;
    int nextId_ = 0;
};

} // namespace kavo
