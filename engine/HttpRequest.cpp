/*
 * Owns one libcurl easy handle, configured once for every harvest request, together with the
 * buffer its body is written into, and reuses both from request to request. The constructor sets
 * the fixed options. Prepare resets the per-request state and sets the URL and referer. The caller
 * then performs the transfer, directly or on a multi handle, and Finish reads the status,
 * Retry-After and content type, builds the TransferResult and empties the body. The write and
 * progress callbacks reach the object through the `this` pointer handed to libcurl, so copying is
 * deleted and HttpClient keeps the object behind a unique_ptr.
 */
#include "engine/HttpRequest.h"

#include "common/Error.h"

#include <mutex>

namespace kavo {

void HttpGlobalInit() {
    static std::once_flag once;
    // call_once runs the global set-up exactly once, even when several threads construct requests
    // at the same moment.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t HttpRequest::append(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<HttpRequest*>(user);
    const size_t length = size * count;
    // With the 8 MB cap of 8388608 bytes, a buffer of 8388000 bytes followed by a 1000-byte chunk
    // goes over. Returning fewer bytes than were given makes libcurl stop with CURLE_WRITE_ERROR,
    // which ClassifyTransfer treats as Refused.
    if (self->body_.size() + length > self->cap_) {
        self->overCap_ = true;
        return 0; // ends the transfer at once
    }
    self->body_.append(data, length);
    return length;
}

int HttpRequest::progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& check = static_cast<HttpRequest*>(user)->abortCheck_;
    // A nonzero return aborts the transfer with CURLE_ABORTED_BY_CALLBACK, which ClassifyTransfer
    // treats as Aborted.
    return check && check() ? 1 : 0;
}

HttpRequest::HttpRequest(const HttpOptions& options) : cap_(options.maxPageBytes) {
    HttpGlobalInit();
    easy_.reset(curl_easy_init());
    if (!easy_)
        throw KavoError("cannot create an HTTP client");
    CURL* easy = easy_.get();
    curl_slist* list =
        curl_slist_append(nullptr, "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
    // The first node is owned at once, so the list is freed if the next step throws. Appending to
    // a non-empty list keeps the same head, so this one owner covers both headers.
    if (list)
        headers_.reset(list);
    if (!list || curl_slist_append(list, "Accept-Encoding: identity") == nullptr)
        throw KavoError("cannot create an HTTP client");
    // Keeps libcurl from using signals for its time-outs, which matters when handles run on
    // several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Refuses a body early when the server announces a larger size; append still enforces the cap
    // on bodies that announce no size.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxPageBytes));
    // An empty file name switches the cookie engine on without reading any file.
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, ""); // the cookie engine on, starting empty
    curl_easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers_.get());
    curl_easy_setopt(easy, CURLOPT_PROXY, options.proxy.c_str()); // "" also ignores *_proxy variables
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, options.connectTimeoutSeconds);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, options.timeoutSeconds);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpRequest::append);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    // libcurl writes its detailed message into error_, which Prepare empties before each request.
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &HttpRequest::progress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    // The transfer-info callback is called only when progress reporting is switched on.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
}

HttpRequest::~HttpRequest() = default;

void HttpRequest::Prepare(const std::string& url, const std::string& referer) {
    url_ = url;
    body_.clear();
    overCap_ = false;
    error_[0] = '\0';
    curl_easy_setopt(easy_.get(), CURLOPT_URL, url_.c_str());
    // A null pointer clears the referer left by the previous request.
    curl_easy_setopt(easy_.get(), CURLOPT_REFERER, referer.empty() ? nullptr : referer.c_str());
}

TransferResult HttpRequest::Finish(CURLcode code) {
    CURL* easy = easy_.get();
    TransferResult result;
    // The status stays 0 when no response arrived.
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &result.status);
    curl_off_t retryAfter = -1;
    // Only a positive Retry-After is kept; otherwise the result keeps its default.
    if (curl_easy_getinfo(easy, CURLINFO_RETRY_AFTER, &retryAfter) == CURLE_OK && retryAfter > 0)
        result.retryAfterSeconds = static_cast<long>(retryAfter);
    result.kind = ClassifyTransfer(code, result.status);
    if (overCap_ || code == CURLE_FILESIZE_EXCEEDED) {
        // cap_ / 1024 turns 8388608 bytes into "8192 KB".
        result.error = "page larger than the limit of " + std::to_string(cap_ / 1024) + " KB (" +
                       ShownAddress(url_) + ")";
    } else if (code != CURLE_OK) {
        // The detailed message from the error buffer is preferred, and the generic text for the
        // code is used when the buffer is empty.
        const std::string message = error_[0] ? error_ : curl_easy_strerror(code);
        result.error = message + " (" + ShownAddress(url_) + ")";
    } else if (result.kind != TransferClass::Ok) {
        // The transfer itself succeeded but the status was not classed Ok, for example 404.
        result.error = "The requested URL returned error: " + std::to_string(result.status) + " (" +
                       ShownAddress(url_) + ")";
    } else {
        char* contentType = nullptr;
        curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &contentType);
        // Only an Ok outcome has its body decoded.
        result.text = DecodeBody(body_, contentType ? contentType : "");
    }
    body_.clear();
    // A page that reached the cap leaves no memory behind.
    if (body_.capacity() > 1024 * 1024)
        body_.shrink_to_fit();
    return result;
}

} // namespace kavo
