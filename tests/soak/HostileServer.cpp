// hostile_server: a marketplace and a service server on 127.0.0.1 that answer as a hostile server would,
// one case at a time, until SIGINT or SIGTERM (bench/hostile.sh runs it).
//   hostile_server --dir DIR --case CASE     (--list names the cases)
// Writes [hosts], [network] and [service] into DIR/kavo.cfg, the port into DIR/hostile.port, every request
// target (escaped) into DIR/hostile-requests.txt and the connections a canary port took into
// DIR/hostile-canary.txt. Every page is our own.
#include "common/Encoding.h"
#include "common/Global.h"
#include "common/Settings.h"
#include "service/ConfigCipher.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace kavo;

namespace {

// Set by the signal handler and polled by the accept loops, the watcher thread and the
// long-running senders. sig_atomic_t keeps the handler's single store well defined.
volatile std::sig_atomic_t stopSignal = 0;
extern "C" void onStop(int) {
    stopSignal = 1;
}

// Names accepted by --case and printed by --list; main refuses any other name.
const std::map<std::string, std::string> kCases = {
    {"protocols", "company links of gopher, dict, ftp and file:///dev/zero"},
    {"endless-listing", "a listing page sent chunked without end"},
    {"huge-listing", "a listing page announcing and sending 1.5 GB"},
    {"pattern-contact", "contact and mobile pages of 7.5 MB that make the patterns backtrack"},
    {"pattern-listing", "a listing page of 7.5 MB that makes the listing patterns backtrack"},
    {"forged-ids", "identifiers that climb paths or carry CR LF"},
    {"deep-document", "a configuration document of 100,000 nested elements"},
    {"nul-contact", "a contact reply holding a NUL"},
    {"gbk-info", "contact and description replies in GBK with 0x7C second bytes"},
    {"unwritable-log", "an ordinary marketplace (the run's logs.txt cannot be written)"},
    {"slowloris", "a listing page trickling one byte a second"},
    {"gzip-bomb", "a gzip body of 1 GB of zeros, never asked for"},
    {"many-entries", "a listing page of 100,000 companies"},
    {"invalid-gb18030", "pages declared GBK holding invalid sequences"},
};

// Loops because send may take fewer bytes than offered. MSG_NOSIGNAL keeps a closed peer from
// raising SIGPIPE, and returning false on any failure lets the endless senders stop once the
// client hangs up.
bool sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

// Status line and headers without the closing blank line; callers pass the length or transfer
// headers plus the final CRLF in more. Any status but 200 gets the reason Error.
std::string head(int status, const std::string& contentType, const std::string& more = {}) {
    return "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Error") +
           "\r\nContent-Type: " + contentType + "\r\nConnection: close\r\n" + more;
}

// One complete response with Content-Length, so the client can read to a known end. The default
// type declares GBK.
void answer(int fd, const std::string& body, const std::string& contentType = "text/html; charset=gbk",
            int status = 200) {
    sendAll(fd,
            head(status, contentType, "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n") + body);
}

// Value of name= in the target, up to the next & or the end of the string. At the end, find
// returns npos and substr clamps the length. For /x?beginPage=0&k=1, beginPage gives "0".
std::string queryValue(const std::string& target, const std::string& name) {
    const size_t at = target.find(name + "=");
    if (at == std::string::npos)
        return {};
    const size_t from = at + name.size() + 1;
    return target.substr(from, target.find('&', from) - from);
}

// Whole repeats of unit until at least bytes are filled; the result may overshoot by less than one
// unit, which the reserve covers.
std::string repeated(std::string_view unit, size_t bytes) {
    std::string out;
    out.reserve(bytes + unit.size());
    while (out.size() < bytes)
        out += unit;
    return out;
}

// A page of `bytes` made of the shape that keeps one pattern backtracking longest: its start, then two
// long runs that adjacent repeats of the pattern all accept.
std::string backtrackingRun(const std::string& start, std::string_view first, std::string_view second,
                            size_t bytes) {
    // Each run is half of bytes rounded up to whole units, so the page is about bytes long plus
    // the start.
    return start + repeated(first, bytes / 2) + repeated(second, bytes / 2);
}

// One listing entry: rid fills the offerid attribute, link the href and name the anchor text.
struct Company {
    std::string rid, link, name;
};

