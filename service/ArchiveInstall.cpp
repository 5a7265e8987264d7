/*
 * Installs a zip archive into a folder in three passes. First each entry is read and checked: a
 * safe relative name, no link, no file named twice, and the entry count. Then the files are
 * extracted into a staging folder on the same file system, within the size limits. Only then does
 * Swap rename each staged file over its target, keeping the old file aside; Swap undoes its
 * renames unless committed, and StagingRemover deletes the staging folder on every return.
 */
#include "service/ArchiveInstall.h"

#include <unzip.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kavo {
namespace {

// safeEntryName refuses an entry whose first component starts with this prefix, so no entry can
// land on a staging folder made inside the program folder.
constexpr const char* kStagingMark = ".kavo-staging";
// Upper byte of the zip "version made by" field that marks Unix attributes.
constexpr unsigned kUnixHost = 3;

struct UnzipClose {
    void operator()(void* file) const { unzClose(file); }
};
// Closes the descriptor on every return path of extractCurrent, including the early limit returns.
class UniqueFd {
public:
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Stores the message only when the caller asked for one and returns false, so callers can write
// return fail(...).
bool fail(std::string* error, const std::string& text) {
    if (error)
        *error = text;
    return false;
}

struct Entry {
    fs::path relative;
    bool directory = false;
    bool executable = false;
};

// Lexically inside the folder: no absolute name, no drive, no climb out. Backslashes count as separators.
bool safeEntryName(std::string name, fs::path& relative) {
    // Example: "..\\x" becomes "../x", stays "../x" after normalization and is refused by its
    // first component; "a/../b" normalizes to "b" and is accepted.
    for (char& c : name)
        if (c == '\\')
            c = '/';
    // A leading slash, or a second character ':' as in "C:/x", is refused before normalization.
    if (name.empty() || name.front() == '/' || (name.size() > 1 && name[1] == ':'))
        return false;
    relative = fs::path(name).lexically_normal();
    if (relative.empty() || relative.is_absolute() || relative == ".")
        return false;
    const std::string first = relative.begin()->string();
    return first != ".." && first != "/" && first.rfind(kStagingMark, 0) == std::string::npos;
}

bool readEntry(unzFile zip, const std::vector<std::string>& executables, Entry& entry, std::string* error) {
    unz_file_info64 info{};
    // One byte less than the buffer is offered, so the name stays NUL-terminated.
    std::vector<char> name(1024, '\0');
    if (unzGetCurrentFileInfo64(zip, &info, name.data(), name.size() - 1, nullptr, 0, nullptr, 0) != UNZ_OK)
        return fail(error, "unreadable archive entry");
    const std::string text(name.data());
    if (!safeEntryName(text, entry.relative))
        return fail(error, "entry outside the target folder: " + text);
    // Mode bits are trusted only when the archive was made on Unix; there the upper 16 bits of the
    // external attributes carry them.
    const bool unixModes = (info.version >> 8) == kUnixHost;
    const unsigned long mode = info.external_fa >> 16;
    if (unixModes && S_ISLNK(mode))
        return fail(error, "link entry: " + text);
    // text is non-empty because safeEntryName refuses an empty name, so back() is valid.
    entry.directory = text.back() == '/' || text.back() == '\\' || (unixModes && S_ISDIR(mode));
    const std::string plain = entry.relative.string();
    // A name in executables is matched against the whole normalized relative path, so it only
    // marks an entry with exactly that path.
    entry.executable = (unixModes && (mode & 0111) != 0) ||
                       std::find(executables.begin(), executables.end(), plain) != executables.end();
    return true;
}

// The staging folder: beside `folder` when the file system there allows renames into it, else a hidden
// folder inside it (whose name no entry may take).
std::string makeStaging(const fs::path& folder, std::string* error) {
    struct stat target {};
    // The target must already be a folder; its device number decides below which staging folder
    // can be used.
    if (::stat(folder.c_str(), &target) != 0 || !S_ISDIR(target.st_mode)) {
        fail(error, "no program folder " + folder.string());
        return {};
    }
    // For a folder named kavo this is .kavo.kavo-staging-XXXXXX in its parent, with mkdtemp
    // replacing the X's.
    const fs::path beside =
        folder.parent_path() / ("." + folder.filename().string() + kStagingMark + "-XXXXXX");
    const fs::path inside = folder / (std::string(kStagingMark) + "-XXXXXX");
    for (const fs::path& pattern : {beside, inside}) {
        std::string made = pattern.string();
        if (!::mkdtemp(made.data()))
            continue;
        struct stat staged {};
        // rename cannot cross file systems, so a staging folder on another device is removed and
        // the next pattern is tried.
        if (::stat(made.c_str(), &staged) == 0 && staged.st_dev == target.st_dev)
            return made;
        std::error_code ec;
        fs::remove_all(made, ec);
    }
    fail(error, "cannot make a staging folder for " + folder.string());
    return {};
}

bool extractCurrent(unzFile zip, const fs::path& staged, bool executable, const InstallLimits& limits,
                    std::int64_t& total, std::string* error) {
    std::error_code ec;
    // Earlier entries may already have made these parents; a failure here shows up when open
    // fails.
    fs::create_directories(staged.parent_path(), ec);
    if (unzOpenCurrentFile(zip) != UNZ_OK)
        return fail(error, "cannot open entry " + staged.filename().string());
    // O_EXCL makes a second entry with the same staged path fail instead of overwriting the first;
    // O_NOFOLLOW refuses a link at that name; the file stays 0600 until it is complete.
    const UniqueFd fd(::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
        unzCloseCurrentFile(zip);
        return fail(error, "cannot stage " + staged.string() + " (the name appears twice?)");
    }
    // Reads 64 KiB at a time; total is shared by all entries of one install, so the archive limit
    // counts every byte already extracted.
    std::vector<char> buffer(1 << 16);
    std::int64_t size = 0;
    int got = 0;
    bool written = true;
    while (written &&
           (got = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0) {
        size += got;
        total += got;
        // The limits are checked before the chunk is written, so no file grows past them; the
        // partial file stays for StagingRemover.
        if (size > limits.maxEntryBytes || total > limits.maxTotalBytes) {
            unzCloseCurrentFile(zip);
            return fail(error, size > limits.maxEntryBytes
                                   ? "entry larger than allowed: " + staged.filename().string()
                                   : "archive larger than allowed");
        }
        written = ::write(fd.get(), buffer.data(), static_cast<size_t>(got)) == got;
    }
    // Closing also checks the entry's CRC.
    const bool whole = unzCloseCurrentFile(zip) == UNZ_OK && got == 0 && written;
    if (!whole)
        return fail(error, "corrupt entry " + staged.filename().string());
    // Only these two modes: never the archive's other bits.
    if (::fchmod(fd.get(), executable ? 0755 : 0644) != 0)
        return fail(error, "cannot set the mode of " + staged.string());
    return true;
}

enum class Kind { Missing, Directory, Link, Other };
// lstat reports a link as Link instead of following it; any stat failure counts as Missing.
Kind kindOf(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return Kind::Missing;
    if (S_ISLNK(info.st_mode))
        return Kind::Link;
    return S_ISDIR(info.st_mode) ? Kind::Directory : Kind::Other;
}

// The moves into the program folder, undone in reverse unless committed.
class Swap {
public:
    explicit Swap(fs::path folder) : folder_(std::move(folder)) {}
    ~Swap() {
        if (!committed_)
            rollBack();
    }

    // Walks the path one component at a time from the program folder. Existing folders are reused,
    // and a link or non-folder refuses the install. Missing folders are made 0755 and remembered
    // for rollBack. An empty path, the parent of a top-level file, does nothing.
    bool makeFolders(const fs::path& relative, std::string* error) {
        fs::path at = folder_;
        for (const auto& part : relative) {
            at /= part;
            const Kind kind = kindOf(at);
            if (kind == Kind::Link)
                return fail(error, "a link in the program folder: " + at.string());
            if (kind == Kind::Other)
                return fail(error, "not a folder: " + at.string());
            if (kind == Kind::Missing) {
                if (::mkdir(at.c_str(), 0755) != 0)
                    return fail(error, "cannot create " + at.string());
                createdFolders_.push_back(at);
            }
        }
        return true;
    }

    bool place(const fs::path& staged, const fs::path& relative, std::string* error) {
        if (!makeFolders(relative.parent_path(), error))
            return false;
        const fs::path target = folder_ / relative;
        // backup stays empty when nothing stood at the target; rollBack then deletes the new file
        // instead of restoring an old one.
        Moved moved{target, {}};
        const Kind kind = kindOf(target);
        if (kind == Kind::Directory)
            return fail(error, "a folder stands where a file goes: " + target.string());
        if (kind != Kind::Missing) {
            // The old file, or a link as the link itself: rename never follows it.
            moved.backup =
                target.parent_path() / ("." + target.filename().string() + ".kavo-old-" +
                                        std::to_string(::getpid()) + "-" + std::to_string(++count_));
            // The backup sits in the same folder, so this rename stays on one file system; count_
            // keeps backup names apart within one install.
            if (::rename(target.c_str(), moved.backup.c_str()) != 0)
                return fail(error, "cannot move aside " + target.string() + ": " + std::strerror(errno));
        }
        // If the new file cannot go in, the old one is renamed back at once and the move is not
        // recorded, so rollBack leaves it alone.
        if (::rename(staged.c_str(), target.c_str()) != 0) {
            const std::string why = std::strerror(errno);
            if (!moved.backup.empty())
                ::rename(moved.backup.c_str(), target.c_str());
            return fail(error, "cannot put " + target.string() + " in place: " + why);
        }
        moved_.push_back(std::move(moved));
        return true;
    }

    // Backups are deleted only here, once every file is in place; afterwards the destructor does
    // nothing.
    void commit() {
        committed_ = true;
        for (const auto& moved : moved_)
            if (!moved.backup.empty())
                ::unlink(moved.backup.c_str());
    }

private:
    struct Moved {
        fs::path target, backup;
    };

    void rollBack() {
        // Later moves are undone first; then folders go deepest first, and rmdir removes only
        // those left empty.
        for (auto it = moved_.rbegin(); it != moved_.rend(); ++it) {
            if (it->backup.empty())
                ::unlink(it->target.c_str());
            else
                ::rename(it->backup.c_str(), it->target.c_str());
        }
        for (auto it = createdFolders_.rbegin(); it != createdFolders_.rend(); ++it)
            ::rmdir(it->c_str());
    }

    fs::path folder_;
    std::vector<Moved> moved_;
    std::vector<fs::path> createdFolders_;
    unsigned count_ = 0;
    bool committed_ = false;
};

// Deletes the staging folder when InstallArchive returns. It is declared before Swap, so a
// rollback runs while the staging folder still exists.
struct StagingRemover {
    std::string path;
    ~StagingRemover() {
        std::error_code ec;
        if (!path.empty())
            fs::remove_all(path, ec);
    }
};

} // namespace

bool InstallArchive(const std::string& archive, const std::string& folder,
                    const std::vector<std::string>& executables, std::string* error,
                    const InstallLimits& limits) {
    std::unique_ptr<void, UnzipClose> zip(unzOpen64(archive.c_str()));
    if (!zip)
        return fail(error, "not a zip archive: " + archive);
    // A path ending in a slash normalizes with an empty filename; dropping that component lets
    // makeStaging name its folder after the real one.
    fs::path root = fs::path(folder).lexically_normal();
    if (root.filename().empty())
        root = root.parent_path();

    // Every name is checked before a single byte is written.
    std::vector<Entry> entries;
    std::set<fs::path> names;
    int rc = unzGoToFirstFile(zip.get());
    for (; rc == UNZ_OK; rc = unzGoToNextFile(zip.get())) {
        // Directory entries also count toward maxEntries.
        if (entries.size() >= limits.maxEntries)
            return fail(error, "too many entries in " + archive);
        Entry entry;
        if (!readEntry(zip.get(), executables, entry, error))
            return false;
        // Only files must be unique, and names are compared after normalization, so "a/./b" and
        // "a/b" collide; a folder may be listed twice.
        if (!entry.directory && !names.insert(entry.relative).second)
            return fail(error, "entry named twice: " + entry.relative.string());
        entries.push_back(std::move(entry));
    }
    if (rc != UNZ_END_OF_LIST_OF_FILE)
        return fail(error, "unreadable archive: " + archive);

    StagingRemover staging{makeStaging(root, error)};
    if (staging.path.empty())
        return false;
    std::int64_t total = 0;
    size_t index = 0;
    // The second walk follows the same archive order as the first, so entries[index] describes the
    // current entry.
    for (rc = unzGoToFirstFile(zip.get()); rc == UNZ_OK && index < entries.size();
         rc = unzGoToNextFile(zip.get()), ++index) {
        const Entry& entry = entries[index];
        if (entry.directory)
            continue;
        if (!extractCurrent(zip.get(), fs::path(staging.path) / entry.relative, entry.executable, limits,
                            total, error))
            return false;
    }
    // A second walk that yields fewer entries than the first means the archive could not be read
    // again in full.
    if (index != entries.size())
        return fail(error, "unreadable archive: " + archive);

    Swap swap(root);
    for (const Entry& entry : entries) {
        const bool placed = entry.directory
                                ? swap.makeFolders(entry.relative, error)
                                : swap.place(fs::path(staging.path) / entry.relative, entry.relative, error);
        if (!placed)
            return false;
    }
    swap.commit();
    return true;
}

} // namespace kavo
