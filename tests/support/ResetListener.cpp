/*
 * Opens a loopback TCP socket on port 0 so the kernel picks a free port, reads that port back with
 * getsockname, and accepts connections on its own thread. Each connection is counted, read from
 * once, and closed with a zero linger, so the client gets a reset rather than an orderly close.
 */
#include "ResetListener.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace kavo::test {

ResetListener::ResetListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 64) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd_ >= 0)
            ::close(fd_);
        throw std::runtime_error("the reset listener cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { run(); });
}

ResetListener::~ResetListener() {
    stopping_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
}

void ResetListener::run() {
    while (!stopping_) {
        const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        // A failed accept loops back and checks stopping again.
        if (client < 0)
            continue;
        if (stopping_) {
            ::close(client);
            break;
        }
        ++accepted_;
        char buffer[512];
        // Reads the client's first bytes so that the reset comes after the request is sent.
        [[maybe_unused]] auto got = ::recv(client, buffer, sizeof buffer, 0);
        // Linger on with a zero timeout makes close send a reset.
        const linger abrupt{1, 0};
        ::setsockopt(client, SOL_SOCKET, SO_LINGER, &abrupt, sizeof abrupt);
        ::close(client);
    }
}

} // namespace kavo::test
