/*
 * Runs an httplib server on loopback at a random port that serves canned replies keyed by exact
 * request path, counts every path asked for, and answers 404 to the rest. Put, PutRedirect and
 * PutEndless fill the reply map under one mutex. The handler copies a reply out under that mutex,
 * waits out its delay on a condition variable that the destructor signals, then sends either a
 * fixed body or an endless chunked stream. With TLS, a self-signed P-256 certificate is made at
 * construction and written to a temporary PEM file, which Impl removes when destroyed. The zip and
 * signing helpers each work through a temporary file that they delete again.
 */
#include "FixtureService.h"

#include "TempAppDir.h"

#include "service/PackageSignature.h"

#include <httplib.h>
#include <minizip/zip.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace kavo::test {

// A registered answer; for an endless reply, delay is both the wait before the headers and the
// pause between chunks.
struct Reply {
    int status = 200;
    std::string body;
    std::string location;
    std::chrono::milliseconds delay{0};
    bool endless = false;
};

namespace {

// Deleters so unique_ptr frees OpenSSL objects with their own free functions.
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};

// A certificate for 127.0.0.1, signed by itself, good for a day.
std::pair<std::unique_ptr<EVP_PKEY, KeyFree>, std::unique_ptr<X509, CertFree>> makeCertificate() {
    std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_EC_gen("P-256"));
    std::unique_ptr<X509, CertFree> cert(X509_new());
    if (!key || !cert)
        throw std::runtime_error("cannot make a test certificate");
    // Version 2 is the zero-based encoding of X.509 v3, which the extensions below need.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // Valid from an hour back, so a small clock difference cannot make it not yet valid.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                               -1, -1, 0);
    // Issuer equals subject, and the context below names the certificate as its own issuer, which
    // makes it self-signed.
    X509_set_issuer_name(cert.get(), name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, cert.get(), cert.get(), nullptr, nullptr, 0);
    for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                                     std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
        X509_add_ext(cert.get(), extension, -1);
        X509_EXTENSION_free(extension);
    }
    // X509_sign returns 0 on failure.
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0)
        throw std::runtime_error("cannot sign a test certificate");
    return {std::move(key), std::move(cert)};
}

} // namespace

struct FixtureService::Impl {
    std::string caFile; // first: create() fills it in
    std::unique_ptr<httplib::Server> owned;
    // A reference into owned, so it must be declared after owned to be bound to a constructed
    // server.
    httplib::Server& server;
    bool tls = false;
    std::thread thread;
    int port = 0;
    // Guards replies, counts and stopping, and is the lock the condition variable waits with.
    mutable std::mutex mutex;
    // Notified by the destructor so delays and endless pauses end early.
    std::condition_variable stopped;
    bool stopping = false;
    std::map<std::string, Reply> replies;
    // Keyed by path and raised for every request, including those answered 404.
    std::map<std::string, size_t> counts;

    void handle(const httplib::Request& req, httplib::Response& res) {
        Reply reply;
        {
            std::unique_lock lock(mutex);
            // Counted before the lookup, so requests for unregistered paths show up in Count()
            // too.
            ++counts[req.path];
            auto found = replies.find(req.path);
            if (found == replies.end()) {
                res.status = 404;
                res.set_content("<html><body>404 Not Found</body></html>", "text/html");
                return;
            }
            // Copied so the lock can be dropped before writing; a concurrent Put may replace the
            // map entry.
            reply = found->second;
            // The wait releases the lock, so other requests and Puts go on; a delay of 200 ms ends
            // after 200 ms or as soon as the destructor sets stopping.
            if (reply.delay.count() > 0)
                stopped.wait_for(lock, reply.delay, [&] { return stopping; });
        }
        res.status = reply.status;
        if (!reply.location.empty())
            res.set_header("Location", reply.location);
        if (reply.endless) {
            // The provider captures its own copies of chunk and pause; it stops by returning false
            // when a write fails because the client has gone or when stopping is set. A zero pause
            // writes chunks back to back.
            res.set_chunked_content_provider(
                "application/octet-stream",
                [this, chunk = reply.body, pause = reply.delay](size_t, httplib::DataSink& sink) {
                    for (;;) {
                        if (!sink.write(chunk.data(), chunk.size()))
                            return false;
                        std::unique_lock lock(mutex);
                        if (stopped.wait_for(lock, pause, [&] { return stopping; }))
                            return false;
                    }
                });
            return;
        }
        res.set_content(reply.body, "application/octet-stream");
    }

    explicit Impl(bool useTls) : owned(create(useTls, caFile)), server(*owned), tls(useTls) {}
    // Without TLS caFile stays empty, so nothing is removed.
    ~Impl() {
        if (!caFile.empty())
            std::filesystem::remove(caFile);
    }

    static std::unique_ptr<httplib::Server> create(bool useTls, std::string& caFile) {
        if (!useTls)
            return std::make_unique<httplib::Server>();
        auto [key, cert] = makeCertificate();
        caFile = (std::filesystem::temp_directory_path() / "kavo-ca-XXXXXX").string();
        // mkstemp writes the chosen name over the XXXXXX in caFile's buffer, so caFile ends up
        // naming the real file.
        const int fd = mkstemp(caFile.data());
        if (fd < 0)
            throw std::runtime_error("cannot create a temporary file");
        FILE* out = fdopen(fd, "wb");
        PEM_write_X509(out, cert.get());
        // Closing the FILE also closes fd.
        fclose(out);
        // The server takes its own references to both.
        return std::make_unique<httplib::SSLServer>(cert.get(), key.get());
    }
};

