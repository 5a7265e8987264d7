/*
 * Turns the parsed configuration document into update requests. A client package is asked for when
 * a "qiye" item names a version above the client's own. An updater package is asked for when the
 * installed updater is missing or older. Client versions are compared as decimals and updater
 * versions part by part as integers, and the numeric attributes fall back to fixed values when
 * they cannot be read.
 */
#include "service/UpDateInfo.h"

#include "common/Global.h"
#include "service/ServiceServers.h"

#include <charconv>
#include <filesystem>
#include <sstream>
#include <vector>

namespace kavo {
namespace {

std::vector<std::string> splitDots(const std::string& text) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, '.'))
        parts.push_back(part);
    // getline drops a trailing empty part, so it is added back: "1.2." gives three parts and ""
    // gives one, which keeps part counts comparable.
    if (!text.empty() && text.back() == '.')
        parts.emplace_back();
    if (text.empty())
        parts.emplace_back();
    return parts;
}

long long wholeNumber(const std::string& text, long long fallback) {
    const std::string t = Trimmed(text, kBlanks);
    long long value = 0;
    auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), value);
    // The whole trimmed text must be a number: "3a" and "" both give the fallback.
    return error == std::errc() && end == t.data() + t.size() && !t.empty() ? value : fallback;
}

} // namespace

bool IsNewerVersion(const std::string& a, const std::string& b) {
    const auto left = splitDots(a), right = splitDots(b);
    // "1.2" against "1.2.0" has a different part count, so it is not newer; "1.10" against "1.9"
    // compares 10 with 9 and is newer.
    if (left.size() != right.size())
        return false;
    for (size_t i = 0; i < left.size(); ++i) {
        const long long x = wholeNumber(left[i], 0), y = wholeNumber(right[i], 0);
        if (x != y)
            return x > y;
    }
    return false;
}

double ClientVersionNumber(const std::string& text) {
    const std::string t = Trimmed(text, kBlanks);
    double value = 0;
    auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), value);
    return error == std::errc() && end == t.data() + t.size() && !t.empty() ? value : 1.0;
}

std::uint32_t CrcAttribute(const std::string& text) {
    // A negative value wraps first: "-1" gives 4294967295, and "4294967297" keeps only its low
    // bits, 1.
    return static_cast<std::uint32_t>(static_cast<unsigned long long>(wholeNumber(text, 0)) & 0xFFFFFFFFull);
}

std::int64_t SizeAttribute(const std::string& text) {
    const long long value = wholeNumber(text, 0);
    return value > 0 ? value : 0;
}

ServiceDocument InterpretServiceDocument(const XmlElement& root, const std::string& updaterPath) {
    ServiceDocument document;
    TUpDateInfo& up = document.UpInfo;
    const double ownVersion = ClientVersionNumber(ClientVersion);
    for (const auto& version : root.children) {
        if (version.name != "version")
            continue;
        for (const auto& item : version.children) {
            if (item.name == "qiye") {
                const std::string ver = item.Attr("ver");
                // Overwritten by each "qiye", whether or not its version is newer.
                document.info = item.Attr("info");
                // With the own version 1.0, "1.05" asks for an update, while "1.0" or an
                // unreadable one (read as 1.0) does not. A later newer item replaces the URL and
                // checks, but force stays once it is set.
                if (!ver.empty() && ClientVersionNumber(ver) > ownVersion) {
                    up.isplayer = true;
                    up.isforce = up.isforce || item.Attr("force") == "1";
                    up.PlayerUrl = item.text;
                    up.Playercrc = CrcAttribute(item.Attr("crc"));
                    up.Playersha256 = Trimmed(item.Attr("sha256"), kBlanks);
                    up.Playersig = Trimmed(item.Attr("sig"), kBlanks);
                    up.Playersize = SizeAttribute(item.Attr("size"));
                }
            } else if (item.name == "update") {
                const std::string ver = item.Attr("ver");
                std::error_code ec;
                // An error from exists counts as missing, so the updater is then asked for.
                const bool wanted = !std::filesystem::exists(updaterPath, ec) ||
                                    (!ver.empty() && IsNewerVersion(ver, GetFileVersionStr(updaterPath)));
                if (wanted) {
                    up.isupdate = true;
                    up.UpdateUrl = item.text;
                    up.Updatecrc = CrcAttribute(item.Attr("crc"));
                    up.Updatesha256 = Trimmed(item.Attr("sha256"), kBlanks);
                    up.Updatesig = Trimmed(item.Attr("sig"), kBlanks);
                    up.Updatesize = SizeAttribute(item.Attr("size"));
                }
            }
        }
    }
    return document;
}

ConfigDecision DecideUpdate(const TUpDateInfo& info) {
    // Only the client package decides; an updater request on its own still counts as configured.
    if (!info.isplayer)
        return ConfigDecision::Configured;
    return info.isforce ? ConfigDecision::ForcedUpdate : ConfigDecision::Update;
}

} // namespace kavo
