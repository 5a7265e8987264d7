#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kavo::test {

// A service server of our own on 127.0.0.1 (random port). Several "candidates" share it, each under
// its own path prefix: base("a") is "http://127.0.0.1:PORT/a/". Anything not put in answers 404.
// With Tls::On it speaks https with a certificate for 127.0.0.1 made when it starts; CaFile() is that
// certificate as PEM, for a client that is to trust it.
class FixtureService {
public:
    enum class Tls { Off, On };
    explicit FixtureService(Tls tls = Tls::Off);
    ~FixtureService();
    FixtureService(const FixtureService&) = delete;
    FixtureService& operator=(const FixtureService&) = delete;

    std::string base(const std::string& candidate) const;
    // The address of a path on this server ("/x" gives "http://127.0.0.1:PORT/x").
    std::string url(const std::string& path) const;
    const std::string& CaFile() const;
    // A base address where nothing listens.
    static std::string ClosedBase();

    // Serves `body` at `path` (no query), after `delay` (a stopping fixture cuts the wait short).
    void Put(const std::string& path, std::string body, int status = 200,
             std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    void PutRedirect(const std::string& path, const std::string& location);
    // A body without end and without a length: `chunk` every `interval`, until the client goes away.
    void PutEndless(const std::string& path, std::string chunk, std::chrono::milliseconds interval);
    // check.txt of a candidate: "OK" for a good one.
    void PutCheck(const std::string& candidate, const std::string& body,
                  std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    // The enciphered document at candidate + "soft/wovt/config.txt".
    void PutConfig(const std::string& candidate, const std::string& enciphered);

    size_t Count(const std::string& path) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// One archive entry. Mode: the Unix mode (type and permission bits) the archive records; with
// unixModes off the archive records none, as one made on Windows.
struct ZipEntry {
    std::string name;
    std::string bytes;
    unsigned mode = 0100644;
};
std::string MakeZip(const std::vector<ZipEntry>& entries, bool unixModes);

// A zip archive (deflated entries, Unix mode 0755 for names in `executables`) as bytes.
std::string MakeZip(const std::vector<std::pair<std::string, std::string>>& entries,
                    const std::vector<std::string>& executables = {});

// The base64 Ed25519 signature of `bytes` under the tests' own package key (the key the test programs
// carry built in), or under the PEM private key at `privatePem`.
std::string SignBytes(const std::string& bytes, const std::string& privatePem = {});

} // namespace kavo::test