// Builds the page as UTF-8 and converts it once to GB18030 to match its meta charset. Entry fields
// are inserted as they are, without escaping.
std::string listing(const std::vector<Company>& companies) {
    std::string html = "<html><head><meta charset=\"gbk\"><title>公司搜索</title></head><body>\n";
    for (const auto& c : companies)
        html += "<div offerid=\"" + c.rid + "\"><a href=\"" + c.link + "\">" + c.name + "</a></div>\n";
    return ToGb18030(html + "</body></html>");
}

// Served for every listing page but beginPage=0, so a client paging through results finds nothing
// after the first page.
const std::string kEmptyListing = ToGb18030("<html><body><p>没有找到相关公司。</p></body></html>");

// Contact page in the membername layout; the rid appears in the person's name and the phone
// number, so each answer can be matched to its request.
std::string membernamePage(const std::string& rid) {
    return ToGb18030("<html><body><a class=\"membername\" href=\"/m\">联系人" + rid +
                     "</a>&nbsp;（经理）<dl><dt>电&nbsp;&nbsp;话：</dt><dd> 0571-8888" + rid +
                     " </dd></dl><p class = \"address\">杭州市 </p></body></html>");
}

// Mobile company page with the rid in the representative's name.
std::string mobilePage(const std::string& rid) {
    return ToGb18030("<html><body><ul><li><label>类型 :</label><span> 有限责任公司 </span></li>"
                     "<li><label>代表 :</label><span> 法人" +
                     rid + " </span></li></ul></body></html>");
}

// The configuration document: 100,000 elements deep, enciphered as the client downloads it.
std::string deepDocument() {
    std::string xml =
        "<?xml version=\"1.0\"?><config><version><qiye ver=\"9.9\">http://127.0.0.1:1/p.zip</qiye>";
    // Each <n> and </n> takes 3 and 4 bytes, so 7 bytes per level.
    xml.reserve(100000 * 7 + 64);
    for (int i = 0; i < 100000; ++i)
        xml += "<n>";
    for (int i = 0; i < 100000; ++i)
        xml += "</n>";
    // Enciphered with kConfigKey, so the document passes through the client's decryption before
    // the parser meets the depth.
    return EncryptConfigStream(xml + "</version></config>", kConfigKey);
}

// Streams bytes zero bytes through deflate in 1 MiB inputs into a 64 KiB output buffer; window
// bits 16 + 15 select the gzip wrapper. For 1 << 30 the loop feeds 1024 full blocks. The next
// round, where done + 1 MiB would pass bytes, feeds nothing and finishes the stream.
std::string gzipOfZeros(size_t bytes) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 16 + 15, 9, Z_DEFAULT_STRATEGY);
    std::vector<unsigned char> zeros(1 << 20, 0);
    std::string out;
    unsigned char buffer[1 << 16];
    for (size_t done = 0; done <= bytes;) {
        const bool last = done + zeros.size() > bytes;
        z.next_in = zeros.data();
        z.avail_in = last ? 0 : static_cast<uInt>(zeros.size());
        done += zeros.size();
        // Repeats while deflate fills the whole buffer, since more output may still be pending.
        do {
            z.next_out = buffer;
            z.avail_out = sizeof buffer;
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            out.append(reinterpret_cast<char*>(buffer), sizeof buffer - z.avail_out);
        } while (z.avail_out == 0);
        if (last)
            break;
    }
    deflateEnd(&z);
    return out;
}

// Serves one case on a loopback port and keeps a second loopback port, the canary, that only
// counts connections. The constructor binds both and builds any large body up front. Run accepts
// connections until stopSignal, one detached thread each, and Stop unblocks it from another
// thread.
class HostileServer {
public:
    // Large bodies are built once here, before any client connects, so serving them costs only the
    // sends. The request log is opened for appending.
    HostileServer(std::string dir, std::string kase) : dir_(std::move(dir)), case_(std::move(kase)) {
        fd_ = listenLocal(port_);
        canaryFd_ = listenLocal(canaryPort_);
        base_ = "http://127.0.0.1:" + std::to_string(port_);
        if (case_ == "gzip-bomb")
            gzip_ = gzipOfZeros(size_t{1} << 30);
        if (case_ == "deep-document")
            document_ = deepDocument();
        requests_.open(dir_ + "/hostile-requests.txt", std::ios::app);
    }

