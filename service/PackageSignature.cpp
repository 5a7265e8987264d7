/*
 * Checks and makes Ed25519 signatures over whole package files, with base64 helpers for keys and
 * signatures. Verification decodes a raw public key and a signature from base64, then checks the
 * memory-mapped file in a single call. The vendor side generates a PEM key pair, signs a file with
 * the PEM private key, or extracts the raw public key from a PEM file. Each public function
 * reports its first failure through the optional why text, by way of fail.
 */
#include "service/PackageSignature.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavo {
namespace {

// The sizes in bytes of a raw Ed25519 public key and of an Ed25519 signature.
constexpr size_t kKeyBytes = 32;
constexpr size_t kSignatureBytes = 64;

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct KeyContextFree {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
struct FileClose {
    void operator()(FILE* file) const { std::fclose(file); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

// Always returns false, so callers can write return fail(...) as their failure result.
bool fail(std::string* why, const std::string& text) {
    if (why)
        *why = text;
    return false;
}

// The file's bytes, mapped rather than read: Ed25519 signs the whole message in one piece.
class MappedFile {
public:
    explicit MappedFile(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        // Only regular files are mapped; a directory or a device leaves ok() false.
        struct stat info {};
        if (fd_ < 0 || ::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode))
            return;
        size_ = static_cast<size_t>(info.st_size);
        // A mapping of length zero cannot be made, so an empty file is accepted without one.
        if (size_ == 0) {
            ok_ = true;
            return;
        }
        void* data = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
        if (data == MAP_FAILED)
            return;
        data_ = static_cast<const unsigned char*>(data);
        ok_ = true;
    }
    ~MappedFile() {
        if (data_)
            ::munmap(const_cast<unsigned char*>(data_), size_);
        if (fd_ >= 0)
            ::close(fd_);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    bool ok() const { return ok_; }
    // For an empty file, OpenSSL still receives a non-null pointer, to a static empty string,
    // together with size 0.
    const unsigned char* data() const { return data_ ? data_ : reinterpret_cast<const unsigned char*>(""); }
    size_t size() const { return size_; }

private:
    int fd_ = -1;
    const unsigned char* data_ = nullptr;
    size_t size_ = 0;
    bool ok_ = false;
};

Key readPem(const std::string& path, bool privateKey, std::string* why) {
    std::unique_ptr<FILE, FileClose> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        fail(why, "cannot read " + path);
        return nullptr;
    }
    Key key(privateKey ? PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr)
                       : PEM_read_PUBKEY(file.get(), nullptr, nullptr, nullptr));
    // Any failure to read a public key, not only a private key file, leads to the second attempt
    // from the start of the file.
    if (!key && !privateKey) {
        // A private key file also gives its public key.
        std::rewind(file.get());
        key.reset(PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr));
    }
    // A key of any other type is rejected even when the PEM read succeeded.
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) {
        fail(why, path + " holds no Ed25519 key");
        return nullptr;
    }
    return key;
}

std::optional<std::string> rawPublicKey(EVP_PKEY* key) {
    unsigned char raw[kKeyBytes];
    size_t length = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(key, raw, &length) != 1 || length != kKeyBytes)
        return std::nullopt;
    return Base64Encode(std::string(reinterpret_cast<const char*>(raw), length));
}

} // namespace

std::string Base64Encode(const std::string& bytes) {
    // EVP_EncodeBlock writes four characters for every started three bytes, plus a terminating
    // NUL, hence the extra byte. For example, 32 key bytes need 44 characters and 45 bytes of
    // room.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    text.resize(static_cast<size_t>(length));
    return text;
}

std::optional<std::string> Base64Decode(const std::string& text) {
    if (text.empty() || text.size() % 4 != 0)
        return std::nullopt;
    size_t padding = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '+' || c == '/';
        // "=" is accepted only in the last two places, and in the second-to-last place only when
        // the last one is "=" as well. Once padding has started, any later non-padding character
        // fails.
        if (c == '=' && i + 2 >= text.size() && (i + 1 == text.size() || text[i + 1] == '='))
            ++padding;
        else if (!letter || padding > 0)
            return std::nullopt;
    }
    std::string bytes(text.size() / 4 * 3, '\0');
    const int length =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    // EVP_DecodeBlock yields 3 bytes for every 4 characters, with padding decoded as zero bytes,
    // so those bytes are cut off. For example, 44 characters ending in one "=" give 33 − 1 = 32
    // bytes.
    if (length < 0 || static_cast<size_t>(length) < padding)
        return std::nullopt;
    bytes.resize(static_cast<size_t>(length) - padding);
    return bytes;
}

