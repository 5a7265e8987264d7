/*
 * Builds the marketplace search address for a task's result page, reads the company entries out of
 * the answer, and judges whether that answer is a result page at all. FetchListingPage builds the
 * address from task.lastpage, announces it, sets it as referer and fetches it. TakeListingPage
 * then parses the answer. A page with entries, or with the no-results notice, advances lastpage by
 * one; any other page becomes Transient and leaves lastpage as it was, so the same page is asked
 * for again.
 */
#include "engine/Listing.h"

#include "common/Encoding.h"
#include "common/Global.h"
#include "engine/HttpClient.h"
#include "engine/MarketHosts.h"
#include "engine/Patterns.h"

namespace kavo {
namespace {

// Every pair ends with '&', so the finished query also ends with a trailing '&'.
void appendValue(std::string& query, const char* name, const std::string& value) {
    query += name;
    query += '=';
    query += UrlEncode(ToGb18030(value), false);
    query += '&';
}

} // namespace

std::string ToUrl(const TGetParam& aParam) {
    std::string query;
    appendValue(query, "keywords", aParam.keywords);
    appendValue(query, "page_Size", aParam.page_Size);
    // A fixed pair with no GetParam field behind it, placed between page_Size and showStyle.
    query += "n=y&";
    appendValue(query, "showStyle", aParam.showStyle);
    appendValue(query, "beginPage", aParam.beginPage);
    appendValue(query, "offset", aParam.offset);
    appendValue(query, "province", aParam.province);
    appendValue(query, "city", aParam.city);
    appendValue(query, "categoryId", aParam.categoryId);
    appendValue(query, "biztype", aParam.biztype);
    appendValue(query, "annualRevenue", aParam.annualRevenue);
    appendValue(query, "employeescount", aParam.employeescount);
    return query;
}

std::string BuildSearchUrl(TTaskInfo& task, int page, const std::string& desktopBase) {
    TGetParam& p = task.GetParam;
    // These assignments write into the task's own GetParam, so they remain in place after the
    // call.
    p.beginPage = std::to_string(page);
    p.showStyle = "noimg";
    p.page_Size = "30";
    // A task name containing "-公司" searches for "公司" alone; any other name is searched as it
    // stands.
    p.keywords = task.taskname.find("-公司") != std::string::npos ? "公司" : task.taskname;
    p.offset = "4";
    return desktopBase + "/gongsi/offer_search.html?" + ToUrl(p);
}

std::vector<std::unique_ptr<TTaskDeail>> ParseListing(std::string_view page, int taskId) {
    std::vector<std::unique_ptr<TTaskDeail>> entries;
    const auto matches = AllMatchTexts(page, kListingPattern);
    try {
        for (const auto& match : matches) {
            const std::string text = match + "</end>";
            auto entry = std::make_unique<TTaskDeail>();
            entry->PID = taskId;
            entry->rid = TextBetween(text, "offerid=\"", "\"");
            entry->homepage = TextBetween(text, "href=\"", "\"");
            const std::string anchor = TextBetween(text, "href=\"", "</a>");
            entry->comname = TextBetween(anchor, ">", "</a>");
            // Tags are stripped only from a non-empty name, so an entry can still carry an empty
            // comname.
            if (!entry->comname.empty())
                entry->comname = StripMatches(entry->comname, kTagPattern);
            entries.push_back(std::move(entry));
        }
    } catch (const std::exception&) {
        // The entries made so far stand; the page counts as read.
    }
    return entries;
}

bool IsNoResultsPage(std::string_view page) {
    return page.find(kNoResultsNotice) != std::string_view::npos;
}

bool IsCompanyId(std::string_view rid) {
    // Rejects an empty identifier and any longer than 64 characters before the per-character
    // check.
    if (rid.empty() || rid.size() > 64)
        return false;
    for (char c : rid) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '_';
        if (!plain)
            return false;
    }
    return true;
}

ListingRead TakeListingPage(TTaskInfo& task, const std::string& url, TransferResult fetched) {
    ListingRead read;
    read.transfer = std::move(fetched);
    if (read.transfer.kind != TransferClass::Ok)
        return read;
    const std::string page = std::move(read.transfer.text);
    // Clearing the moved-from text keeps the returned transfer from carrying a leftover copy of
    // the page.
    read.transfer.text.clear();
    read.entries = ParseListing(page, task.ID);
    // An empty parse counts as the end of the results only when the notice is present.
    if (read.entries.empty() && !IsNoResultsPage(page)) {
        read.transfer.kind = TransferClass::Transient;
        read.transfer.error = "unexpected listing page: neither companies nor the no-results notice (" +
                              ShownAddress(url) + ")";
        return read;
    }
    // Both kinds of result page advance lastpage; a page with no entries also marks the listing
    // exhausted.
    read.exhausted = read.entries.empty();
    ++task.lastpage;
    return read;
}

ListingRead FetchListingPage(TTaskInfo& task, HttpClient& http, const MarketHosts& hosts,
                             const UrlNotice& notice) {
    const std::string url = BuildSearchUrl(task, task.lastpage, hosts.desktop);
    if (notice)
        notice(0, url);
    // The referer is set before the fetch, so this request carries its own address.
    http.SetReferer(url);
    return TakeListingPage(task, url, http.Fetch(url));
}

} // namespace kavo
