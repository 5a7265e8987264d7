// kavo-cli service: the vendor-side tool for the configuration document the client reads at start-up
// and for the signatures its packages carry.
#include "Command.h"

#include "common/Encoding.h"
#include "service/ConfigCipher.h"
#include "service/PackageSignature.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace kavo::cli {
namespace {

// Reads in binary mode, so line endings and byte-order marks reach the cipher unchanged. It
// returns false only when the file cannot be opened.
bool readWhole(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream content;
    content << in.rdbuf();
    bytes = content.str();
    return true;
}

// Any existing file is truncated. good() after the write reports a failed open as well as a failed
// write.
bool writeWhole(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return out.good();
}

int keygen(const Args& args, Context& context) {
    // Positional 0 is the action word, so the file names start at index 1.
    const std::string& privatePem = args.require(1, "PRIVATE");
    const std::string& publicPem = args.require(2, "PUBLIC");
    std::string why;
    const auto key = GeneratePackageKeyPair(privatePem, publicPem, &why);
    if (!key) {
        context.err << "kavo-cli: " << why << "\n";
        return 1;
    }
    // The public key alone goes to standard output, where it can be captured; the reminder goes to
    // standard error.
    context.out << *key << "\n";
    context.err << "kavo-cli: keep " << privatePem << " secret; build with -DKAVO_PACKAGE_PUBLIC_KEY=" << *key
                << "\n";
    return 0;
}

int signPackage(const Args& args, Context& context) {
    const std::string& privatePem = args.require(1, "PRIVATE");
    const std::string& file = args.require(2, "FILE");
    std::string why;
    const auto signature = SignPackage(privatePem, file, &why);
    if (!signature) {
        context.err << "kavo-cli: " << why << "\n";
        return 1;
    }
    context.out << *signature << "\n";
    return 0;
}

int service(const Args& args, Context& context) {
    // These checks apply to every action before dispatch: no options, and at most the action plus
    // two file names.
    args.allowOnly({});
    args.maxPositional(3);
    const std::string& action = args.require(0, "encode-config|decode-config|keygen|sign-package");
    if (action == "keygen")
        return keygen(args, context);
    if (action == "sign-package")
        return signPackage(args, context);
    // keygen and sign-package have already returned, so only the two config actions get past this
    // check.
    if (action != "encode-config" && action != "decode-config")
        throw UsageError{"unknown service command \"" + action + "\""};
    const std::string& in = args.require(1, "IN");
    const std::string& out = args.require(2, "OUT");
    std::string bytes;
    if (!readWhole(in, bytes)) {
        context.err << "kavo-cli: cannot read " << in << "\n";
        return 1;
    }
    std::string result;
    if (action == "encode-config") {
        // A UTF-8, UTF-16LE or UTF-16BE byte-order mark counts as marked.
        const bool marked = bytes.starts_with("\xEF\xBB\xBF") || bytes.starts_with("\xFF\xFE") ||
                            bytes.starts_with("\xFE\xFF");
        const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) == 0; });
        // The warning needs no mark, at least one byte of 0x80 or above, and valid UTF-8. Pure
        // ASCII reads the same either way, so it gets no warning. The document is enciphered
        // whether or not the warning is shown.
        if (!marked && !ascii && IsValidUtf8(bytes))
            context.err << "kavo-cli: warning: " << in
                        << " looks like UTF-8 without a byte-order mark; the client reads such a document as "
                           "GB18030\n";
        result = EncryptConfigStream(bytes, kConfigKey);
    } else if (!DecryptConfigStream(bytes, result, kConfigKey)) {
        context.err << "kavo-cli: " << in << " is not a configuration document (Invalid data size!)\n";
        return 1;
    }
    // Reaching the output step means the input was read and, for decode, deciphered, so a write
    // failure is the only error left.
    if (!writeWhole(out, result)) {
        context.err << "kavo-cli: cannot write " << out << "\n";
        return 1;
    }
    return 0;
}

// The single "service" registration takes no flags; its action word is dispatched inside service.
const CommandRegistration
    registration({"service",
                  "service encode-config IN.xml OUT | service decode-config IN OUT.xml | "
                  "service keygen PRIVATE PUBLIC | service sign-package PRIVATE FILE",
                  "Enciphers a configuration document into the layout the client "
                  "downloads (soft/wovt/config.txt) or deciphers one back to its XML; "
                  "makes the package signing key pair (PEM files; prints the public key "
                  "for the build) or prints the base64 signature of a package for its "
                  "\"sig\" attribute.",
                  {},
                  service});

} // namespace
} // namespace kavo::cli
