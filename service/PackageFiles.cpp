/*
 * Streams files in 64 KiB chunks into a CRC-32 or SHA-256 accumulator, and computes rounded
 * progress percentages. readChunks feeds each chunk to the given accumulator and reports whether
 * reading stopped at the end of the file.
 */
#include "service/PackageFiles.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <fstream>
#include <memory>
#include <vector>

namespace kavo {
namespace {

struct DigestFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

template <typename Consume> bool readChunks(const std::string& path, Consume consume) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::vector<char> buffer(1 << 16);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        if (in.gcount() > 0)
            consume(buffer.data(), static_cast<size_t>(in.gcount()));
    }
    // eof is set only when the last read ran out of data, so a read error partway through yields
    // false. The final short chunk is still consumed, because gcount counts it.
    return in.eof();
}

} // namespace

std::uint32_t FileCrc32(const std::string& path) {
    uLong crc = crc32(0L, Z_NULL, 0);
    const bool read = readChunks(path, [&](const char* data, size_t size) {
        crc = crc32(crc, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(size));
    });
    return read ? static_cast<std::uint32_t>(crc) : 0;
}

std::string FileSha256(const std::string& path) {
    std::unique_ptr<EVP_MD_CTX, DigestFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return {};
    if (!readChunks(path,
                    [&](const char* data, size_t size) { EVP_DigestUpdate(context.get(), data, size); }))
        return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        return {};
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0xF];
    }
    return text;
}

int ProgressPercent(std::int64_t done, std::int64_t total) {
    if (total <= 0)
        return 0;
    // In integers: a double would turn some exact halves into near-halves.
    const std::int64_t scaled = done * 100;
    std::int64_t quotient = scaled / total;
    const std::int64_t twiceRest = (scaled % total) * 2;
    // Halves round to even: 1 of 8 is 12.5 and gives 12, 3 of 8 is 37.5 and gives 38. For 2 of 3,
    // twice the rest is 4 > 3, which gives 67.
    if (twiceRest > total || (twiceRest == total && quotient % 2 != 0))
        ++quotient;
    return static_cast<int>(quotient);
}

} // namespace kavo
