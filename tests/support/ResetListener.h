#pragma once

#include <atomic>
#include <thread>

namespace kavo::test {

// A TCP listener on 127.0.0.1 (random port) that reads a little of each connection and answers with a
// reset. It counts the connections it took, so a test can also show that nobody connected.
class ResetListener {
public:
    ResetListener();
    ~ResetListener();
    ResetListener(const ResetListener&) = delete;
    ResetListener& operator=(const ResetListener&) = delete;

    int port() const { return port_; }
    int accepted() const { return accepted_.load(); }

private:
    void run();

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

} // namespace kavo::test
