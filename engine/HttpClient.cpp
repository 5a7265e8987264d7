/*
 * Wraps a single HttpRequest into a blocking GET client and holds the checks and decoding that
 * TransferPool shares. Fetch runs IsWebAddress, then Prepare, curl_easy_perform and Finish; Finish
 * classifies the outcome with ClassifyTransfer and decodes the body with DecodeBody. The client
 * then records the status and Retry-After of that response. FetchPage turns every outcome but Ok
 * into a KavoError. The abort check lives on the client and is read through a lambda installed
 * once on the request, so SetAbortCheck can replace it later.
 */
#include "engine/HttpClient.h"

#include "engine/HttpRequest.h"

#include "common/Encoding.h"
#include "common/Error.h"

#include <QByteArray>
#include <QStringDecoder>

#include <curl/curl.h>

#include <algorithm>
#include <cctype>

namespace kavo {
namespace {

struct UrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::string lowered(std::string_view text) {
    std::string out(text);
    // Each char goes through unsigned char, because std::tolower is undefined for negative values
    // other than EOF.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// The value after "charset=" in lower-case text, without quotes.
std::string charsetAfter(const std::string& text, size_t from, size_t to) {
    size_t at = text.find("charset=", from);
    // A match found at or beyond `to` is ignored, so a charset from a later tag is not taken for
    // this one.
    if (at == std::string::npos || at >= to)
        return {};
    at += 8;
    // For `text/html; charset="gbk"`, the opening quote is skipped and the scan stops at the
    // closing quote, giving "gbk". A value that starts with any other character gives an empty
    // result.
    while (at < to && (text[at] == '"' || text[at] == '\'' || text[at] == ' '))
        ++at;
    size_t end = at;
    while (end < to &&
           (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '-' || text[end] == '_'))
        ++end;
    return text.substr(at, end - at);
}

std::string metaCharset(std::string_view body) {
    // Declarations belong in the head; looking further only costs time on long pages.
    const std::string head = lowered(body.substr(0, 16384));
    // Each <meta tag is searched only up to its '>', so both the `charset=` attribute and a
    // `content="...; charset=..."` value are found; the first tag with a non-empty charset wins.
    for (size_t tag = head.find("<meta"); tag != std::string::npos; tag = head.find("<meta", tag + 5)) {
        size_t end = head.find('>', tag);
        // An unclosed tag is searched to the end of the examined prefix.
        if (end == std::string::npos)
            end = head.size();
        std::string charset = charsetAfter(head, tag, end);
        if (!charset.empty())
            return charset;
    }
    return {};
}

std::string undeclared(std::string_view body) {
    return IsValidUtf8(body) ? std::string(body) : FromGb18030(body);
}

} // namespace

std::string DecodeBody(std::string_view body, std::string_view contentType) {
    const std::string header = lowered(contentType);
    // A charset in the header wins over one in the page.
    std::string charset = charsetAfter(header, 0, header.size());
    if (charset.empty())
        charset = metaCharset(body);
    if (charset.empty())
        return undeclared(body);
    // These names all map to GB18030, which is a superset of GBK and GB2312.
    if (charset == "gbk" || charset == "gb2312" || charset == "gb18030" || charset == "x-gbk" ||
        charset == "cp936")
        return FromGb18030(body);
    if (charset == "utf-8" || charset == "utf8")
        return SanitizeUtf8(body);
    // Other names go to QStringDecoder; a name it does not know falls back to the same guess used
    // for an undeclared body.
    QStringDecoder decoder(charset.c_str());
    if (!decoder.isValid())
        return undeclared(body);
    QString text = decoder.decode(QByteArrayView(body.data(), static_cast<qsizetype>(body.size())));
    return text.toStdString();
}

bool IsWebAddress(const std::string& url) {
    std::unique_ptr<CURLU, UrlFree> parsed(curl_url());
    // Without CURLU_DEFAULT_SCHEME or CURLU_GUESS_SCHEME, an address with no scheme fails to parse
    // here, so relative addresses are refused.
    if (!parsed || url.empty() || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return false;
    char* scheme = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK || !scheme)
        return false;
    const std::string name = lowered(scheme);
    // The scheme string is freed only after it has been copied into `name`.
    curl_free(scheme);
    return name == "http" || name == "https";
}

TransferResult RefusedAddress(const std::string& url) {
    TransferResult result;
    result.kind = TransferClass::Refused;
    result.error = "address refused: only http and https are requested (" + ShownAddress(url) + ")";
    return result;
}

std::string ShownAddress(const std::string& url) {
    constexpr size_t kShown = 1000;
    // A 1500-character address is shown as its first 1000 characters followed by "...".
    return url.size() <= kShown ? url : url.substr(0, kShown) + "...";
}

TransferClass ClassifyTransfer(int curlCode, long status) {
    // The curl code is judged first; only CURLE_OK lets the HTTP status decide. A curl code not
    // listed, such as a time-out or too many redirects, counts as Transient.
    switch (curlCode) {
    case CURLE_OK:
        break;
    case CURLE_ABORTED_BY_CALLBACK:
        return TransferClass::Aborted;
    case CURLE_WRITE_ERROR:          // the body cap
    case CURLE_FILESIZE_EXCEEDED:    // announced over the cap
    case CURLE_UNSUPPORTED_PROTOCOL: // a redirect to another scheme
    case CURLE_URL_MALFORMAT:
        return TransferClass::Refused;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
        return TransferClass::Permanent;
    default:
        return TransferClass::Transient;
    }
    // With CURLE_OK, 200 gives Ok, 404 Missing, 429 or 503 Transient, and 403 Permanent; a status
    // of 0 or a 3xx left over after redirects also falls to Permanent.
    if (status >= 200 && status <= 299)
        return TransferClass::Ok;
    if (status == 404 || status == 410)
        return TransferClass::Missing;
    if (status == 408 || status == 429 || status >= 500)
        return TransferClass::Transient;
    return TransferClass::Permanent;
}

HttpClient::HttpClient(HttpOptions options) : request_(std::make_unique<HttpRequest>(options)) {
    // The lambda captures `this`; copying the client is deleted, so the request's callback always
    // refers back to this client.
    request_->SetAbortCheck([this] { return abortCheck_ && abortCheck_(); });
}

HttpClient::~HttpClient() = default;

void HttpClient::SetReferer(const std::string& url) {
    referer_ = url;
}

void HttpClient::SetAbortCheck(std::function<bool()> check) {
    abortCheck_ = std::move(check);
}

TransferResult HttpClient::Fetch(const std::string& url) {
    // Reset before the address check, so a refused address reports status 0 and no Retry-After.
    lastStatus_ = 0;
    retryAfter_ = -1;
    if (!IsWebAddress(url))
        return RefusedAddress(url);
    request_->Prepare(url, referer_);
    // curl_easy_perform blocks until the transfer ends, and Finish turns its code into the result.
    TransferResult result = request_->Finish(curl_easy_perform(request_->Easy()));
    lastStatus_ = result.status;
    retryAfter_ = result.retryAfterSeconds;
    return result;
}

std::string HttpClient::FetchPage(const std::string& url) {
    TransferResult result = Fetch(url);
    if (result.kind != TransferClass::Ok)
        throw KavoError(result.error);
    return std::move(result.text);
}

} // namespace kavo
