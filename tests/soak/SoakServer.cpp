// soak_server: the fixture marketplace on 127.0.0.1 with faults injected at random, until SIGINT/SIGTERM.
//   soak_server --dir DIR [--pages N] [--fault-rate R] [--seed S] [--drip-ms M] [--delay-ms D]
// Writes [hosts] and short [network] timeouts into DIR/kavo.cfg, the port into DIR/soak.port and one line
// per injected fault into DIR/soak-faults.tsv: Unix time in ms, kind, whether the request fails, request
// target.
#include "FixtureMarketplace.h"
#include "ResetListener.h"

#include "common/Global.h"
#include "common/Settings.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>

using namespace kavo;
using namespace kavo::test;
using namespace std::chrono;

namespace {

// Serves the fixture marketplace until SIGINT or SIGTERM, turning a random share of requests into
// error replies, resets, cut or slow bodies, junk pages or endless redirects. The fault callback
// is installed before the port file is published, so a client that finds the port through
// soak.port meets faults from its first request. The callback shares the generator, the per-kind
// counts and the fault log with main under one mutex. Main only polls stopSignal every 100 ms,
// empties the request log as it goes and prints the totals at the end.
volatile std::sig_atomic_t stopSignal = 0;
extern "C" void onStop(int) {
    stopSignal = 1;
}

struct Options {
    std::string dir;
    int pages = 1000;
    double faultRate = 0.15;
    // Drawn fresh for each run unless --seed is given; the value is printed at startup, so it can
    // be passed back to replay the same sequence of draws.
    unsigned seed = std::random_device{}();
    int dripMs = 40;
    int delayMs = 0;
};

// Reads name/value pairs, so a trailing name with no value is never looked at; stoi, stod and
// stoul throw on non-numeric values, which main's catch turns into exit code 1.
Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i], value = argv[i + 1];
        if (name == "--dir")
            options.dir = value;
        else if (name == "--pages")
            options.pages = std::stoi(value);
        else if (name == "--fault-rate")
            options.faultRate = std::stod(value);
        else if (name == "--seed")
            options.seed = static_cast<unsigned>(std::stoul(value));
        else if (name == "--drip-ms")
            options.dripMs = std::stoi(value);
        else if (name == "--delay-ms")
            options.delayMs = std::stoi(value);
        else
            throw std::runtime_error("unknown option " + name);
    }
    if (options.dir.empty())
        throw std::runtime_error("usage: soak_server --dir DIR [--pages N] [--fault-rate R] [--seed S] "
                                 "[--drip-ms M] [--delay-ms D]");
    return options;
}

const char* const kGarbage[] = {
    "<html><body><h1>访问验证</h1><p>请拖动滑块完成验证</p></body></html>",
    "\x89PNG\r\n\x1a\n\xff\xfe\x00\x00 not a page at all \xc3\x28",
    "<html><head><meta charset=\"big5\"></head><body>offerid=\"<a href=\"</a></div></body>",
    "{\"error\":\"rate limited\",\"retry\":true}",
};

} // namespace