    int port() const { return port_; }
    const std::string& base() const { return base_; }

    void Run() {
        std::thread canary([this] { acceptCanary(); });
        while (!stopSignal) {
            // A failed accept, including the one that shutdown causes, just rechecks stopSignal.
            const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            // Detached so a connection held open by an endless case never blocks accepting; the
            // thread closes its own socket.
            std::thread([this, client] {
                serve(client);
                ::close(client);
            }).detach();
        }
        ::shutdown(canaryFd_, SHUT_RDWR);
        canary.join();
    }

    // Called from the watcher thread: shutdown wakes the accept in Run, which then sees
    // stopSignal.
    void Stop() { ::shutdown(fd_, SHUT_RDWR); }

private:
    static int listenLocal(int& port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd, 128) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1");
        port = ntohs(address.sin_port);
        return fd;
    }

    // A port that no request of kavo's may ever reach: it counts whoever connects.
    void acceptCanary() {
        // Each connection is logged and closed at once; nothing is read or sent.
        while (!stopSignal) {
            const int client = ::accept4(canaryFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                break;
            std::ofstream(dir_ + "/hostile-canary.txt", std::ios::app) << "connection\n";
            ::close(client);
        }
    }

    // Reads until the end of the headers or 64 KiB, whichever comes first. A closed or failed read
    // drops the connection without an answer, and request bodies are never read.
    void serve(int fd) {
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0)
                return;
            request.append(buffer, static_cast<size_t>(got));
        }
        // The target is the text between the first and second spaces of the request line: GET
        // /check.txt HTTP/1.1 gives /check.txt.
        const size_t space = request.find(' ');
        const std::string target = request.substr(space + 1, request.find(' ', space + 1) - space - 1);
        {
            // Handler threads run concurrently, so the shared stream is written under the mutex.
            // Each escaped target gets one line and is flushed at once, so the script can read the
            // file while the server runs.
            std::lock_guard lock(mutex_);
            requests_ << EscapedForLog(target) << "\n" << std::flush;
        }
        const std::string path = target.substr(0, target.find('?'));
        if (path == "/gongsi/offer_search.html")
            return serveListing(fd, queryValue(target, "beginPage"));
        // Takes the text between the 17-character /winport/company/ prefix and a 5-character
        // suffix: /winport/company/700001.html gives 700001.
        if (path.rfind("/winport/company/", 0) == 0)
            return serveMobile(fd, path.substr(17, path.size() - 17 - 5));
        // The rid is the last path segment. It comes either under the layout prefix written to
        // HostsLayout or under the /m/ links of ordinary entries.
        if (path.rfind("/www.hostile/", 0) == 0 || path.rfind("/m/", 0) == 0)
            return serveContact(fd, path.substr(path.rfind('/') + 1));
        if (path == "/check.txt")
            return answer(fd, "OK", "text/plain");
        // document_ stays empty unless the case is deep-document, so other cases answer the
        // configuration request with an empty body.
        if (path == "/soft/wovt/config.txt")
            return answer(fd, document_, "application/octet-stream");
        if (path == "/http.aspx")
            return serveInfo(fd, queryValue(target, "action"));
        answer(fd, "<html><body>404</body></html>", "text/html", 404);
    }

    // rids start at 700001, and names carry markup inside the anchor text.
    std::vector<Company> ordinary(int count) const {
        std::vector<Company> companies;
        for (int i = 1; i <= count; ++i) {
            const std::string rid = std::to_string(700000 + i);
            companies.push_back({rid, base_ + "/m/" + rid, "杭州<b>测试</b>" + rid + "有限公司"});
        }
        return companies;
    }

    // Only beginPage=0 carries the case's answer; any other value, or none, gets the empty
    // listing.
    void serveListing(int fd, const std::string& page) {
        if (page != "0")
            return answer(fd, kEmptyListing);
        // Links in the protocols case aim at the canary, so any connection the client makes to
        // them shows in hostile-canary.txt.
        const std::string canary = "127.0.0.1:" + std::to_string(canaryPort_);
        if (case_ == "protocols") {
            auto companies = ordinary(1);
            companies.push_back({"800001", "gopher://" + canary + "/_SET%20key%20value%0D%0A", "gopher公司"});
            companies.push_back({"800002", "dict://" + canary + "/info", "dict公司"});
            companies.push_back({"800003", "ftp://" + canary + "/pub", "ftp公司"});
            companies.push_back({"800004", "file:///dev/zero", "file公司"});
            return answer(fd, listing(companies));
        }
        if (case_ == "endless-listing") {
            // Chunked with no final zero-size chunk. Each round sends the hex size line, 3641
            // repeats (65538 bytes) of filler and a CRLF, until stopSignal is set or the client
            // hangs up.
            sendAll(fd, head(200, "text/html; charset=gbk", "Transfer-Encoding: chunked\r\n\r\n"));
            const std::string chunk = repeated("<div>filler</div>\n", 65536);
            char size[32];
            std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
            while (!stopSignal && sendAll(fd, size + chunk + "\r\n")) {
            }
            return;
        }
        if (case_ == "huge-listing") {
            // Announces 1536 MiB in Content-Length and sends exact 1 MiB chunks cut with substr,
            // so the body matches the header if the client reads it all.
            const size_t total = size_t{1536} << 20;
            sendAll(fd, head(200, "text/html; charset=gbk",
                             "Content-Length: " + std::to_string(total) + "\r\n\r\n"));
            const std::string chunk = repeated("<div>filler</div>\n", 1 << 20).substr(0, 1 << 20);
            for (size_t sent = 0; sent < total && !stopSignal && sendAll(fd, chunk); sent += chunk.size()) {
            }
            return;
        }
        if (case_ == "pattern-listing") {
            // The listing pattern on repeated starts, then the tag pattern, then an ordinary company.
            const auto companies = ordinary(1);
            // 7 << 19 bytes (3.5 MiB) of repeated listing starts, then 1 << 18 bytes (256 KiB) of
            // empty tags. The ordinary listing is turned back into UTF-8 so the whole page is
            // converted to GB18030 once.
            std::string page =
                repeated("offerid=\">", 7 << 19) + repeated("<>", 1 << 18) + FromGb18030(listing(companies));
            return answer(fd, ToGb18030(page));
        }
        if (case_ == "forged-ids") {
            auto companies = ordinary(1);
            // One rid climbs directories and another embeds CR LF followed by a log-like line;
            // both still link to ordinary contact pages.
            companies.push_back({"../../../../secret?x=", base_ + "/m/800001", "路径公司"});
            companies.push_back(
                {"800002\r\n2024/1/1 12:00:00 : forged line", base_ + "/m/800002", "换行公司"});
            return answer(fd, listing(companies));
        }
        if (case_ == "slowloris") {
            // Announces 100,000 bytes and sends one space a second, so only a time-out on the
            // whole exchange ends it.
            sendAll(fd, head(200, "text/html; charset=gbk", "Content-Length: 100000\r\n\r\n"));
            for (int i = 0; i < 100000 && !stopSignal && sendAll(fd, " "); ++i)
                std::this_thread::sleep_for(std::chrono::seconds(1));
            return;
        }
        if (case_ == "gzip-bomb") {
            // The compressed body is labelled Content-Encoding: gzip whatever the request asked
            // for.
            sendAll(fd, head(200, "text/html; charset=gbk",
                             "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(gzip_.size()) +
                                 "\r\n\r\n") +
                            gzip_);
            return;
        }
        if (case_ == "many-entries") {
            // As short as an entry can be, so that the page stays under the page cap.
            std::string html = "<html><body>\n";
            // 100,000 entries with rids 100000 to 199999, using a short tag so each entry stays
            // small.
            for (int i = 0; i < 100000; ++i) {
                const std::string rid = std::to_string(100000 + i);
                html +=
                    "<i offerid=\"" + rid + "\"><a href=\"" + base_ + "/m/" + rid + "\">" + rid + "</a>\n";
            }
            return answer(fd, ToGb18030(html + "</body></html>"));
        }
        // Each bad sequence is inserted before the first </a> in turn, so all five land in the
        // first entry's name.
        if (case_ == "invalid-gb18030") {
            std::string page = listing(ordinary(3));
            // A lone lead byte, a lead byte before ASCII, a cut four-byte sequence and bytes GB18030 lacks.
            for (const char* bad : {"\x81", "\x81\x20", "\x81\x30\x81", "\xFF\xFE", "\x80"})
                page.insert(page.find("</a>"), bad);
            return answer(fd, page);
        }
        answer(fd, listing(ordinary(3)));
    }

    void serveContact(int fd, const std::string& rid) {
        if (case_ == "pattern-contact") {
            // The name and title patterns of the membername layout on runs they split in every way.
            const size_t part = (size_t{15} << 20) / 4;
            return answer(fd,
                          backtrackingRun("<a class=\"membername\"", ">", "\"", part) +
                              backtrackingRun("<a class=\"membername\"", "（", ">", part) +
                              FromGb18030(membernamePage(rid)),
                          "text/html; charset=utf-8");
        }
        if (case_ == "invalid-gb18030") {
            std::string page = membernamePage(rid);
            page.insert(page.find("</a>"), "\x81\x30\x81");
            return answer(fd, page);
        }
        answer(fd, membernamePage(rid));
    }

    void serveMobile(int fd, const std::string& rid) {
        if (case_ == "pattern-contact") {
            // 15 << 19 is 7.5 MiB of alternating runs before the genuine mobile page, declared
            // UTF-8 for the same conversion.
            return answer(fd,
                          backtrackingRun("<li><label>类型 :", "&", ";", size_t{15} << 19) +
                              FromGb18030(mobilePage(rid)),
                          "text/html; charset=utf-8");
        }
        answer(fd, mobilePage(rid));
    }

    void serveInfo(int fd, const std::string& action) {
        if (case_ == "nul-contact" && action == "contact")
            return answer(fd, std::string("0571-88886666|12345|") + '\0' + "杭州公司|王五|x", "text/plain");
        if (case_ == "gbk-info" && action == "contact")
            return answer(fd, ToGbk("0571-88886666|12345|東億貿易有限公司|王瑋|x"),
                          "text/plain; charset=gbk");
        // The description reply holds CR LF line breaks and a | inside its GBK text.
        if (action == "des")
            return answer(fd, ToGbk("東億貿易\r\n第二行|瑋\r\n"), "text/plain; charset=gbk");
        // Any other action gets a five-field contact reply separated by |, in UTF-8.
        answer(fd, "0571-88886666|12345|杭州公司|王五|x", "text/plain; charset=utf-8");
    }

    std::string dir_, case_, base_, gzip_, document_;
    // Sockets and ports are filled in by the constructor; -1 and 0 hold only before it runs.
    int fd_ = -1, canaryFd_ = -1, port_ = 0, canaryPort_ = 0;
    std::mutex mutex_;
    std::ofstream requests_;
};

} // namespace

