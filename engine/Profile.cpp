/*
 * Turns fetched contact and mobile profile pages into fields of a TTaskDeail. Each Read* function
 * wraps the page in one CheckedText, so its many FirstMatchText calls share one UTF-8 check.
 * Matches never yield capture groups, so each value is cut from the whole match by afterLastTag,
 * after or TextBetween. The Take* functions fill a copy of the entry and commit it only when at
 * least one field of their step was read; otherwise the result turns Transient and the entry stays
 * as it was. ReadContactPage and ReadMobileProfile fetch through HttpClient and hand the answer to
 * the matching Take* function.
 */
#include "engine/Profile.h"

#include "common/Global.h"
#include "engine/HttpClient.h"
#include "engine/MarketHosts.h"
#include "engine/Patterns.h"

#include <QString>

namespace kavo {
namespace {

// The value a pattern captured: the text after the match's last ">", trimmed.
std::string afterLastTag(const std::string& match) {
    // A match "x<dd><span> 123 " gives "123"; with no ">" the whole match is trimmed.
    auto pos = match.rfind('>');
    return Trimmed(pos == std::string::npos ? std::string_view(match)
                                            : std::string_view(match).substr(pos + 1));
}

// An empty value, which is what FirstMatchText gives on no match, stays empty. Otherwise the
// result is the text after the first marker, or "" when the marker is absent, since TextBetween
// then gives "".
std::string after(const std::string& value, std::string_view marker, bool trim) {
    if (value.empty())
        return value;
    std::string cut = TextBetween(value, marker, "");
    return trim ? Trimmed(cut) : cut;
}

// The job is whatever follows the first full-width opening parenthesis in the whole match,
// untrimmed; the pattern's groups are not read apart.
std::string jobOf(const CheckedText& page, const char* pattern) {
    return after(FirstMatchText(page, pattern), "（", false);
}

} // namespace

// A case-insensitive substring test, lower-casing both sides through QString; an empty prefix
// never selects the layout.
bool UsesContactNameLayout(const std::string& homepage, const std::string& layoutPrefix) {
    if (layoutPrefix.empty())
        return false;
    const std::string lower = QString::fromStdString(homepage).toLower().toStdString();
    return lower.find(QString::fromStdString(layoutPrefix).toLower().toStdString()) != std::string::npos;
}

void ReadContactNameLayout(std::string_view text, TTaskDeail& entry) {
    const CheckedText page(text);
    std::string name = FirstMatchText(page, R"re(<div[^>]*contact-name[^>]*>([\s\S]*?)</div>)re");
    if (!name.empty())
        name = Trimmed(StripMatches(TextBetween(name, ">", "</a>"), kTagPattern));
    entry.lxr = name;
    entry.job = jobOf(page, R"re(class="contact-name"[^>]*>([^<]*)[^>]*([^（]*)（([^）]*))re");
    // The value is what follows the number marker in the match; when the marker is missing the
    // field stays empty.
    entry.tel = after(Trimmed(FirstMatchText(page, "电话：<[^<]*<[^>]*>([^<]*)")), "number\">", true);
    entry.tel2 = after(Trimmed(FirstMatchText(page, "移动电话：<[^<]*<[^>]*>([^<]*)")), "number\">", true);
    entry.tel3 = after(FirstMatchText(page, "传真：</dt>[^>]*>([^<]*)"), "<dd>", true);
    entry.addr = after(FirstMatchText(page, "地址：</dt>[^>]*>([^<]*)"), "<dd>", true);
    // Keeps what follows the last ">" of the match.
    entry.yp = afterLastTag(FirstMatchText(page, "邮编：[^>]*>[^>]*>([^<]*)"));
}

void ReadMembernameLayout(std::string_view text, TTaskDeail& entry) {
    const CheckedText page(text);
    std::string name =
        FirstMatchText(page, R"re(class="membername"[^>]*>([^<]*)[^>]*([^&nbsp;]*)&nbsp;([^&nbsp;]*))re");
    if (!name.empty()) {
        name = TextBetween(name, ">", "</a>");
        // Without an anchor the match runs on past the name's own element ("</span>&nbsp;（...）"):
        // the name ends at the first tag, so no tag is ever stored.
        name = Trimmed(std::string_view(name).substr(0, name.find('<')));
    }
    entry.lxr = name;
    entry.job = jobOf(page, R"re(class="membername"[^>]*>([^<]*)[^>]*([^（]*)（([^）]*))re");
    entry.tel = after(FirstMatchText(page, ";话：<[^<]*<[^>]*>([^<]*)"), "<dd>", true);
    entry.tel2 = after(Trimmed(FirstMatchText(page, "电话：<[^<]*<[^>]*>([^<]*)")), "number\">", true);
    entry.tel3 = after(FirstMatchText(page, "真：</dt>[^>]*>([^<]*)"), "<dd>", true);
    // The address keeps what follows the last ">" of its match.
    entry.addr = afterLastTag(FirstMatchText(page, R"re(class = "address">([^<]*))re"));
    entry.yp = afterLastTag(FirstMatchText(page, "编：[^>]*>[^>]*>([^<]*)"));
    entry.email = afterLastTag(FirstMatchText(page, "Email：[^>]*>[^>]*>([^<]*)"));
}

void ReadMobileFields(std::string_view text, TTaskDeail& entry) {
    const CheckedText page(text);
    // Each label fills its field from the pattern "label :", then the text after two tags, cut
    // after "<span>"; a field whose match lacks "<span>" ends up empty.
    const std::pair<const char*, std::string TTaskDeail::*> labels[] = {
        {"类型", &TTaskDeail::qytype}, {"产品", &TTaskDeail::zycp},  {"范围", &TTaskDeail::zyhy},
        {"资本", &TTaskDeail::zczy},   {"人数", &TTaskDeail::ygnum}, {"日期", &TTaskDeail::createtime},
        {"代表", &TTaskDeail::frdb}};
    for (const auto& [label, field] : labels)
        entry.*field =
            after(FirstMatchText(page, std::string(label) + " :[^>]*>[^>]*>([^<]*)"), "<span>", true);
    // frdb fills lxr only when no contact name was read before.
    if (!entry.frdb.empty() && entry.lxr.empty())
        entry.lxr = entry.frdb;
}

std::string MobileProfileAddress(const TTaskDeail& entry, const MarketHosts& hosts) {
    // A mobile host "M" and rid "7" give "M/winport/company/7.html".
    return hosts.mobile + "/winport/company/" + entry.rid + ".html";
}

TransferResult NoContactPage(const TTaskDeail& entry) {
    return TransferResult{
        TransferClass::Missing, 0, -1, "no contact page address for company " + entry.rid, {}};
}

// A non-Ok fetch is returned untouched and the entry keeps its fields.
TransferResult TakeContactPage(TTaskDeail& entry, const MarketHosts& hosts, TransferResult fetched) {
    TransferResult result = std::move(fetched);
    if (result.kind != TransferClass::Ok)
        return result;
    const std::string& url = entry.homepage;
    const bool contactName = UsesContactNameLayout(url, hosts.layout);
    // The page moves out of the result, so the returned result never carries the page text.
    const std::string page = std::move(result.text);
    result.text.clear();
    if (contactName) {
        try {
            // Contact-name pages are written whole to the log before they are read.
            WriteLog(page);
        } catch (const std::exception&) {
            // A log that cannot be written must not cost the company its contact fields.
        }
    }
    // Fields are read into a copy, so an unrecognised page leaves the entry unchanged; fields the
    // layout does not read keep their earlier values in the copy.
    TTaskDeail read = entry;
    if (contactName)
        ReadContactNameLayout(page, read);
    else
        ReadMembernameLayout(page, read);
    // Any one non-empty contact field counts: a page yielding only yp is committed.
    const bool recognised = !read.lxr.empty() || !read.job.empty() || !read.tel.empty() ||
                            !read.tel2.empty() || !read.tel3.empty() || !read.addr.empty() ||
                            !read.yp.empty() || !read.email.empty();
    if (!recognised) {
        result.kind = TransferClass::Transient;
        // Transient, with the page's address in the error, so the worker may try the company
        // again.
        result.error = "unexpected contact page: no contact field on it (" + ShownAddress(url) + ")";
        return result;
    }
    entry = std::move(read);
    return result;
}

TransferResult TakeMobileProfile(TTaskDeail& entry, const MarketHosts& hosts, TransferResult fetched) {
    TransferResult result = std::move(fetched);
    if (result.kind != TransferClass::Ok)
        return result;
    const std::string page = std::move(result.text);
    result.text.clear();
    // Profile fields are read into a copy, as for contact pages, so an unrecognised page changes
    // nothing.
    TTaskDeail read = entry;
    ReadMobileFields(page, read);
    const bool recognised = !read.qytype.empty() || !read.zycp.empty() || !read.zyhy.empty() ||
                            !read.zczy.empty() || !read.ygnum.empty() || !read.createtime.empty() ||
                            !read.frdb.empty();
    if (!recognised) {
        result.kind = TransferClass::Transient;
        result.error = "unexpected profile page: no profile field on it (" +
                       ShownAddress(MobileProfileAddress(entry, hosts)) + ")";
        return result;
    }
    entry = std::move(read);
    return result;
}

TransferResult ReadContactPage(TTaskDeail& entry, HttpClient& http, const MarketHosts& hosts,
                               const UrlNotice& notice) {
    const std::string& url = entry.homepage;
    if (url.empty())
        return NoContactPage(entry);
    // The notice goes out only for contact-name pages, with 1 and the address, before the request.
    if (notice && UsesContactNameLayout(url, hosts.layout))
        notice(1, url);
    return TakeContactPage(entry, hosts, http.Fetch(url));
}

TransferResult ReadMobileProfile(TTaskDeail& entry, HttpClient& http, const MarketHosts& hosts) {
    return TakeMobileProfile(entry, hosts, http.Fetch(MobileProfileAddress(entry, hosts)));
}

} // namespace kavo
