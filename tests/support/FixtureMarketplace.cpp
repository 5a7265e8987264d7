/*
 * Runs a loopback HTTP server that generates a fake company marketplace for crawler tests: listing
 * pages, three styles of company detail page, and programmable misbehaviour. Every GET goes
 * through Impl::handle, which records the request, may park it until Release, then picks a reply
 * in order: a page set with SetPage, then a queued fault or the fault hook, otherwise a generated
 * page. Reply options then shape delivery as a delay, dripped chunks, a cut-short body or an
 * endless stream. All mutable settings live in Impl under one mutex, and the condition variable
 * wakes parked or pausing handlers when the fixture stops.
 */
#include "FixtureMarketplace.h"

#include "ResetListener.h"

#include "common/Encoding.h"
#include "common/Settings.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace kavo::test {

// State shared between test-thread setters and the server's pool threads; everything below mutex
// is read or written only while holding it.
struct FixtureMarketplace::Impl {
    httplib::Server server;
    std::thread thread;
    int port = 0;

    mutable std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    int pageCount = 3;
    int perPage = 30;
    std::chrono::milliseconds delay{0};
    FaultHook fault;
    std::map<std::string, FixtureReply> pages;
    std::map<std::string, std::deque<FixtureFault>> faults;
    ResetListener resets;
    std::vector<FixtureRequest> requests;
    std::string holdPart;
    bool held = false;
    int visitors = 0;
    const FixtureMarketplace* owner = nullptr;

    // Sleeps, but a stopping fixture or a release ends the wait early.
    void pause(std::chrono::milliseconds length) {
        std::unique_lock lock(mutex);
        // Only stopping ends the wait early; any other notify leaves the predicate false, so the
        // full length elapses.
        changed.wait_for(lock, length, [&] { return stopping; });
    }

    void handle(const httplib::Request& req, httplib::Response& res);
    FixtureReply generated(const FixtureRequest& request);
    std::optional<FixtureReply> faultFor(const FixtureRequest& request);
};

namespace {

// Pages are numbered from 0; a page at or past pageCount, or zero companies per page, gets the
// no-results page. Otherwise the total is pageCount × count, for example 3 × 30 = 90, followed by
// one block per company.
std::string listingPage(const FixtureMarketplace& market, int page, int count, int pageCount) {
    std::string html = "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\">"
                       "<title>公司搜索</title></head><body><div class=\"result\">\n";
    if (page >= pageCount || count == 0) {
        html += "<p>没有找到与搜索条件相关的公司信息。</p>";
    } else {
        html += "<p class=\"total\">共找到 " + std::to_string(pageCount * count) + " 家公司</p>\n";
        for (int i = 0; i < count; ++i) {
            FixtureCompany c = market.Company(page, i);
            html += "<div class=\"company\" offerid=\"" + c.rid + "\"><a href=\"" + c.homepage +
                    "\" target=\"_blank\">杭州<b>测试</b> " + c.rid +
                    "贸易有限公司</a><span>主营</span></div>\n";
        }
    }
    // The HTML is written in UTF-8 and sent converted to GB18030, matching the declared charset.
    return ToGb18030(html + "</div></body></html>");
}

std::string contactNamePage(const FixtureCompany& c) {
    return ToGb18030(
        "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
        "charset=gbk\"><title>联系方式</title>"
        "</head><body><div class=\"contact-info\">\n<div class=\"contact-name\"><a href=\"/member\" "
        "target=\"_blank\">" +
        c.lxr + "</a>（" + c.job +
        "）</div>\n"
        "<dl><dt>电话：</dt><dd class=\"number\"> " +
        c.tel +
        " </dd></dl>\n"
        "<dl><dt>移动电话：</dt><dd class=\"number\">" +
        c.tel2 +
        "</dd></dl>\n"
        "<dl><dt>传真：</dt><dd> " +
        c.tel3 +
        " </dd></dl>\n"
        "<dl><dt>地址：</dt><dd> " +
        c.addr +
        " </dd></dl>\n"
        "<dl><dt>邮编：</dt><dd>" +
        c.yp + "</dd></dl>\n</div></body></html>");
}

// Unlike the other pages, this one stays UTF-8, and generated labels its content type utf-8 to
// match.
std::string membernamePage(const FixtureCompany& c) {
    return "<html><head><title>公司档案</title></head><body><div class=\"contact\">\n"
           "<a class=\"membername\" href=\"/m\" target=\"_blank\">" +
           c.lxr + "</a>&nbsp;（" + c.job +
           "）<br>\n"
           "<dl><dt>电&nbsp;&nbsp;话：</dt><dd> " +
           c.tel +
           " </dd></dl>\n"
           "<dl><dt>移动电话：</dt><dd class=\"mobile-number\">" +
           c.tel2 +
           "</dd></dl>\n"
           "<dl><dt>传&nbsp;&nbsp;真：</dt><dd>" +
           c.tel3 +
           "</dd></dl>\n"
           "<p class = \"address\">" +
           c.addr +
           " </p>\n"
           "<dl><dt>邮&nbsp;&nbsp;编：</dt><dd>" +
           c.yp +
           "</dd></dl>\n"
           "<dl><dt>Email：</dt><dd>" +
           c.email + "</dd></dl>\n</div></body></html>";
}

std::string mobilePage(const FixtureCompany& c) {
    std::string html = "<html><body><ul class=\"info\">\n";
    const std::pair<const char*, const std::string*> rows[] = {
        {"类型", &c.qytype}, {"产品", &c.zycp},       {"范围", &c.zyhy}, {"资本", &c.zczy},
        {"人数", &c.ygnum},  {"日期", &c.createtime}, {"代表", &c.frdb}};
    // One list item per label, so the crawler's label-based parsing sees every field.
    for (const auto& [label, value] : rows)
        html += std::string("<li><label>") + label + " :</label><span> " + *value + " </span></li>\n";
    return html + "</ul></body></html>";
}

// "/www.fixture/123.html" or "/member/123.html" or "/winport/company/123.html" → "123".
std::string ridOf(const std::string& path, const std::string& prefix) {
    // Rejects any path that does not start with the prefix or end in ".html"; a path that is
    // exactly prefix plus ".html" yields "" and counts as no match.
    if (path.rfind(prefix, 0) != 0 || path.size() < prefix.size() + 5 ||
        path.substr(path.size() - 5) != ".html")
        return {};
    return path.substr(prefix.size(), path.size() - prefix.size() - 5);
}

bool parseRid(const std::string& rid, int& page, int& index) {
    // Only six-digit IDs decode, for example "100205" → 205 → page 2, index 5, the inverse of Rid
    // for indexes under 100.
    if (rid.size() != 6 || rid.find_first_not_of("0123456789") != std::string::npos)
        return false;
    int value = std::stoi(rid) - 100000;
    page = value / 100;
    index = value % 100;
    return true;
}

} // namespace

