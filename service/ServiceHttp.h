#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kavo {

// Every answer of the service that is text (probe, configuration document, information pages).
inline constexpr std::int64_t kTextAnswerLimit = 1024 * 1024;
inline constexpr long kMaxServiceRedirects = 10;

// One plain GET of the service code: the body comes back as the bytes the server sent, never decoded.
// Only http and https are spoken, for the first request and for every redirect.
struct ServiceRequest {
    long connectTimeoutMs = 0; // 0: libcurl's own limit
    long timeoutMs = 0;        // the whole request, however long the server keeps sending; 0: no limit
    bool followRedirects = false;
    bool http10 = false;
    // A body larger than this ends the transfer as a failure.
    std::int64_t maxBodyBytes = kTextAnswerLimit;
    // Called as the body arrives with the bytes so far and the announced total (0 when none was announced).
    std::function<void(std::int64_t received, std::int64_t total)> onProgress;
    // Asked during the transfer; true ends it at once.
    std::function<bool()> abort;
};

struct ServiceReply {
    bool transferred = false; // the transfer completed (whatever the status)
    long status = 0;
    std::string body;
    std::string contentType; // as the server sent it, "" when it sent none
    std::string error;

    bool ok() const { return transferred && status >= 200 && status <= 299; }
};

ServiceReply ServiceGet(const std::string& url, const ServiceRequest& request);

// "http://" or "https://", in any case: the only addresses the service code fetches.
bool IsServiceAddress(const std::string& url);

// Tests: trust the certificates in this PEM file for https instead of the system's store ("" resets).
void SetServiceCaFileForTesting(const std::string& path);

} // namespace kavo
