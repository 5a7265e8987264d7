/*
 * Writes a complete file in one call and reports any failure as a FileWriteError carrying the C
 * library's error text. A write or close failure also removes the partial file.
 */
#include "processing/ExportFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace kavo {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The caller evaluates errno as the argument, before std::remove runs and can change it.
[[noreturn]] void fail(const std::string& fileName, int error) {
    std::remove(fileName.c_str());
    throw FileWriteError(fileName, std::strerror(error));
}

} // namespace

FileWriteError::FileWriteError(const std::string& fileName, const std::string& reason)
    : KavoError("无法写入文件 " + fileName + (reason.empty() ? std::string() : " : " + reason)),
      reason_(reason) {}

void WriteWholeFile(const std::string& fileName, const std::string& bytes) {
    // FileCloser closes the file on an early exit. The final close takes the pointer back with
    // release(), so the file is closed exactly once and that close is checked.
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(fileName.c_str(), "wb"));
    if (!file)
        throw FileWriteError(fileName, std::strerror(errno));
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size() ||
        std::fflush(file.get()) != 0)
        fail(fileName, errno);
    // fclose reports what the buffered writes could not (a full disk on a network share, say).
    if (std::fclose(file.release()) != 0)
        fail(fileName, errno);
}

} // namespace kavo
