#pragma once

#include <optional>
#include <string>

namespace kavo {

// The vendor's Ed25519 public key this build trusts, as the base64 of its 32 raw bytes; empty when the
// build was made without one (then no package is ever accepted). It is compiled in and nothing else
// can change it: see the CMake cache variable KAVO_PACKAGE_PUBLIC_KEY.
const char* BuiltInPackageKey();

// Standard base64 with padding; nullopt for anything else.
std::string Base64Encode(const std::string& bytes);
std::optional<std::string> Base64Decode(const std::string& text);

// Whether `signatureBase64` is the Ed25519 signature of the whole file at `path` under
// `publicKeyBase64`. `why` says what was wrong when it is not.
bool VerifyPackageSignature(const std::string& path, const std::string& signatureBase64,
                            const std::string& publicKeyBase64, std::string* why = nullptr);

// The vendor's side. A new key pair as PEM files (the private one readable by its owner only); the
// public key comes back as base64, the form the build takes. Returns nullopt and says why on failure.
std::optional<std::string> GeneratePackageKeyPair(const std::string& privatePem, const std::string& publicPem,
                                                  std::string* why = nullptr);
// The base64 signature of the file's bytes under the PEM private key.
std::optional<std::string> SignPackage(const std::string& privatePem, const std::string& path,
                                       std::string* why = nullptr);
// The base64 raw public key of a PEM public or private key file.
std::optional<std::string> PackagePublicKey(const std::string& pem, std::string* why = nullptr);

} // namespace kavo
