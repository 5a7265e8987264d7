// The staged install of an archive into a scratch folder: whatever the archive says, nothing may appear
// outside the target folder, the staging folder is always gone afterwards, a failed install leaves the
// folder exactly as it was, and installed files carry only the two modes an install gives.
#include "service/ArchiveInstall.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

// One scratch folder per fuzzing process (scripts/fuzz.sh points TMPDIR at a folder it clears):
// <scratch>/archive.zip and the target <scratch>/a/b/c/out/, deep enough that a climb out of the target still
// lands where it is seen.
const fs::path& scratch() {
    static const fs::path folder = [] {
        fs::path p = fs::temp_directory_path() / ("kavo-fuzz-unpack-" + std::to_string(::getpid()));
        fs::remove_all(p);
        fs::create_directories(p);
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(scratch(), ec);
        });
        return p;
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path archive = scratch() / "archive.zip";
    const fs::path out = scratch() / "a" / "b" / "c" / "out";
    std::error_code ec;
    fs::remove_all(out, ec);
    fs::create_directories(out, ec);
    // An old install to be replaced or kept whole.
    {
        std::ofstream old(out / "kavo", std::ios::binary | std::ios::trunc);
        old << "old client";
    }
    fs::permissions(out / "kavo", static_cast<fs::perms>(0644), ec);
    {
        std::ofstream file(archive, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::string error;
    kavo::InstallLimits limits;
    limits.maxEntryBytes = 1 << 20;
    limits.maxTotalBytes = 4 << 20;
    const bool installed =
        kavo::InstallArchive(archive.string(), out.string(), {"kavo", "update"}, &error, limits);
    if (!installed) {
        std::ifstream old(out / "kavo", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
        size_t count = 0;
        for (auto it = fs::recursive_directory_iterator(out, ec); it != fs::recursive_directory_iterator();
             ++it)
            ++count;
        if (bytes != "old client" || count != 1) {
            std::fprintf(stderr, "a failed install changed the folder: %s\n", error.c_str());
            std::abort();
        }
    }
    // Only the archive, the folders leading to the target and the target's own contents may exist.
    for (const auto& entry : fs::recursive_directory_iterator(scratch(), ec)) {
        const fs::path relative = entry.path().lexically_relative(scratch());
        const std::string text = relative.generic_string();
        const bool allowed = text == "archive.zip" || text == "a" || text == "a/b" || text == "a/b/c" ||
                             text.rfind("a/b/c/out", 0) == 0;
        if (!allowed) {
            std::fprintf(stderr, "unpacking wrote outside its folder: %s\n", entry.path().c_str());
            std::abort();
        }
    }
    for (const auto& entry : fs::recursive_directory_iterator(out, ec)) {
        if (entry.is_symlink()) {
            std::fprintf(stderr, "unpacking made a symbolic link: %s\n", entry.path().c_str());
            std::abort();
        }
        const fs::perms mode = entry.symlink_status(ec).permissions() & fs::perms::mask;
        if (entry.is_regular_file(ec) && mode != static_cast<fs::perms>(0644) &&
            mode != static_cast<fs::perms>(0755)) {
            std::fprintf(stderr, "unpacking gave %s the mode %o\n", entry.path().c_str(),
                         static_cast<unsigned>(mode));
            std::abort();
        }
    }
    return 0;
}
