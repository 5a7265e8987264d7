#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kavo {

struct InstallLimits {
    std::int64_t maxEntryBytes = 200ll * 1024 * 1024;
    std::int64_t maxTotalBytes = 1024ll * 1024 * 1024;
    size_t maxEntries = 10000;
};

// Installs a zip archive into `folder`, all or nothing. The whole archive is unpacked into a staging
// folder beside `folder` and checked there: every name stays inside the folder, no entry is a link, no
// entry is larger than the limit and all of them together stay within theirs. Only then is each file
// moved over its old one by rename; should any step fail, what was moved is put back and the old
// install stays as it was. Files get 0755 when the archive marks them executable or when their name is
// one of `executables` (the client, the updater, the command-line tool), else 0644. A link already in
// `folder` is never followed: a staged file replaces the link itself, and a link among the folders
// leading to a file refuses the install. Returns false on any fault (`error` says which); the archive
// itself is left alone.
bool InstallArchive(const std::string& archive, const std::string& folder,
                    const std::vector<std::string>& executables, std::string* error = nullptr,
                    const InstallLimits& limits = {});

} // namespace kavo