std::optional<FixtureReply> FixtureMarketplace::Impl::faultFor(const FixtureRequest& request) {
    // Faults are keyed by path, except the listing, which is keyed per page through ListingKey; a
    // missing beginPage counts as page 0.
    std::string key = request.path;
    if (request.path == "/gongsi/offer_search.html") {
        auto found = request.params.find("beginPage");
        key = ListingKey(found == request.params.end() ? 0 : std::atoi(found->second.c_str()));
    }
    FixtureFault fault;
    {
        std::lock_guard lock(mutex);
        auto queued = faults.find(key);
        // Each matching request consumes one queued fault in order, so a queue of two faults fails
        // the first two attempts and lets the third through.
        if (queued == faults.end() || queued->second.empty())
            return std::nullopt;
        fault = queued->second.front();
        queued->second.pop_front();
    }
    FixtureReply reply;
    switch (fault) {
    case FixtureFault::Status500:
    case FixtureFault::Status503:
    case FixtureFault::Status408:
    case FixtureFault::NotFound:
    case FixtureFault::Gone:
    case FixtureFault::Forbidden: {
        static const std::map<FixtureFault, int> statuses{
            {FixtureFault::Status500, 500}, {FixtureFault::Status503, 503}, {FixtureFault::Status408, 408},
            {FixtureFault::NotFound, 404},  {FixtureFault::Gone, 410},      {FixtureFault::Forbidden, 403}};
        reply.status = statuses.at(fault);
        reply.body = "<html><body>error " + std::to_string(reply.status) + "</body></html>";
        break;
    }
    case FixtureFault::Status429:
        reply.status = 429;
        reply.headers.emplace_back("Retry-After", "1");
        reply.body = "<html><body>Too Many Requests</body></html>";
        break;
    case FixtureFault::Reset:
        // Redirects the same target to the reset listener's port, whose connections the client
        // sees fail.
        reply.status = 302;
        reply.headers.emplace_back("Location",
                                   "http://127.0.0.1:" + std::to_string(resets.port()) + request.target);
        break;
    case FixtureFault::Truncated:
        // keepAnswer marks this reply as a delivery setting only: handle keeps the normal answer
        // and takes just its cut of 10 bytes.
        reply.keepAnswer = true;
        reply.cutAfter = 10;
        break;
    case FixtureFault::Garbage:
        reply.body = ToGb18030("<html><body><h1>访问验证</h1><p>请拖动滑块完成验证</p></body></html>");
        reply.contentType = "text/html; charset=GBK";
        break;
    case FixtureFault::Endless:
        reply.body = std::string(4096, 'x');
        // The 4096-byte block is repeated without end as a chunked body until the client stops
        // reading or the fixture stops.
        reply.endless = true;
        break;
    }
    return reply;
}

