/*
 * Fetches one address with a libcurl easy handle and returns the body, status, content type and an
 * error text. ServiceGet refuses anything but http and https before it builds the handle. It then
 * routes the body and progress through appendBody and onProgress, which share one Transfer record.
 * A test-only path of trusted certificates is kept behind a mutex and copied once per request. On
 * a failed transfer the body is emptied, and an answer over its byte limit gets its own error text
 * and log line.
 */
#include "service/ServiceHttp.h"

#include "common/Global.h"
#include "engine/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace kavo {
namespace {

// Lets unique_ptr free the easy handle on every return path.
struct EasyFree {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

// Both callbacks reach this through one pointer; overLimit records that the write callback, not
// the network, stopped the transfer.
struct Transfer {
    const ServiceRequest* request;
    std::string* body;
    bool overLimit = false;
};

std::mutex& caMutex() {
    static std::mutex mutex;
    return mutex;
}
std::string& caFile() {
    static std::string path;
    return path;
}

size_t appendBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    // Example: with the 1048576-byte limit, 1048000 bytes held and a 1000-byte chunk, the sum
    // 1049000 exceeds it, so 0 is returned, which libcurl reports as a write error.
    if (static_cast<std::int64_t>(transfer->body->size() + bytes) > transfer->request->maxBodyBytes) {
        transfer->overLimit = true;
        return 0; // ends the transfer as a write error
    }
    transfer->body->append(data, bytes);
    return bytes;
}

int onProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
    const auto* transfer = static_cast<Transfer*>(user);
    // A nonzero return makes libcurl abort the transfer; progress is passed on only once some
    // bytes have arrived.
    if (transfer->request->abort && transfer->request->abort())
        return 1;
    if (transfer->request->onProgress && now > 0)
        transfer->request->onProgress(static_cast<std::int64_t>(now), static_cast<std::int64_t>(total));
    return 0;
}

} // namespace

bool IsServiceAddress(const std::string& url) {
    std::string scheme = url.substr(0, url.find(':'));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return (scheme == "http" || scheme == "https") && url.compare(scheme.size(), 3, "://") == 0;
}

void SetServiceCaFileForTesting(const std::string& path) {
    std::lock_guard lock(caMutex());
    caFile() = path;
}

ServiceReply ServiceGet(const std::string& url, const ServiceRequest& request) {
    static std::once_flag once;
    // call_once runs the global init a single time, before any easy handle exists, even when
    // several threads call in.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    ServiceReply reply;
    if (!IsServiceAddress(url)) {
        reply.error = "only http and https addresses are fetched";
        WriteLog("service request refused, not http or https: " + url);
        return reply;
    }
    std::unique_ptr<CURL, EasyFree> easy(curl_easy_init());
    if (!easy) {
        reply.error = "cannot create an HTTP client";
        return reply;
    }
    Transfer transfer{&request, &reply.body};
    char error[CURL_ERROR_SIZE] = {};
    std::string trusted;
    {
        std::lock_guard lock(caMutex());
        // Copied under the lock so a concurrent test setting cannot change it while the request
        // runs.
        trusted = caFile();
    }
    CURL* e = easy.get();
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    // Keeps libcurl from using signals for its timeouts, as it requires in a multithreaded
    // program.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // An empty proxy turns proxies off, including those named in the environment.
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    curl_easy_setopt(e, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxServiceRedirects);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!trusted.empty())
        curl_easy_setopt(e, CURLOPT_CAINFO, trusted.c_str());
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, request.connectTimeoutMs);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, request.timeoutMs);
    // An announced length over the limit fails before the body; an unannounced one at the write.
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBodyBytes));
    if (request.http10)
        curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &transfer);
    // Without this libcurl never calls the progress function, so abort would never be asked.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);

    const CURLcode rc = curl_easy_perform(e);
    char* contentType = nullptr;
    if (curl_easy_getinfo(e, CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK && contentType)
        reply.contentType = contentType;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &reply.status);
    reply.transferred = rc == CURLE_OK;
    if (!reply.transferred) {
        // A failed transfer never returns a partial body.
        reply.body.clear();
        if (transfer.overLimit || rc == CURLE_FILESIZE_EXCEEDED) {
            reply.error = "the answer is larger than " + std::to_string(request.maxBodyBytes) + " bytes";
            WriteLog("service answer over its limit of " + std::to_string(request.maxBodyBytes) +
                     " bytes: " + url);
        } else {
            reply.error = error[0] ? error : curl_easy_strerror(rc);
        }
    }
    return reply;
}

} // namespace kavo
