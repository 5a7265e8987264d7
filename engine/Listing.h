#pragma once

#include "engine/Transfer.h"
#include "store/TaskList.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kavo {

class HttpClient;
struct MarketHosts;

inline constexpr const char* kListingPattern = R"re(offerid="([^"]*)">([\s\S]*?)</a>)re";
inline constexpr const char* kTagPattern = "<[^>]*>";
// What the marketplace's search says when it lists nothing ("没有找到与搜索条件相关的公司信息").
inline constexpr const char* kNoResultsNotice = "没有找到";

// The worker's URL notice (MSG_URL_NOTICE): kind 0 before a listing request, 1 before a contact page.
using UrlNotice = std::function<void(int kind, const std::string& url)>;

// The twelve keys in declaration order; values as GB18030 bytes, percent-encoded, space as "%20".
std::string ToUrl(const TGetParam& aParam);

// The search address of result page `page`; writes keywords, page_Size, showStyle, beginPage and offset
// of the task's GetParam.
std::string BuildSearchUrl(TTaskInfo& task, int page, const std::string& desktopBase);

// The company entries of a listing page in page order: PID, rid, homepage and comname (tags removed).
std::vector<std::unique_ptr<TTaskDeail>> ParseListing(std::string_view page, int taskId);

// A page without entries is the end of the results only when it says so; anything else (a block page, a
// captcha, garbage) is not a result page at all.
bool IsNoResultsPage(std::string_view page);

// The shape of a marketplace company identifier: letters, digits, '-' and '_', 1 to 64 characters.
bool IsCompanyId(std::string_view rid);

struct ListingRead {
    // Ok for a result page (entries, or the no-results notice); an unexpected page is Transient.
    TransferResult transfer;
    std::vector<std::unique_ptr<TTaskDeail>> entries;
    bool exhausted = false; // the no-results page
};

// One request for the task's next result page (lastpage). On a result page lastpage advances by one;
// otherwise it stays, so the same page is asked for again.
ListingRead FetchListingPage(TTaskInfo& task, HttpClient& http, const MarketHosts& hosts,
                             const UrlNotice& notice);
// The same, for an answer fetched elsewhere: `fetched` is what the request for `url` brought.
ListingRead TakeListingPage(TTaskInfo& task, const std::string& url, TransferResult fetched);

} // namespace kavo
