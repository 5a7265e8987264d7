/*
 * Exercises the service HTTP layer against a local FixtureService. It covers ServiceGet's scheme
 * filter, redirect limit, body cap, whole-exchange time-out and certificate check. It then runs
 * each higher-level request (server selection, configuration download, info page, package
 * download) against endless, slow and redirecting endpoints. Each test builds its own fixture
 * server and routes. The process-wide LogEnabled flag and the test CA file are set back by the
 * tests that change them.
 */
#include "service/ServiceHttp.h"
#include "FixtureService.h"
#include "ServiceHarness.h"
#include "TempAppDir.h"
#include "common/Global.h"
#include "service/CheckHost.h"
#include "service/DownIdHttp.h"
#include "service/HttpCreate.h"
#include "service/InfoPages.h"

#include <QObject>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

namespace kavo {
namespace {

using namespace std::chrono_literals;
using test::FixtureService;

// Exactly 1048576 bytes, the body cap the next tests expect: /exact is served at this size and
// must pass, and one byte more must fail.
const std::string kMegabyte(1024 * 1024, 'm');

TEST(ServiceGet, SpeaksOnlyHttpAndHttpsAndFollowsAtMostTenRedirects) {
    FixtureService service;
    service.Put("/body", "the answer");
    // /hop/N redirects to /hop/N-1; /hop/0 to the answer.
    service.PutRedirect("/hop/0", service.url("/body"));
    // Builds /hop/1 to /hop/11, each pointing to the one below, so fetching /hop/N takes N+1
    // redirects to reach /body. /hop/9 needs ten redirects and /hop/10 needs eleven.
    for (int i = 1; i <= 11; ++i)
        service.PutRedirect("/hop/" + std::to_string(i), service.url("/hop/" + std::to_string(i - 1)));
    // The fixture's port, taken as everything after the last colon of its base URL, so the
    // non-HTTP URLs below aim at the same listening socket.
    const std::string port = service.url("").substr(service.url("").rfind(':') + 1);
    // Each non-HTTP target gets a /to/<scheme> redirect, keyed by the text before its first colon.
    // This lets a redirect into file, ftp, gopher or dict be told apart from a direct request to
    // it.
    for (const std::string& scheme :
         {std::string("file:///etc/passwd"), "ftp://127.0.0.1:" + port + "/x",
          "gopher://127.0.0.1:" + port + "/_SET%20x", "dict://127.0.0.1:" + port + "/"})
        service.PutRedirect("/to/" + scheme.substr(0, scheme.find(':')), scheme);
    // One settings object serves every case; redirects must be enabled for the hop chain to be
    // followed at all.
    ServiceRequest follow;
    follow.followRedirects = true;
    follow.timeoutMs = 5000;
    struct Case {
        std::string url;
        bool ok;
    } cases[] = {
        {service.url("/hop/9"), true}, // ten redirects
        {service.url("/hop/10"), false},
        {service.url("/to/file"), false},
        {service.url("/to/ftp"), false},
        {service.url("/to/gopher"), false},
        {service.url("/to/dict"), false},
        {"file:///etc/passwd", false},
        {"ftp://127.0.0.1:" + port + "/x", false},
        {"HTTP" + service.url("/body").substr(4), true},
    };
    for (const auto& c : cases) {
        const ServiceReply reply = ServiceGet(c.url, follow);
        EXPECT_EQ(reply.ok(), c.ok) << c.url << " " << reply.error;
        EXPECT_EQ(reply.body, c.ok ? "the answer" : "") << c.url;
    }
    // A direct non-HTTP address is refused with this fixed error text.
    EXPECT_EQ(ServiceGet("gopher://127.0.0.1:" + port + "/_x", follow).error,
              "only http and https addresses are fetched");
}

TEST(ServiceGet, CapsTheBodyAndTheWholeTime) {
    test::TempAppDir dir;
    // Logging is switched on so the cap hit on /flood is written to logs.txt in the temporary app
    // dir. It is switched off again before the drip case.
    LogEnabled = true;
    FixtureService service;
    service.Put("/exact", kMegabyte);
    service.Put("/over", kMegabyte + "x");
    // /flood keeps sending 64 KiB chunks and /drip single bytes, at the given intervals; neither
    // route ends on its own.
    service.PutEndless("/flood", std::string(64 * 1024, 'f'), 1ms);
    service.PutEndless("/drip", "d", 20ms);
    ServiceRequest request;
    request.timeoutMs = 10000;
    EXPECT_TRUE(ServiceGet(service.url("/exact"), request).ok());
    // A body over the cap and an endless one fail the same way. Nothing counts as transferred, the
    // body is dropped rather than cut short, and the error names the 1048576-byte cap.
    for (const char* path : {"/over", "/flood"}) {
        const ServiceReply reply = ServiceGet(service.url(path), request);
        EXPECT_FALSE(reply.transferred) << path;
        EXPECT_TRUE(reply.body.empty()) << path;
        EXPECT_EQ(reply.error, "the answer is larger than 1048576 bytes") << path;
    }
    EXPECT_NE(test::ReadFileBytes(dir.file("logs.txt"))
                  .find("service answer over its limit of 1048576 bytes: " + service.url("/flood")),
              std::string::npos);
    LogEnabled = false;
    // A server that keeps sending, slowly: the time-out still ends it.
    request.timeoutMs = 300;
    // The 300 ms time-out bounds the whole exchange, not the gap between bytes: /drip sends a byte
    // every 20 ms, so a per-read time-out would never fire. The 5 s bound leaves room for a slow
    // machine.
    const auto start = std::chrono::steady_clock::now();
    const ServiceReply dripped = ServiceGet(service.url("/drip"), request);
    EXPECT_FALSE(dripped.transferred);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(ServiceGet, HttpsChecksTheCertificate) {
    FixtureService service(FixtureService::Tls::On);
    service.Put("/body", "private answer");
    ServiceRequest request;
    request.timeoutMs = 5000;
    // Without the fixture's CA the certificate is rejected, and the error text mentions the
    // certificate.
    const ServiceReply untrusted = ServiceGet(service.url("/body"), request);
    EXPECT_FALSE(untrusted.transferred);
    EXPECT_NE(untrusted.error.find("certificate"), std::string::npos) << untrusted.error;
    // The CA file is set only around the one request and cleared before the assertions, so a
    // failing EXPECT cannot leave it set for later tests.
    SetServiceCaFileForTesting(service.CaFile());
    const ServiceReply trusted = ServiceGet(service.url("/body"), request);
    SetServiceCaFileForTesting("");
    EXPECT_TRUE(trusted.ok()) << trusted.error;
    EXPECT_EQ(trusted.body, "private answer");
}

// Every request the service code makes, against a server that never stops sending and one that
// redirects to a local file: each ends, empty-handed, within its limits.
TEST(ServiceRequests, EachOneEndsAgainstAHostileServer) {
    test::TempAppDir dir;
    test::EnsureServiceApplication();
    FixtureService service;
    // Each hostile route exists both bare and with /check.txt appended, so a request that appends
    // check.txt to a candidate base also meets a hostile answer.
    for (const char* suffix : {"", "/check.txt"}) {
        service.PutEndless(std::string("/flood") + suffix, std::string(64 * 1024, 'f'), 1ms);
        service.PutEndless(std::string("/drip") + suffix, "d", 20ms);
        service.PutRedirect(std::string("/file") + suffix, "file:///etc/passwd");
    }
    // Parent for the asynchronous requests below; it lives until the end of the test, past every
    // request.
    QObject owner;

    // Returns empty when SelectServer passed over the hostile candidate in favour of /first/, and
    // "chosen" only if the hostile one was picked.
    auto probe = [&](const std::string& path) {
        // A candidate that does not answer "OK" in time falls through to the first.
        return SelectServer({service.url("/first/"), service.url(path + "/")}, {300, 300}) ==
                       service.url("/first/")
                   ? std::string()
                   : "chosen";
    };
    // Pumps the event loop until the completion callback runs. "none" stays if it never does, so a
    // hang shows both as a PumpUntil failure and as a value mismatch; a hostile answer must hand
    // over an empty stream.
    auto config = [&](const std::string& path) {
        std::atomic<bool> done{false};
        std::string got = "none";
        THttpCreate::Create(
            &owner, service.url(path),
            [&](const std::string& stream) {
                got = stream;
                done = true;
            },
            500);
        EXPECT_TRUE(test::PumpUntil([&] { return done.load(); }));
        return got;
    };
    // Waits up to 30 s for the fetch to finish, then pumps briefly so a completion queued just
    // before that point is delivered. got stays empty when no reply arrives.
    auto infoPage = [&](const std::string& path) {
        std::string got;
        bool replied = false;
        auto fetch = FetchInfoPage(&owner, service.url(path), [&](const std::string& body) {
            got = body;
            replied = true;
        });
        EXPECT_TRUE(fetch->WaitFinished(30s));
        test::PumpUntil([&] { return replied; }, 100ms);
        return got;
    };
    // stat starts at 100, a value the callback must replace; 2 is read as an installed package.
    // Whatever the outcome, nothing may be left at SavePath afterwards.
    auto package = [&](const std::string& path) {
        int stat = 100;
        DownloadJob job;
        job.strurl = service.url(path);
        job.SavePath = dir.file("update.zip");
        job.Signature = test::SignBytes("anything");
        job.MaxBytes = 512 * 1024;
        job.TimeoutMs = 500;
        TDownIdHttp::Create(&owner, nullptr, job,
                            [&](TDownIdHttp& t) { stat = static_cast<int>(t.iStat()); });
        EXPECT_TRUE(test::PumpUntil([&] { return stat != 100; }));
        EXPECT_FALSE(std::filesystem::exists(dir.file("update.zip")));
        return stat == 2 ? std::string("installed") : std::string();
    };
    const std::vector<std::pair<const char*, std::function<std::string(const std::string&)>>> kinds{
        {"probe", probe}, {"config", config}, {"info page", infoPage}, {"package", package}};
    // Every kind meets every hostile path and must both return empty and finish within 10 s.
    for (const auto& [kind, request] : kinds) {
        for (const char* path : {"/flood", "/file", "/drip"}) {
            if (std::string(kind) == "info page" && std::string(path) == "/drip")
                continue; // its time-out is a minute: the flood shows its bound
            const auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(request(path), "") << kind << " " << path;
            EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << kind << " " << path;
        }
    }
}

} // namespace
} // namespace kavo
