// The service's configuration document as XML, wrapped in nesting of a depth the input chooses (up to
// 131,070 levels, far beyond what a fuzzer finds by itself within its input size), read and interpreted.
#include "service/UpDateInfo.h"
#include "service/XmlTagReader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Bytes 0-1: the depth / 2; byte 2: bit 0 closes the nesting, bit 1 puts it inside "version"; the rest
// goes inside the nesting.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3)
        return 0;
    const size_t depth = 2 * (static_cast<size_t>(data[0]) << 8 | data[1]);
    const bool closed = data[2] & 1, inVersion = data[2] & 2;
    const std::string_view inner(reinterpret_cast<const char*>(data) + 3, size - 3);
    std::string document = "<config>";
    if (inVersion)
        document += "<version>";
    document.reserve(document.size() + depth * 7 + inner.size() + 32);
    for (size_t i = 0; i < depth; ++i)
        document += "<n>";
    document += inner;
    if (closed)
        for (size_t i = 0; i < depth; ++i)
            document += "</n>";
    if (inVersion)
        document += "</version>";
    document += "</config>";
    const auto elements = kavo::ReadXmlElements(document);
    if (!elements.empty()) {
        // A path that never exists: the interpretation must not end or delete any real program.
        const auto interpreted =
            kavo::InterpretServiceDocument(elements.front(), "/nonexistent/kavo-fuzz/update");
        (void)kavo::DecideUpdate(interpreted.UpInfo);
    }
    return 0;
}