FixtureService::FixtureService(Tls tls) : impl_(std::make_unique<Impl>(tls == Tls::On)) {
    // Eight workers let several delayed or endless replies be in flight without blocking other
    // requests.
    impl_->server.new_task_queue = [] { return new httplib::ThreadPool(8); };
    impl_->server.set_tcp_nodelay(true);
    impl_->server.Get(
        ".*", [this](const httplib::Request& req, httplib::Response& res) { impl_->handle(req, res); });
    // Picks a free port; a value of zero or below means binding failed.
    impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
    if (impl_->port <= 0)
        throw std::runtime_error("the fixture service cannot listen on 127.0.0.1");
    impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
    // The constructor returns only once the server reports it is running.
    while (!impl_->server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FixtureService::~FixtureService() {
    {
        std::lock_guard lock(impl_->mutex);
        // Set before stop(), so handlers waiting out a delay or streaming an endless body end and
        // the join is not held up by them.
        impl_->stopping = true;
    }
    impl_->stopped.notify_all();
    impl_->server.stop();
    if (impl_->thread.joinable())
        impl_->thread.join();
}

std::string FixtureService::base(const std::string& candidate) const {
    return url("/" + candidate + "/");
}

std::string FixtureService::url(const std::string& path) const {
    return std::string(impl_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(impl_->port) + path;
}

const std::string& FixtureService::CaFile() const {
    return impl_->caFile;
}

std::string FixtureService::ClosedBase() {
    // Port 1 on loopback: nothing of ours listens there, and connecting is refused at once.
    return "http://127.0.0.1:1/";
}

void FixtureService::Put(const std::string& path, std::string body, int status,
                         std::chrono::milliseconds delay) {
    std::lock_guard lock(impl_->mutex);
    // Replaces any earlier reply at the same path; the empty location sends no Location header.
    impl_->replies[path] = Reply{status, std::move(body), {}, delay};
}

void FixtureService::PutRedirect(const std::string& path, const std::string& location) {
    std::lock_guard lock(impl_->mutex);
    // A 302 with an empty body and no delay.
    impl_->replies[path] = Reply{302, "", location, {}};
}

void FixtureService::PutEndless(const std::string& path, std::string chunk,
                                std::chrono::milliseconds interval) {
    std::lock_guard lock(impl_->mutex);
    // The interval is stored as the delay, so the first chunk also comes only after one interval.
    impl_->replies[path] = Reply{200, std::move(chunk), {}, interval, true};
}

void FixtureService::PutCheck(const std::string& candidate, const std::string& body,
                              std::chrono::milliseconds delay) {
    // Candidate "a" gives "/a/check.txt".
    Put("/" + candidate + "/check.txt", body, 200, delay);
}

void FixtureService::PutConfig(const std::string& candidate, const std::string& enciphered) {
    Put("/" + candidate + "/soft/wovt/config.txt", enciphered);
}

size_t FixtureService::Count(const std::string& path) const {
    std::lock_guard lock(impl_->mutex);
    auto found = impl_->counts.find(path);
    // Exact path match; a path never asked for gives 0.
    return found == impl_->counts.end() ? 0 : found->second;
}

std::string MakeZip(const std::vector<std::pair<std::string, std::string>>& entries,
                    const std::vector<std::string>& executables) {
    std::vector<ZipEntry> list;
    for (const auto& [name, bytes] : entries) {
        const bool executable = std::find(executables.begin(), executables.end(), name) != executables.end();
        // 0100755 is a regular file with rwxr-xr-x, 0100644 one with rw-r--r--; this overload
        // always records Unix modes.
        list.push_back({name, bytes, executable ? 0100755u : 0100644u});
    }
    return MakeZip(list, true);
}

std::string MakeZip(const std::vector<ZipEntry>& entries, bool unixModes) {
    // Not a TempAppDir: that would move the program folder of the test that asks.
    std::string path = (std::filesystem::temp_directory_path() / "kavo-zip-XXXXXX").string();
    const int fd = mkstemp(path.data());
    if (fd < 0)
        throw std::runtime_error("cannot create a temporary file");
    // Only the name is needed: minizip opens the file itself.
    close(fd);
    zipFile zip = zipOpen64(path.c_str(), 0);
    if (!zip)
        throw std::runtime_error("cannot create a zip archive");
    for (const auto& entry : entries) {
        zip_fileinfo info{};
        // The Unix mode goes in the high 16 bits of the external attributes; 0100644 becomes
        // 0100644 << 16.
        info.external_fa = unixModes ? static_cast<uLong>(entry.mode) << 16 : 0;
        // Version made by: Unix (3) in the high byte, so readers take the mode from external_fa;
        // MS-DOS (0) records none.
        zipOpenNewFileInZip4_64(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                6, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                unixModes ? 3 << 8 : 0, 0, 0);
        zipWriteInFileInZip(zip, entry.bytes.data(), static_cast<unsigned>(entry.bytes.size()));
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
    // Read back only after zipClose, which writes the central directory.
    std::string bytes = ReadFileBytes(path);
    std::filesystem::remove(path);
    return bytes;
}

std::string SignBytes(const std::string& bytes, const std::string& privatePem) {
    // SignPackage signs a file by path, so the bytes go through a temporary file.
    std::string path = (std::filesystem::temp_directory_path() / "kavo-signed-XXXXXX").string();
    const int fd = mkstemp(path.data());
    if (fd < 0)
        throw std::runtime_error("cannot create a temporary file");
    close(fd);
    WriteFileBytes(path, bytes);
    std::string why;
    const auto signature = SignPackage(privatePem.empty() ? KAVO_TEST_PRIVATE_KEY : privatePem, path, &why);
    // Removed before the result is checked, so the file is gone on failure too.
    std::filesystem::remove(path);
    if (!signature)
        throw std::runtime_error("cannot sign: " + why);
    return *signature;
}

} // namespace kavo::test
