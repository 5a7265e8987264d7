#pragma once

#include "RunProcess.h"

#include <string>
#include <vector>

namespace kavo::test {

// Runs kavo-cli like RunCli, but with standard output (`fd` 1) or standard error (`fd` 2) on a
// pseudo-terminal in raw mode; the other stream is captured as RunCli does. The result holds what the
// terminal received in `out` or `err`.
ProcessResult RunCliOnTerminal(const std::string& dir, const std::vector<std::string>& args, int fd);

} // namespace kavo::test
