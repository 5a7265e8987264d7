#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace kavo {

// Program folder, ending in "/": where kavo keeps its database, kavo.cfg and the log. It is the folder of
// the running executable when that folder can be written; an installed copy (the folder is not writable,
// e.g. /opt/kavo) uses the user's data folder instead, created on first use. Tools and tests may point
// it elsewhere (kavo-cli --dir); everything kavo keeps beside itself is addressed through it.
std::string GetAppPath();
void SetAppPath(const std::string& folder);
// Whether this is an installed copy: the executable's folder cannot be written or holds the package's
// marker file, so kavo neither keeps its files there nor updates itself (the package manager does).
bool IsInstalledCopy();
inline constexpr const char* kPackageMarker = "installed-by-package.txt";
// The user's data folder of an installed copy: QStandardPaths' AppDataLocation for kavo,
// e.g. ~/.local/share/kavo/. The desktop program and kavo-cli share it.
std::string UserDataPath();
// The folder of the program's own files (the notice library): the program folder, or in an installed
// copy the executable's folder.
std::string GetAppFilesPath();
std::string GetAppExeName();
// Full path of the running executable.
std::string GetAppExePath();

std::string AddPathDelim(const std::string& path);

// Logging is off until the front end switches it on; WriteLog then appends one line to "logs.txt".
// Control characters of the message (line breaks included) are written as escapes such as "\r\n", so
// whatever text is logged stays on its own line. Never raises, since it is called from handlers that must
// not end the program: false when the line could not be written.
extern std::atomic<bool> LogEnabled;
bool WriteLog(std::string_view message) noexcept;
// The message as WriteLog writes it.
std::string EscapedForLog(std::string_view message);
// Where the log lives and the size at which it is moved aside to "logs.1.txt".
std::string LogFilePath();
inline constexpr std::uint64_t kLogRotateBytes = 20ull * 1024 * 1024;
void SetLogRotateBytesForTesting(std::uint64_t bytes);

std::string UrlEncode(std::string_view bytes, bool spaceAsPlus);

std::string& AppendWithSep(std::string& list, std::string_view item, std::string_view separator);
std::string AfterLastChar(const std::string& text, char ch, const std::string& fallback);
std::string BeforeLastChar(const std::string& text, char ch);
// Control characters and spaces removed at both ends.
std::string Trimmed(std::string_view text);
// The characters of `blanks` removed at both ends.
std::string Trimmed(std::string_view text, std::string_view blanks);
// Spaces, tabs and line breaks: what a keyword, a statement's part or a document's value is trimmed of.
inline constexpr std::string_view kBlanks = " \t\r\n";
// The ASCII letters a to z upper-cased; every other byte as it was.
std::string AsciiUpper(std::string text);
int RandomUpTo(int n);

// Running processes whose executable (file name or whole path, without regard to case) is `name`,
// in /proc order; this process included when it matches.
std::vector<pid_t> FindProcessesByName(const std::string& name);
bool KillProcessByName(const std::string& name);
bool KillProcessById(pid_t pid);
std::string GetFileVersionStr(const std::string& fileName);

// Local wall-clock time counted as seconds since 1970 as if it were UTC (how tasks record times).
std::int64_t LocalUnixSeconds();
// The same convention back to text, "yyyy-MM-dd HH:mm:ss".
std::string FormatLocalSeconds(std::int64_t seconds);

} // namespace kavo
