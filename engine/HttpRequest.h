#pragma once

#include "engine/HttpClient.h"

#include <curl/curl.h>

#include <functional>
#include <memory>
#include <string>

namespace kavo {

// One libcurl easy handle set up the way every harvest request is made: http and https only, at most 10
// redirects, the body cap, the time-outs, our headers. HttpClient runs one at a time; TransferPool runs
// several on one multi handle. Reused from request to request.
class HttpRequest {
public:
    explicit HttpRequest(const HttpOptions& options);
    ~HttpRequest();
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    CURL* Easy() const { return easy_.get(); }
    // A GET of `url` carrying `referer` ("" sends none); clears what the last request left.
    void Prepare(const std::string& url, const std::string& referer);
    // Asked about once a second while the transfer runs; true ends it at once (Aborted).
    void SetAbortCheck(std::function<bool()> check) { abortCheck_ = std::move(check); }
    // The outcome of the transfer that libcurl ended with `code`; the body is released.
    TransferResult Finish(CURLcode code);

private:
    struct EasyFree {
        void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
    };
    struct ListFree {
        void operator()(curl_slist* list) const { curl_slist_free_all(list); }
    };
    static size_t append(char* data, size_t size, size_t count, void* user);
    static int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

    std::unique_ptr<CURL, EasyFree> easy_;
    std::unique_ptr<curl_slist, ListFree> headers_;
    std::function<bool()> abortCheck_;
    std::string url_;
    std::string body_;
    size_t cap_ = 0;
    bool overCap_ = false;
    char error_[CURL_ERROR_SIZE] = {};
};

// Once per process, before the first handle.
void HttpGlobalInit();

} // namespace kavo