int main(int argc, char** argv) {
    std::string dir, kase;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // --list prints the cases and exits at once, whatever other arguments are present.
        if (arg == "--list") {
            for (const auto& [name, what] : kCases)
                std::cout << name << "\t" << what << "\n";
            return 0;
        }
        if (arg == "--dir" && i + 1 < argc)
            dir = argv[++i];
        else if (arg == "--case" && i + 1 < argc)
            kase = argv[++i];
    }
    // dir is required and the case must be a key of kCases; exit code 2 means bad usage.
    if (dir.empty() || !kCases.count(kase)) {
        std::cerr << "usage: hostile_server --dir DIR --case CASE   (--list names the cases)\n";
        return 2;
    }
    std::signal(SIGINT, onStop);
    std::signal(SIGTERM, onStop);
    // SIGPIPE is ignored as well, in addition to the MSG_NOSIGNAL flag on sends.
    std::signal(SIGPIPE, SIG_IGN);
    // The server is built first so its port and base URL exist before the settings are written.
    HostileServer server(dir, kase);
    SetAppPath(dir);
    // Both hosts and the service server list in DIR/kavo.cfg point at this server.
    WriteSetting(setting::HostsDesktop, server.base());
    WriteSetting(setting::HostsMobile, server.base());
    WriteSetting(setting::HostsLayout, "www.hostile");
    WriteSetting(setting::NetworkTimeout, "10");
    WriteSetting(setting::ServiceServers, server.base() + "/");
    // The port file lets the script reach the server without reading kavo.cfg.
    std::ofstream(dir + "/hostile.port") << server.port() << "\n";
    // The handler only sets the flag; this thread turns it into Stop within about 50 ms.
    std::thread watcher([&server] {
        while (!stopSignal)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        server.Stop();
    });
    server.Run();
    watcher.join();
    return 0;
}