FixtureReply FixtureMarketplace::Impl::generated(const FixtureRequest& request) {
    FixtureReply reply;
    int page = 0, index = 0, pages = 0, count = 0;
    {
        // Snapshots the page settings so a concurrent SetPageCount cannot change them halfway
        // through one page.
        std::lock_guard lock(mutex);
        pages = pageCount;
        count = perPage;
    }
    if (request.path == "/gongsi/offer_search.html") {
        auto found = request.params.find("beginPage");
        page = found == request.params.end() ? 0 : std::atoi(found->second.c_str());
        reply.body = listingPage(*owner, page, count, pages);
        reply.contentType = "text/html; charset=GBK";
        // A client that sends no visitor cookie gets a new numbered one, so tests can tell whether
        // cookies are kept between requests.
        if (request.cookie.find("visitor=") == std::string::npos) {
            std::lock_guard lock(mutex);
            reply.headers.emplace_back("Set-Cookie", "visitor=v" + std::to_string(++visitors) + "; Path=/");
        }
        return reply;
    }
    std::string rid = ridOf(request.path, "/www.fixture/");
    if (!rid.empty() && parseRid(rid, page, index)) {
        reply.body = contactNamePage(owner->Company(page, index));
        return reply;
    }
    rid = ridOf(request.path, "/member/");
    if (!rid.empty() && parseRid(rid, page, index)) {
        reply.body = membernamePage(owner->Company(page, index));
        reply.contentType = "text/html; charset=utf-8";
        return reply;
    }
    rid = ridOf(request.path, "/winport/company/");
    if (!rid.empty() && parseRid(rid, page, index)) {
        reply.body = mobilePage(owner->Company(page, index));
        return reply;
    }
    // Any other path, or an ID that does not decode, gets a 404.
    reply.status = 404;
    reply.body = "<html><body>404 Not Found</body></html>";
    return reply;
}