bool VerifyPackageSignature(const std::string& path, const std::string& signatureBase64,
                            const std::string& publicKeyBase64, std::string* why) {
    if (signatureBase64.empty())
        return fail(why, "the package carries no signature");
    // The cheap checks run first: a missing signature, then the shape of the key and of the
    // signature, all before any file is opened.
    const auto rawKey = Base64Decode(publicKeyBase64);
    if (!rawKey || rawKey->size() != kKeyBytes)
        return fail(why, "this build holds no package key");
    const auto signature = Base64Decode(signatureBase64);
    if (!signature || signature->size() != kSignatureBytes)
        return fail(why, "the signature is not an Ed25519 signature in base64");
    Key key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                        reinterpret_cast<const unsigned char*>(rawKey->data()), kKeyBytes));
    std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
    // Ed25519 takes no separate digest, so the digest type is null and the whole message goes to
    // one EVP_DigestVerify call.
    if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return fail(why, "cannot set up the signature check");
    const MappedFile file(path);
    if (!file.ok())
        return fail(why, "cannot read " + path);
    const int verdict =
        EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature->data()),
                         signature->size(), file.data(), file.size());
    // A verdict of 1 is a match; 0 or a negative error both end in the same mismatch reason.
    return verdict == 1 || fail(why, "the signature does not match the package");
}

std::optional<std::string> GeneratePackageKeyPair(const std::string& privatePem, const std::string& publicPem,
                                                  std::string* why) {
    std::unique_ptr<EVP_PKEY_CTX, KeyContextFree> context(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
    EVP_PKEY* made = nullptr;
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1 || EVP_PKEY_keygen(context.get(), &made) != 1) {
        fail(why, "cannot make an Ed25519 key");
        return std::nullopt;
    }
    Key key(made);
    // Never over an existing key: a lost private key cannot sign another update for the copies out there.
    const int fd = ::open(privatePem.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        fail(why, "cannot create " + privatePem + " (it must not exist yet)");
        return std::nullopt;
    }
    // On success the FILE owns fd and closes it along with the stream; only when fdopen fails must
    // the descriptor be closed by hand.
    std::unique_ptr<FILE, FileClose> privateFile(::fdopen(fd, "wb"));
    if (!privateFile) {
        ::close(fd);
        fail(why, "cannot write " + privatePem);
        return std::nullopt;
    }
    const bool privateWritten =
        PEM_write_PrivateKey(privateFile.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1 &&
        std::fflush(privateFile.get()) == 0;
    privateFile.reset();
    // Unlike the private file, the public file is opened with plain "wb", so an existing one is
    // overwritten.
    std::unique_ptr<FILE, FileClose> publicFile(std::fopen(publicPem.c_str(), "wb"));
    const bool publicWritten = publicFile && PEM_write_PUBKEY(publicFile.get(), key.get()) == 1 &&
                               std::fflush(publicFile.get()) == 0;
    if (!privateWritten || !publicWritten) {
        fail(why, "cannot write the key files");
        return std::nullopt;
    }
    return rawPublicKey(key.get());
}

std::optional<std::string> SignPackage(const std::string& privatePem, const std::string& path,
                                       std::string* why) {
    Key key = readPem(privatePem, true, why);
    if (!key)
        return std::nullopt;
    const MappedFile file(path);
    if (!file.ok()) {
        fail(why, "cannot read " + path);
        return std::nullopt;
    }
    std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
    unsigned char signature[kSignatureBytes];
    size_t length = sizeof signature;
    // length starts at the buffer size and comes back as the number of bytes written, which is 64
    // for Ed25519.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), signature, &length, file.data(), file.size()) != 1) {
        fail(why, "cannot sign " + path);
        return std::nullopt;
    }
    return Base64Encode(std::string(reinterpret_cast<const char*>(signature), length));
}

std::optional<std::string> PackagePublicKey(const std::string& pem, std::string* why) {
    Key key = readPem(pem, false, why);
    if (!key)
        return std::nullopt;
    // A nullopt here still comes with a reason; a readPem failure above has already set its own.
    auto raw = rawPublicKey(key.get());
    if (!raw)
        fail(why, "cannot read the public key of " + pem);
    return raw;
}

} // namespace kavo