int main(int argc, char** argv) try {
    const Options options = parse(argc, argv);
    SetAppPath(options.dir);
    std::signal(SIGINT, onStop);
    std::signal(SIGTERM, onStop);

    FixtureMarketplace market;
    ResetListener resets;
    market.SetPageCount(options.pages);
    market.SetDelay(milliseconds(options.delayMs));
    market.ConfigureHosts();
    // Short enough that a stalled transfer costs seconds, long enough for every slow drip to finish.
    WriteSetting(setting::NetworkConnectTimeout, "3");
    WriteSetting(setting::NetworkTimeout, "5");

    std::mutex mutex;
    std::mt19937 random(options.seed);
    std::ofstream faults(GetAppPath() + "soak-faults.tsv", std::ios::app);
    std::map<std::string, int> counts;
    const std::string loopMark = "kavo-loop=";

    // Called for each request; returning nullopt leaves the request without a fault.
    market.SetFault([&](const FixtureRequest& request) -> std::optional<FixtureReply> {
        FixtureReply reply;
        // A redirect loop, once begun, goes on until the client gives up.
        const auto loop = request.target.find(loopMark);
        // This check runs before the lock and the random draw, so follow-up hops never consume
        // random numbers, are never counted and are never logged; only the redirect that starts a
        // loop is.
        if (loop != std::string::npos) {
            // atoi reads the digits after the mark, so "/list?p=2&kavo-loop=3" gives hop 3 and a
            // Location of "/list?p=2&kavo-loop=4"; anything after the number is dropped by the
            // substr.
            const int hop = std::atoi(request.target.c_str() + loop + loopMark.size());
            reply.status = 302;
            reply.headers.emplace_back("Location",
                                       request.target.substr(0, loop) + loopMark + std::to_string(hop + 1));
            return reply;
        }
        // The mutex covers the generator, the counts and the log stream, which every faulted
        // request touches.
        std::lock_guard lock(mutex);
        // With the default rate 0.15, a draw of 0.2 lets the request through and a draw of 0.1
        // faults it.
        if (std::uniform_real_distribution<double>(0, 1)(random) >= options.faultRate)
            return std::nullopt;
        static const char* const kinds[] = {"500",  "429",     "reset",        "truncated",
                                            "drip", "garbage", "redirect-loop"};
        const std::string kind = kinds[std::uniform_int_distribution<int>(0, 6)(random)];
        bool fails = true;
        if (kind == "500") {
            reply.status = 500;
            reply.body = "<html><body>500 Internal Server Error</body></html>";
        } else if (kind == "429") {
            reply.status = 429;
            reply.headers.emplace_back("Retry-After", "1");
            reply.body = "<html><body>Too Many Requests</body></html>";
        } else if (kind == "reset") {
            // Sends the client to the same target on the ResetListener's port.
            reply.status = 302;
            reply.headers.emplace_back("Location",
                                       "http://127.0.0.1:" + std::to_string(resets.port()) + request.target);
        } else if (kind == "truncated") {
            reply.keepAnswer = true;
            // Keeps the normal answer, with cutAfter drawn from 0 to 200 inclusive.
            reply.cutAfter = std::uniform_int_distribution<size_t>(0, 200)(random);
        } else if (kind == "drip") {
            reply.keepAnswer = true;
            reply.dripBytes = 64;
            reply.dripPause = milliseconds(options.dripMs);
            fails = false; // slow, but well inside the client's time-out
        } else if (kind == "garbage") {
            reply.body = kGarbage[std::uniform_int_distribution<int>(0, 3)(random)];
            fails = false; // a page that reads as nothing, not a failed request
        } else {
            // Starts a loop by adding the mark with hop 1, so the next request takes the branch at
            // the top: "/list?p=2" becomes "/list?p=2&kavo-loop=1" and "/list" becomes
            // "/list?kavo-loop=1".
            reply.status = 302;
            reply.headers.emplace_back(
                "Location", request.target + (request.target.find('?') == std::string::npos ? "?" : "&") +
                                loopMark + "1");
        }
        ++counts[kind];
        // Flushed after each line, so the log holds every fault up to the moment the process
        // stops, even if it is killed.
        faults << duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() << '\t' << kind
               << '\t' << (fails ? 1 : 0) << '\t' << request.target << '\n'
               << std::flush;
        return reply;
    });

    {
        // Written under a temporary name and renamed once the block has closed the stream, so a
        // reader polling for soak.port never sees it empty or half written.
        std::ofstream port(GetAppPath() + "soak.port.part");
        port << market.port() << '\n';
    }
    std::rename((GetAppPath() + "soak.port.part").c_str(), (GetAppPath() + "soak.port").c_str());
    std::cout << "soak_server: " << market.base() << ", fault rate " << options.faultRate << ", seed "
              << options.seed << std::endl;

    // The request log is only counted here: emptied as it goes, so a long soak does not grow without end.
    size_t requests = 0;
    for (int tick = 1; !stopSignal; ++tick) {
        std::this_thread::sleep_for(milliseconds(100));
        // Every 50 ticks, about every 5 s, the log's size is added to the total and the log is
        // emptied.
        if (tick % 50 == 0) {
            requests += market.Requests().size();
            market.ClearRequests();
        }
    }
    market.SetFault(nullptr);
    requests += market.Requests().size();
    // Taking the mutex waits for any callback still holding it before counts is read.
    std::lock_guard lock(mutex);
    std::cout << "soak_server: " << requests << " requests; faults:";
    for (const auto& [kind, count] : counts)
        std::cout << " " << kind << " " << count;
    std::cout << std::endl;
    return 0;
} catch (const std::exception& error) {
    // Option errors and any other exception end the run here with exit code 1.
    std::cerr << "soak_server: " << error.what() << "\n";
    return 1;
}