void FixtureMarketplace::Impl::handle(const httplib::Request& req, httplib::Response& res) {
    FixtureRequest request;
    request.path = req.path;
    request.target = req.target;
    for (const auto& [key, value] : req.params)
        request.params[key] = value;
    request.cookie = req.get_header_value("Cookie");
    request.referer = req.get_header_value("Referer");
    request.userAgent = req.get_header_value("User-Agent");
    request.accept = req.get_header_value("Accept");
    request.acceptEncoding = req.get_header_value("Accept-Encoding");

    std::optional<FixtureReply> reply;
    FaultHook hook;
    std::chrono::milliseconds wait{0};
    {
        std::unique_lock lock(mutex);
        // Every request is logged before any hold or fault, so held and failed attempts also count
        // in Requests.
        requests.push_back(request);
        hook = fault;
        wait = delay;
        // A request whose path contains the hold text sets held, wakes WaitHeld, and blocks this
        // pool thread until Release clears the text or the fixture stops; held stays true
        // afterwards.
        if (!holdPart.empty() && request.path.find(holdPart) != std::string::npos) {
            held = true;
            changed.notify_all();
            changed.wait(lock, [&] { return stopping || holdPart.empty(); });
        }
        auto found = pages.find(request.path);
        if (found != pages.end())
            reply = found->second;
    }
    std::optional<FixtureReply> transfer;
    // A queued fault wins over the hook, which is consulted only when no fault is queued; either
    // may replace the reply outright or, with keepAnswer, only supply delivery settings.
    if (auto replaced = faultFor(request))
        (replaced->keepAnswer ? transfer : reply) = std::move(replaced);
    else if (hook) {
        if (auto replaced = hook(request))
            (replaced->keepAnswer ? transfer : reply) = std::move(replaced);
    }
    // Only when neither SetPage, a fault nor the hook produced a reply is the page generated.
    if (!reply)
        reply = generated(request);
    if (transfer) {
        reply->dripBytes = transfer->dripBytes;
        reply->dripPause = transfer->dripPause;
        reply->cutAfter = transfer->cutAfter;
    }
    // The global delay and the reply's own delay add up, and both end early when the fixture
    // stops.
    if (wait.count() > 0)
        pause(wait);
    if (reply->delay.count() > 0)
        pause(reply->delay);
    res.status = reply->status;
    for (const auto& [name, value] : reply->headers)
        res.set_header(name, value);
    // The endless provider re-sends the same shared body on each call and checks stopping after
    // each block, so the destructor can end the stream.
    if (reply->endless) {
        auto body = std::make_shared<const std::string>(std::move(reply->body));
        res.set_chunked_content_provider(
            reply->contentType, [this, body, dripPause = reply->dripPause](size_t, httplib::DataSink& sink) {
                if (!sink.write(body->data(), body->size()))
                    return false;
                if (dripPause.count() > 0)
                    pause(dripPause);
                std::lock_guard lock(mutex);
                return !stopping;
            });
        return;
    }
    // No drip and no cut: the whole body goes out in one piece with a matching Content-Length.
    if (reply->dripBytes == 0 && !reply->cutAfter) {
        res.set_content(reply->body, reply->contentType.c_str());
        return;
    }
    auto body = std::make_shared<const std::string>(std::move(reply->body));
    const size_t piece = reply->dripBytes > 0 ? reply->dripBytes : body->size();
    // Content-Length still announces the full body, but only limit bytes are sent. For example, a
    // 1000-byte body with cutAfter 10 and no drip has piece 1000 and limit 10: one 10-byte write,
    // then the next call stops the stream.
    const size_t limit = std::min(reply->cutAfter.value_or(body->size()), body->size());
    res.set_content_provider(body->size(), reply->contentType,
                             [this, body, piece, limit,
                              dripPause = reply->dripPause](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset >= limit)
                                     return false; // httplib drops the connection
                                 const size_t count = std::min(piece, limit - offset);
                                 if (!sink.write(body->data() + offset, count))
                                     return false;
                                 // With dripping, the pause falls between pieces but not after the
                                 // last one.
                                 if (dripPause.count() > 0 && offset + count < body->size())
                                     pause(dripPause);
                                 return true;
                             });
}

