#pragma once

#include "common/Error.h"

#include <string>

namespace kavo {

// A file that could not be written: the message names the file, `Reason()` is the system's own word for
// what went wrong (for front ends that phrase the message themselves).
class FileWriteError : public KavoError {
public:
    FileWriteError(const std::string& fileName, const std::string& reason);
    const std::string& Reason() const { return reason_; }

private:
    std::string reason_;
};

// Writes `bytes` as the whole file. On any failure the partial file is removed and FileWriteError raised.
void WriteWholeFile(const std::string& fileName, const std::string& bytes);

} // namespace kavo
