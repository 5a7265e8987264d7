#pragma once

#include <cstdint>
#include <string>

namespace kavo {

// Standard reflected CRC-32 (zlib's) of a file; 0 when it cannot be read.
std::uint32_t FileCrc32(const std::string& path);
// Lower-case hexadecimal SHA-256 of a file; empty when it cannot be read.
std::string FileSha256(const std::string& path);

// Whole percent of `done` out of `total` (total > 0), halves rounded to the even neighbour.
int ProgressPercent(std::int64_t done, std::int64_t total);

} // namespace kavo