FixtureMarketplace::FixtureMarketplace() : impl_(std::make_unique<Impl>()) {
    impl_->owner = this;
    auto& server = impl_->server;
    // Keep-alive connections each hold a pool thread: leave room for several tasks with sixteen
    // companies in hand each, and for the idle connections their clients keep.
    server.new_task_queue = [] { return new httplib::ThreadPool(48); };
    // A high keep-alive limit keeps each client's connection open for many requests rather than
    // reconnecting.
    server.set_keep_alive_max_count(100000);
    // Without it, small answers meet the client's delayed acknowledgement: 40 ms per request.
    server.set_tcp_nodelay(true);
    // One pattern routes every GET path to handle; the lambda reaches Impl through this, so the
    // server must stop before impl_ is destroyed.
    server.Get(".*",
               [this](const httplib::Request& req, httplib::Response& res) { impl_->handle(req, res); });
    // Binding to any free loopback port lets tests run in parallel; the port is known before the
    // listen thread starts.
    impl_->port = server.bind_to_any_port("127.0.0.1");
    if (impl_->port <= 0)
        throw std::runtime_error("the fixture marketplace cannot listen on 127.0.0.1");
    impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
    // Waits until the listen thread is accepting, so a request made right after construction
    // cannot be refused.
    while (!impl_->server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FixtureMarketplace::~FixtureMarketplace() {
    {
        std::lock_guard lock(impl_->mutex);
        // stopping is set and announced before stopping the server, so handlers parked by HoldPath
        // or sleeping in pause return and free their pool threads.
        impl_->stopping = true;
    }
    impl_->changed.notify_all();
    impl_->server.stop();
    if (impl_->thread.joinable())
        impl_->thread.join();
}

int FixtureMarketplace::port() const {
    return impl_->port;
}
std::string FixtureMarketplace::base() const {
    return "http://127.0.0.1:" + std::to_string(impl_->port);
}

void FixtureMarketplace::ConfigureHosts() const {
    // Points both the desktop and mobile host settings at this server and sets the layout setting
    // to kLayoutPrefix.
    WriteSetting(setting::HostsDesktop, base());
    WriteSetting(setting::HostsMobile, base());
    WriteSetting(setting::HostsLayout, kLayoutPrefix);
}

void FixtureMarketplace::SetPageCount(int pages) {
    std::lock_guard lock(impl_->mutex);
    impl_->pageCount = pages;
}

void FixtureMarketplace::SetCompaniesPerPage(int count) {
    std::lock_guard lock(impl_->mutex);
    impl_->perPage = count;
}

std::string FixtureMarketplace::Rid(int page, int index) {
    // Six digits for page and index under 100, for example page 2, index 5 → "100205".
    return std::to_string(100000 + page * 100 + index);
}

FixtureCompany FixtureMarketplace::Company(int page, int index) const {
    FixtureCompany c;
    c.rid = Rid(page, index);
    c.comname = "杭州测试 " + c.rid + "贸易有限公司";
    // Even indexes use the contact-name layout and have no email; odd ones use the member layout
    // with an email, and the contact surname and job differ by layout.
    c.contactNameLayout = index % 2 == 0;
    c.homepage = base() + (c.contactNameLayout ? "/www.fixture/" : "/member/") + c.rid + ".html";
    c.lxr = (c.contactNameLayout ? "王" : "李") + c.rid;
    c.job = c.contactNameLayout ? "销售经理" : "采购主管";
    c.tel = "0571-8" + c.rid;
    c.tel2 = "139" + c.rid;
    c.tel3 = "0571-6" + c.rid;
    c.addr = "浙江省杭州市测试路" + c.rid + "号";
    c.yp = "310000";
    c.email = c.contactNameLayout ? "" : "sales" + c.rid + "@example.com";
    c.qytype = "有限责任公司";
    c.zycp = "五金工具" + c.rid;
    c.zyhy = "五金批发";
    c.zczy = "500万人民币";
    c.ygnum = "51 - 100 人";
    c.createtime = "2008-05-12";
    c.frdb = "赵" + c.rid;
    return c;
}

void FixtureMarketplace::SetPage(const std::string& path, FixtureReply reply) {
    std::lock_guard lock(impl_->mutex);
    impl_->pages[path] = std::move(reply);
}

void FixtureMarketplace::FailAttempts(const std::string& key, std::vector<FixtureFault> faults) {
    std::lock_guard lock(impl_->mutex);
    auto& queued = impl_->faults[key];
    // Appends to any faults already queued for the key instead of replacing them.
    queued.insert(queued.end(), faults.begin(), faults.end());
}

std::string FixtureMarketplace::ListingKey(int page) {
    return "listing:" + std::to_string(page);
}

int FixtureMarketplace::ResetPort() const {
    return impl_->resets.port();
}

int FixtureMarketplace::ResetConnections() const {
    return impl_->resets.accepted();
}

void FixtureMarketplace::SetDelay(std::chrono::milliseconds delay) {
    std::lock_guard lock(impl_->mutex);
    impl_->delay = delay;
}

void FixtureMarketplace::SetFault(FaultHook hook) {
    std::lock_guard lock(impl_->mutex);
    impl_->fault = std::move(hook);
}

std::vector<FixtureRequest> FixtureMarketplace::Requests() const {
    std::lock_guard lock(impl_->mutex);
    // Returns a copy so callers can inspect it while handlers keep appending.
    return impl_->requests;
}

size_t FixtureMarketplace::CountRequests(const std::function<bool(const FixtureRequest&)>& match) const {
    size_t count = 0;
    // Counting runs on the copy, so the match callback is called without the mutex held.
    for (const auto& request : Requests())
        count += match(request) ? 1 : 0;
    return count;
}

size_t FixtureMarketplace::CountPath(const std::string& pathPart) const {
    return CountRequests([&](const FixtureRequest& r) { return r.path.find(pathPart) != std::string::npos; });
}

void FixtureMarketplace::ClearRequests() {
    std::lock_guard lock(impl_->mutex);
    impl_->requests.clear();
}

void FixtureMarketplace::HoldPath(const std::string& pathPart) {
    std::lock_guard lock(impl_->mutex);
    impl_->holdPart = pathPart;
    // Clears held so WaitHeld waits for a new matching request rather than one held earlier.
    impl_->held = false;
}

bool FixtureMarketplace::WaitHeld(std::chrono::milliseconds timeout) {
    std::unique_lock lock(impl_->mutex);
    // True as soon as a matching request is parked, false if the timeout passes first.
    return impl_->changed.wait_for(lock, timeout, [&] { return impl_->held; });
}

bool FixtureMarketplace::Held() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->held;
}

void FixtureMarketplace::Release() {
    {
        std::lock_guard lock(impl_->mutex);
        // Clearing the hold text is the condition parked handlers wait on; later matching requests
        // pass straight through.
        impl_->holdPart.clear();
    }
    impl_->changed.notify_all();
}

} // namespace kavo::test
