#include "service/XmlTagReader.h"

#include "common/Encoding.h"
#include "common/Global.h"

#include <QString>

#include <pugixml.hpp>

namespace kavo {
namespace {

// The configuration document is three levels deep. A far deeper one is taken as unreadable: converting it
// (and the tree that makes) would need a stack as deep as the document.
constexpr int kMaxDepth = 64;

// Walks the tree by its links, not by recursion, so any depth pugixml could parse is measured safely.
bool deeperThan(const pugi::xml_document& document, int limit) {
    pugi::xml_node node = document.first_child();
    int depth = 1;
    while (node) {
        if (depth > limit)
            return true;
        if (node.first_child()) {
            node = node.first_child();
            ++depth;
            continue;
        }
        while (!node.next_sibling()) {
            node = node.parent();
            --depth;
            if (node == document)
                return false;
        }
        node = node.next_sibling();
    }
    return false;
}

XmlElement convert(const pugi::xml_node& node) {
    XmlElement element;
    element.name = node.name();
    for (const auto& attribute : node.attributes())
        element.attributes.emplace(attribute.name(), attribute.value());
    bool textTaken = false;
    for (const auto& child : node.children()) {
        if (child.type() == pugi::node_element) {
            element.children.push_back(convert(child));
        } else if (!textTaken && (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)) {
            element.text = Trimmed(child.value(), kBlanks);
            textTaken = true;
        }
    }
    return element;
}

std::u16string utf16Units(std::string_view bytes, bool bigEndian) {
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (size_t at = 0; at + 1 < bytes.size(); at += 2) {
        const auto first = static_cast<unsigned char>(bytes[at]);
        const auto second = static_cast<unsigned char>(bytes[at + 1]);
        units += static_cast<char16_t>(bigEndian ? first << 8 | second : second << 8 | first);
    }
    return units;
}

} // namespace

std::string XmlElement::Attr(const std::string& attribute) const {
    auto found = attributes.find(attribute);
    return found == attributes.end() ? std::string() : found->second;
}

std::string DecodeDocumentText(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF"))
        return SanitizeUtf8(bytes.substr(3));
    const bool littleEndian = bytes.starts_with("\xFF\xFE");
    if (littleEndian || bytes.starts_with("\xFE\xFF")) {
        const std::u16string units = utf16Units(bytes.substr(2), !littleEndian);
        return QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size())).toStdString();
    }
    return FromGb18030(bytes);
}

std::vector<XmlElement> ReadXmlElements(std::string_view bytes) {
    const std::string text = DecodeDocumentText(bytes);
    pugi::xml_document document;
    // Whatever the outcome, the tree holds every node read before a fault.
    document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    std::vector<XmlElement> elements;
    if (deeperThan(document, kMaxDepth))
        return elements;
    for (const auto& node : document.children())
        if (node.type() == pugi::node_element)
            elements.push_back(convert(node));
    return elements;
}

} // namespace kavo
