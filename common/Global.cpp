/*
 * Works out where the program keeps its files, and provides logging, process lookup and small
 * string and time helpers that the rest of the program shares. GetAppPath returns the folder set
 * by SetAppPath if there is one; otherwise it returns a default fixed on first use: the
 * executable's folder, or the user's data folder for an installed copy. LogFilePath is built from
 * GetAppPath, so the log follows any override set before a write. WriteLog escapes and encodes
 * each line outside the lock, then takes the log mutex only to rotate and append. Process lookup
 * and killing read /proc directly.
 */
#include "common/Global.h"

#include "common/Encoding.h"

#include <QStandardPaths>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <signal.h>
#include <unistd.h>

namespace kavo {

namespace fs = std::filesystem;

// While false, WriteLog returns true at once and writes nothing.
std::atomic<bool> LogEnabled{false};

namespace {

// Created on first call, so code running during another file's static initialisation still finds
// the mutex built.
std::mutex& appPathMutex() {
    static std::mutex m;
    return m;
}
std::string& appPathOverride() {
    static std::string path;
    return path;
}

std::mutex& logMutex() {
    static std::mutex m;
    return m;
}
// Read on every WriteLog, so a limit lowered by SetLogRotateBytesForTesting applies to the next
// line.
std::atomic<std::uint64_t> logRotateBytes{kLogRotateBytes};

} // namespace

std::string GetAppExePath() {
    std::error_code ec;
    // If the link cannot be read, the result is empty; exeFolder then yields "" too, because an
    // empty path has no parent and AddPathDelim returns an empty path unchanged.
    auto p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

namespace {

std::string exeFolder() {
    return AddPathDelim(fs::path(GetAppExePath()).parent_path().string());
}

// An installed copy's folder cannot be written; the package's marker says the same to root, who may
// write anywhere but must still leave the package manager's files alone.
bool installedIn(const std::string& folder) {
    std::error_code ec;
    // access returns nonzero when the folder cannot be written, so either test alone marks the
    // copy as installed.
    return ::access(folder.c_str(), W_OK) != 0 || fs::exists(folder + kPackageMarker, ec);
}

// Decided once: an installed copy does not turn into another halfway through a run.
const std::string& defaultAppPath() {
    // Evaluated once, under C++'s thread-safe static initialisation; a failed create_directories
    // is ignored and the folder is still returned.
    static const std::string path = [] {
        const std::string folder = exeFolder();
        if (!installedIn(folder))
            return folder;
        const std::string data = UserDataPath();
        if (data.empty())
            return folder;
        std::error_code ec;
        fs::create_directories(data, ec);
        return data;
    }();
    return path;
}

} // namespace

std::string GetAppPath() {
    {
        std::lock_guard lock(appPathMutex());
        // An empty override means none was set, so GetAppPath falls through to the default.
        if (!appPathOverride().empty())
            return appPathOverride();
    }
    return defaultAppPath();
}

bool IsInstalledCopy() {
    // Cached apart from defaultAppPath, though both ask installedIn about the same folder.
    static const bool installed = installedIn(exeFolder());
    return installed;
}

std::string UserDataPath() {
    // AppDataLocation of an application named "kavo" without an organisation; spelled out, because
    // kavo-cli's own application name would give it a folder of its own.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // For example, "/home/u/.local/share" becomes "/home/u/.local/share/kavo/".
    return data.isEmpty() ? std::string() : AddPathDelim(data.toStdString() + "/kavo");
}

std::string GetAppFilesPath() {
    return IsInstalledCopy() ? exeFolder() : GetAppPath();
}

void SetAppPath(const std::string& folder) {
    // An empty folder clears the override. Otherwise, with working directory /w, "data/../x"
    // becomes "/w/x/".
    std::string path =
        folder.empty() ? folder : AddPathDelim(fs::absolute(folder).lexically_normal().string());
    std::lock_guard lock(appPathMutex());
    appPathOverride() = path;
}

std::string GetAppExeName() {
    return fs::path(GetAppExePath()).filename().string();
}

std::string AddPathDelim(const std::string& path) {
    // Empty or blank paths come back unchanged, which also keeps path.back() from reading an empty
    // string.
    if (path.find_first_not_of(" \t\r\n") == std::string::npos)
        return path;
    if (path.back() == '/')
        return path;
    return path + '/';
}

std::string LogFilePath() {
    return GetAppPath() + "logs.txt";
}

void SetLogRotateBytesForTesting(std::uint64_t bytes) {
    logRotateBytes = bytes;
}

std::string EscapedForLog(std::string_view message) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(message.size());
    for (size_t i = 0; i < message.size(); ++i) {
        const auto c = static_cast<unsigned char>(message[i]);
        const auto next = [&](size_t ahead) {
            // Past the end this gives 0, which fails every lead-byte test, so a cut-off sequence
            // is copied byte by byte.
            return i + ahead < message.size() ? static_cast<unsigned char>(message[i + ahead]) : 0u;
        };
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            // For example, byte 0x01 becomes "\x01" and byte 0x1B becomes "\x1B".
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        } else if (c == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F) {
            // U+0080 to U+009F, among them NEL, which some viewers take for a line break.
            out += "\\u00";
            out += hex[next(1) >> 4];
            out += hex[next(1) & 0xF];
            ++i;
        } else if (c == 0xE2 && next(1) == 0x80 && (next(2) == 0xA8 || next(2) == 0xA9)) {
            out += next(2) == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

bool WriteLog(std::string_view message) noexcept {
    if (!LogEnabled)
        return true;
    try {
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char stamp[64];
        // Short date and long time; at exactly midnight the time is left off, as the log always did.
        if (local.tm_hour == 0 && local.tm_min == 0 && local.tm_sec == 0)
            std::strftime(stamp, sizeof stamp, "%Y/%-m/%-d", &local);
        else
            std::strftime(stamp, sizeof stamp, "%Y/%-m/%-d %-H:%M:%S", &local);
        // Built before the lock is taken, so the lock covers only the file work.
        std::string line = ToGb18030(std::string(stamp) + " : " + EscapedForLog(message)) + "\r\n";

        std::lock_guard lock(logMutex());
        std::string path = LogFilePath();
        std::error_code ec;
        // A missing file sets ec, which skips rotation and lets the append create the file.
        auto size = fs::file_size(path, ec);
        // A long harvest logs whole pages; one old file is kept so the disk cannot fill up.
        if (!ec && size + line.size() > logRotateBytes.load())
            fs::rename(path, GetAppPath() + "logs.1.txt", ec);
        std::ofstream out(path, std::ios::binary | std::ios::app);
        out.write(line.data(), static_cast<std::streamsize>(line.size()));
        out.close();
        // A failed open or write leaves the stream false and falls through to the report below.
        if (out)
            return true;
    } catch (...) {
        // Out of memory or a broken locale: still nothing may leave a log call.
    }
    // Said once on standard error, which is all that is left to say it on.
    static std::atomic<bool> told{false};
    // exchange lets only the first failing call print; later ones only return false.
    if (!told.exchange(true)) {
        try {
            std::fprintf(stderr, "kavo: cannot write the log file %s\n", LogFilePath().c_str());
        } catch (...) {
        }
    }
    return false;
}

std::string UrlEncode(std::string_view bytes, bool spaceAsPlus) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    // Three bytes per input byte is the worst case, for example "%E4".
    out.reserve(bytes.size() * 3);
    for (unsigned char c : bytes) {
        // '/' and ':' stay literal as well. With spaceAsPlus false, "a b&" gives "a%20b%26".
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '/' || c == ':' || c == '_') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += spaceAsPlus ? "+" : "%20";
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

std::string& AppendWithSep(std::string& list, std::string_view item, std::string_view separator) {
    // The first item goes in without a separator.
    if (list.empty())
        list = item;
    else {
        list += separator;
        list += item;
    }
    return list;
}

std::string AfterLastChar(const std::string& text, char ch, const std::string& fallback) {
    auto pos = text.rfind(ch);
    return pos == std::string::npos ? fallback : text.substr(pos + 1);
}

std::string BeforeLastChar(const std::string& text, char ch) {
    auto pos = text.rfind(ch);
    return pos == std::string::npos ? text : text.substr(0, pos);
}

namespace {

template <class Blank> std::string trimmedBy(std::string_view text, Blank blank) {
    size_t begin = 0, end = text.size();
    while (begin < end && blank(text[begin]))
        ++begin;
    // The second loop stops at begin, so an all-blank text gives an empty string.
    while (end > begin && blank(text[end - 1]))
        --end;
    return std::string(text.substr(begin, end - begin));
}

} // namespace

std::string Trimmed(std::string_view text) {
    // Compared as unsigned, so UTF-8 bytes of 0x80 and above are never trimmed.
    return trimmedBy(text, [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

std::string Trimmed(std::string_view text, std::string_view blanks) {
    return trimmedBy(text, [blanks](char c) { return blanks.find(c) != std::string_view::npos; });
}

std::string AsciiUpper(std::string text) {
    for (auto& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

int RandomUpTo(int n) {
    if (n <= 0)
        return n;
    // Seeded again on every call from the steady clock; the result lies between 1 and n inclusive.
    std::mt19937 gen(static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    return std::uniform_int_distribution<int>(1, n)(gen);
}

bool KillProcessById(pid_t pid) {
    // Zero and negative ids are refused, because kill would read them as process groups.
    return pid > 0 && ::kill(pid, SIGKILL) == 0;
}

std::vector<pid_t> FindProcessesByName(const std::string& name) {
    const std::string wanted = AsciiUpper(name);
    std::vector<pid_t> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string pidText = entry.path().filename().string();
        // Only all-digit entries under /proc are processes.
        if (pidText.empty() || pidText.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code linkError;
        std::string exe = fs::read_symlink(entry.path() / "exe", linkError).string();
        if (linkError) {
            // Without access to the link, argv[0] is the best name the process offers.
            std::ifstream cmdline(entry.path() / "cmdline", std::ios::binary);
            // cmdline holds arguments separated by NUL bytes; the first of them is argv[0].
            std::getline(cmdline, exe, '\0');
        }
        if (exe.empty())
            continue;
        // Compared upper-cased on both sides, so "kavo" matches "/opt/kavo/KAVO".
        if (AsciiUpper(fs::path(exe).filename().string()) == wanted || AsciiUpper(exe) == wanted)
            found.push_back(static_cast<pid_t>(std::stol(pidText)));
    }
    return found;
}

bool KillProcessByName(const std::string& name) {
    const pid_t self = ::getpid();
    bool selfMatches = false;
    // Only the outcome of the last kill attempted is returned.
    bool lastResult = false;
    for (pid_t pid : FindProcessesByName(name)) {
        // Our own process goes last, or the others would never be reached.
        if (pid == self)
            selfMatches = true;
        else
            lastResult = KillProcessById(pid);
    }
    if (selfMatches)
        lastResult = KillProcessById(self);
    return lastResult;
}

std::int64_t LocalUnixSeconds() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // timegm reads the local fields as if they were UTC, so 08:00 local time in UTC+8 gives the
    // count for 08:00 UTC.
    return static_cast<std::int64_t>(timegm(&local));
}

std::string FormatLocalSeconds(std::int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    // gmtime_r reverses LocalUnixSeconds exactly, giving back the local wall-clock fields.
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

} // namespace kavo
