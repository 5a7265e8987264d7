/*
 * Builds the service's information page addresses and the enciphered suggestion token, splits
 * contact replies into fields, and fetches a page on a worker thread. SplitContactReply feeds
 * ReadContactReply. The address builders rest on ServiceBaseUrl or on the first server candidate.
 * FetchInfoPage hands the decoded body back through its callback.
 */
#include "service/InfoPages.h"

#include "common/Encoding.h"
#include "common/Global.h"
#include "engine/HttpClient.h"
#include "service/ConfigCipher.h"
#include "service/ServiceHttp.h"
#include "service/ServiceServers.h"

namespace kavo {
namespace {

constexpr std::string_view kSuggestionKey = "kv7o2sgt";

// Every byte up to and including space counts as a blank. The unsigned cast keeps bytes of 0x80
// and above, as in multi-byte text, out of that range.
bool blank(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

} // namespace

// Example: `a | "b""c" |` gives three fields: a, b"c, and an empty one from the final bar. Inside
// quotes, a doubled quote stands for one quote.
std::vector<std::string> SplitContactReply(const std::string& whole) {
    // A NUL ends the reply, as it ended the text the service's replies were written for.
    const std::string_view reply = std::string_view(whole).substr(0, whole.find('\0'));
    std::vector<std::string> fields;
    size_t at = 0;
    const size_t end = reply.size();
    while (at < end && blank(reply[at]))
        ++at;
    while (at < end) {
        const size_t fieldStart = at;
        std::string field;
        if (reply[at] == '"') {
            ++at;
            while (at < end) {
                if (reply[at] == '"') {
                    if (at + 1 < end && reply[at + 1] == '"') {
                        field += '"';
                        at += 2;
                        continue;
                    }
                    ++at;
                    break;
                }
                field += reply[at++];
            }
        } else {
            while (at < end && !blank(reply[at]) && reply[at] != '|')
                ++at;
            field = reply.substr(fieldStart, at - fieldStart);
        }
        fields.push_back(field);
        while (at < end && blank(reply[at]))
            ++at;
        if (at < end && reply[at] == '|') {
            // Only a bar at the very end adds its empty field here. A bar followed by more text
            // gets its empty field on the next pass, where an unquoted field stops at once on "|".
            if (at + 1 == end)
                fields.emplace_back();
            ++at;
            while (at < end && blank(reply[at]))
                ++at;
        }
        // Every field moves on by at least one character, whatever the reply holds.
        if (at == fieldStart)
            ++at;
    }
    return fields;
}

// info is left untouched when fewer than five fields arrive; only the first four are read.
bool ReadContactReply(const std::string& reply, ContactInfo& info) {
    const auto fields = SplitContactReply(reply);
    if (fields.size() < 5)
        return false;
    info = ContactInfo{fields[0], fields[1], fields[2], fields[3]};
    return true;
}

std::string ContactPageUrl(const std::string& agentCode) {
    const std::string base = ServiceBaseUrl();
    // An unset base gives an empty address rather than a bare relative path.
    return base.empty() ? base : base + "http.aspx?action=contact&user=" + agentCode;
}

std::string DescriptionPageUrl() {
    const std::string base = ServiceBaseUrl();
    return base.empty() ? base : base + "http.aspx?action=des&t=12";
}

std::string PopupPageUrl() {
    const std::string base = ServiceBaseUrl();
    return base.empty() ? base : base + "pop.aspx?ver=" + ClientVersion + "&t=13";
}

std::string SuggestionToken(const std::string& agentCode, int random) {
    std::string plain =
        ToGb18030(std::string(ClientVersion) + "|" + agentCode + "|" + std::to_string(random));
    // Padded with NULs to the next multiple of 8, the DES block size: 13 bytes become 16, and 16
    // stay 16.
    plain.resize((plain.size() + 7) / 8 * 8, '\0');
    DesKey key{};
    // Key bytes are copied up to the shorter of the two lengths; the rest of key stays zero.
    for (size_t i = 0; i < kSuggestionKey.size() && i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(kSuggestionKey[i]);
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string token;
    // Each byte becomes two upper-case hex digits, high nibble first, so the token is twice as
    // long as the ciphertext.
    for (unsigned char c : DesEcb(plain, key, true)) {
        token += hex[c >> 4];
        token += hex[c & 0xF];
    }
    return token;
}

std::string SuggestionsPageUrl(const std::string& agentCode) {
    const auto candidates = ServerCandidates();
    if (candidates.empty())
        return {};
    return candidates.front() + "http.aspx?action=Opinion&u=" + SuggestionToken(agentCode, RandomUpTo(1000));
}

std::string QqChatUrl(const std::string& number) {
    return "http://wpa.qq.com/msgrd?v=3&uin=" + number + "&site=qq&menu=yes";
}

} // namespace kavo

namespace kavo {

std::unique_ptr<WorkerThread> FetchInfoPage(QObject* owner, const std::string& url,
                                            std::function<void(const std::string& body)> onReply) {
    auto reply = std::make_shared<std::string>();
    // reply is shared between the fetch body and this callback. An empty reply, from a failed
    // request or an empty page, means onReply is not called.
    auto fetch = std::make_unique<WorkerThread>(owner, [reply, onReply = std::move(onReply)](WorkerThread&) {
        if (!reply->empty())
            onReply(*reply);
    });
    fetch->Start([url, reply](WorkerThread& thread) {
        ServiceRequest request;
        request.followRedirects = true;
        request.connectTimeoutMs = 15000;
        request.timeoutMs = 60000;
        // Passed to the request so that it can check whether this thread was asked to abort.
        request.abort = [&thread] { return thread.Aborted(); };
        ServiceReply answer = ServiceGet(url, request);
        // Read by the character set the server declares, as pages are: split as GBK bytes, a second byte
        // of 0x7C would be taken for the "|" between fields.
        if (answer.ok())
            *reply = DecodeBody(answer.body, answer.contentType);
    });
    return fetch;
}

} // namespace kavo
