#pragma once

#include "engine/Transfer.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kavo {

class HttpRequest;

struct HttpOptions {
    std::string proxy; // empty: no proxy, whatever the environment says
    long connectTimeoutSeconds = 15;
    long timeoutSeconds = 60; // one whole request, redirects and a server that keeps sending included
    size_t maxPageBytes = size_t{8192} * 1024; // a larger body ends the transfer as a failure
};

// An HTTP client on libcurl that runs one request at a time, never shared between threads (the worker
// runs several at once through TransferPool, with requests set up alike). It speaks http and https only,
// follows at most 10 redirects, keeps its own cookies for its whole life, reuses its connection, reads at
// most maxPageBytes of a body and decodes it to UTF-8 by the character set the response declares.
class HttpClient {
public:
    explicit HttpClient(HttpOptions options = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // GET. Never raises: the outcome says what the answer means (an address that is not http or https
    // is refused before any connection).
    TransferResult Fetch(const std::string& url);
    // GET; the decoded body of the final response. Raises KavoError with the error of Fetch for any
    // outcome but Ok.
    std::string FetchPage(const std::string& url);

    // Sent with every later request until set again (the listing step sets it before each listing).
    void SetReferer(const std::string& url);
    const std::string& Referer() const { return referer_; }

    // Asked about once a second during a transfer; true aborts the transfer at once.
    void SetAbortCheck(std::function<bool()> check);

    // Of the last response: its status (0 when none arrived) and its Retry-After in seconds (-1: none).
    long LastStatus() const { return lastStatus_; }
    long RetryAfterSeconds() const { return retryAfter_; }

private:
    std::unique_ptr<HttpRequest> request_;
    std::string referer_;
    std::function<bool()> abortCheck_;
    long lastStatus_ = 0;
    long retryAfter_ = -1;
};

inline constexpr const char* kUserAgent =
    "Mozilla/5.0 (compatible; MSIE 10.0; Windows NT 6.2; WOW64; Trident/6.0; RUZOZO)";

// Whether the address is one the engine may request at all: an absolute http or https URL.
bool IsWebAddress(const std::string& url);
// The outcome for an address that is not to be requested at all.
TransferResult RefusedAddress(const std::string& url);
// An address cut to a length fit for a log line or a message.
std::string ShownAddress(const std::string& url);

// A response body as UTF-8: the Content-Type's charset, else an HTML meta declaration; GBK, GB2312 and
// GB18030 are read as GB18030. Without any declaration: UTF-8 when the bytes are valid UTF-8, else GB18030.
std::string DecodeBody(std::string_view body, std::string_view contentType);

} // namespace kavo
