/*
 * Tests the base64 helpers and the package signature check. VerifyPackageSignature reads the
 * package file, decodes a base64 Ed25519 signature and checks it against a public key, writing the
 * reason for a refusal through the optional `why` pointer. It also tests the tool's `service
 * keygen` and `sign-package` commands, run through test::RunCli, whose output must agree with
 * PackagePublicKey and VerifyPackageSignature.
 */
#include "service/PackageSignature.h"
#include "FixtureService.h"
#include "RunProcess.h"
#include "TempAppDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace kavo {
namespace {

// Round-trips lengths 1 to 3, embedded NUL and high bytes, and 64 bytes. Decoding is strict: empty
// input, missing or excess padding, padding in the middle, whitespace, a newline and characters
// outside the alphabet all give nullopt.
TEST(Base64, RoundTripsAndRefusesWhatIsNotBase64) {
    for (const std::string& bytes : {std::string("a"), std::string("ab"), std::string("abc"),
                                     std::string("\0\xff\x10\x80", 4), std::string(64, '\x7f')})
        EXPECT_EQ(Base64Decode(Base64Encode(bytes)), bytes);
    // Three bytes encode to four characters with no padding, and one byte needs "==".
    EXPECT_EQ(Base64Encode("abc"), "YWJj");
    EXPECT_EQ(Base64Decode("YQ=="), "a");
    for (const char* bad : {"", "YQ", "YQ=", "Y===", "Y=Q=", "YW J", "YWJj\n", "YW-j"})
        EXPECT_EQ(Base64Decode(bad), std::nullopt) << bad;
}

// The tests' key is built into this program; the vendor tool signs with its private half.
TEST(PackageSignature, OnlyTheBuiltInKeysSignatureOfTheSameBytesPasses) {
    test::TempAppDir dir;
    const std::string package = test::MakeZip({{"kavo", "new client"}});
    const std::string file = dir.file("update.zip");
    test::WriteFileBytes(file, package);
    const std::string signature = test::SignBytes(package);
    std::string why;
    EXPECT_TRUE(VerifyPackageSignature(file, signature, BuiltInPackageKey(), &why)) << why;

    // A second, unrelated key pair, whose public half (`*otherKey`) serves as the wrong key.
    const auto otherKey = GeneratePackageKeyPair(dir.file("other.pem"), dir.file("other.pub.pem"));
    ASSERT_TRUE(otherKey);
    std::string flipped = package;
    // Flips the lowest bit of the middle byte, a one-bit change to otherwise identical bytes.
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 1);
    test::WriteFileBytes(dir.file("flipped.zip"), flipped);
    // Changed bytes, a signature from another signer and a check against another key all give the
    // same "does not match" reason. The signature "c2lnbmF0dXJl" is valid base64 but is rejected
    // as not being an Ed25519 signature. The unreadable-file reason names the path.
    struct Case {
        std::string file, signature, key, why;
    } cases[] = {
        {dir.file("flipped.zip"), signature, BuiltInPackageKey(), "the signature does not match the package"},
        {file, "", BuiltInPackageKey(), "the package carries no signature"},
        {file, test::SignBytes(package, dir.file("other.pem")), BuiltInPackageKey(),
         "the signature does not match the package"},
        {file, signature, *otherKey, "the signature does not match the package"},
        {file, signature, "", "this build holds no package key"},
        {file, "c2lnbmF0dXJl", BuiltInPackageKey(), "the signature is not an Ed25519 signature in base64"},
        {dir.file("missing.zip"), signature, BuiltInPackageKey(), "cannot read " + dir.file("missing.zip")},
    };
    for (const auto& c : cases) {
        // Cleared each round, so the compared reason comes from this call alone.
        why.clear();
        EXPECT_FALSE(VerifyPackageSignature(c.file, c.signature, c.key, &why)) << c.why;
        EXPECT_EQ(why, c.why);
    }
}

// `keygen` prints the public key on the first line of stdout and puts a
// `-DKAVO_PACKAGE_PUBLIC_KEY=` build define on stderr. PackagePublicKey reads that same key from
// either PEM file, and the private file is left at mode 0600.
TEST(PackageSignature, TheVendorToolMakesKeysAndSignatures) {
    test::TempAppDir dir;
    const auto made =
        test::RunCli(dir.path(), {"service", "keygen", dir.file("k.pem"), dir.file("k.pub.pem")});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::string publicKey = made.out.substr(0, made.out.find('\n'));
    EXPECT_EQ(PackagePublicKey(dir.file("k.pub.pem")), publicKey);
    EXPECT_EQ(PackagePublicKey(dir.file("k.pem")), publicKey);
    EXPECT_NE(made.err.find("-DKAVO_PACKAGE_PUBLIC_KEY=" + publicKey), std::string::npos);
    EXPECT_EQ(fs::status(dir.file("k.pem")).permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write);
    // A key that exists is never replaced.
    const std::string privateBefore = test::ReadFileBytes(dir.file("k.pem"));
    // Running `keygen` over an existing private key exits with 1 and leaves that file
    // byte-for-byte unchanged.
    EXPECT_EQ(
        test::RunCli(dir.path(), {"service", "keygen", dir.file("k.pem"), dir.file("k2.pub.pem")}).exitCode,
        1);
    EXPECT_EQ(test::ReadFileBytes(dir.file("k.pem")), privateBefore);

    test::WriteFileBytes(dir.file("p.zip"), "package bytes");
    const auto signed_ =
        test::RunCli(dir.path(), {"service", "sign-package", dir.file("k.pem"), dir.file("p.zip")});
    ASSERT_EQ(signed_.exitCode, 0) << signed_.err;
    const std::string signature = signed_.out.substr(0, signed_.out.find('\n'));
    // Called without a `why` pointer, so that argument is optional.
    EXPECT_TRUE(VerifyPackageSignature(dir.file("p.zip"), signature, publicKey));
    // Signing with a public-key file exits with 1, and a missing package argument exits with 2.
    EXPECT_EQ(test::RunCli(dir.path(), {"service", "sign-package", dir.file("k.pub.pem"), dir.file("p.zip")})
                  .exitCode,
              1);
    EXPECT_EQ(test::RunCli(dir.path(), {"service", "sign-package", dir.file("k.pem")}).exitCode, 2);
}

} // namespace
} // namespace kavo
