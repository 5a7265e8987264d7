// The contact reply of the service as the contact window reads it: decoded by a declared character set,
// then split into fields at "|".
#include "common/Encoding.h"
#include "engine/HttpClient.h"
#include "service/InfoPages.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

// The first byte picks the Content-Type the reply comes with; the rest is the reply.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    static const char* const types[] = {"", "text/plain; charset=gbk", "text/plain; charset=utf-8",
                                        "text/plain; charset=big5", "text/html"};
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string reply = kavo::DecodeBody(bytes, types[data[0] % (sizeof types / sizeof *types)]);
    for (const std::string& text : {reply, std::string(bytes)}) {
        const auto fields = kavo::SplitContactReply(text);
        // Each field takes at least one character of the reply, or stands for a separator.
        if (fields.size() > text.size() + 1)
            std::abort();
        for (const auto& field : fields)
            if (field.size() > text.size() || field.find('\0') != std::string::npos)
                std::abort();
        kavo::ContactInfo info;
        if (kavo::ReadContactReply(text, info) != (fields.size() >= 5))
            std::abort();
    }
    return 0;
}
