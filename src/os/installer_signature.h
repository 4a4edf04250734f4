// Ed25519 signatures carried inside installer files, in a trailer that leaves the file usable.
//
// The signed bytes are the whole original file. The signature footer (80 bytes) follows them:
//   magic (8 bytes) | Ed25519 signature (64 bytes) | signed length (unsigned 64-bit, little-endian)
// Footer wrapping: the footer is appended as is (an ELF program such as an AppImage ignores
// what follows its image). Ar-member wrapping: the footer is the data of one extra member at the
// end of an ar archive (such as a .deb); the original archive must have even length so that the
// member header starts on the 2-byte boundary ar requires. Either way the file ends with the
// footer, and the signed length says where the signed bytes end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "os/result.h"

namespace os {

enum class SignatureWrapping { Footer, ArMember };

// What a product names its trailer: an 8-byte magic and the ar member's name (at most 15
// characters, no blanks or "/").
struct SignatureFormat {
  std::string_view magic;
  std::string_view ar_member;
};

inline constexpr std::size_t kSignatureFooterSize = 8 + 64 + 8;
inline constexpr std::size_t kArHeaderSize = 60;

using Ed25519PublicKey = std::array<std::uint8_t, 32>;
using Ed25519Seed = std::array<std::uint8_t, 32>;  // the private key

struct Ed25519KeyPair {
  Ed25519Seed seed;
  Ed25519PublicKey public_key;
};

// 64 hex digits (either case) to 32 bytes.
Result<std::array<std::uint8_t, 32>> parse_key_hex(std::string_view hex);
std::string to_hex(std::span<const std::uint8_t> bytes);

// Checks the trailer and the signature over the bytes before it. The error is a short reason.
Result<> verify_signed_file(std::span<const std::uint8_t> file, SignatureWrapping wrapping,
                            const SignatureFormat& format, const Ed25519PublicKey& key);
// The same over an open file, read through a private read-only mapping of it.
Result<> verify_signed_fd(int fd, SignatureWrapping wrapping, const SignatureFormat& format,
                          const Ed25519PublicKey& key);

// The bytes to append to `content` so that verify_signed_file accepts the result.
Result<std::string> make_signature_trailer(std::span<const std::uint8_t> content, SignatureWrapping wrapping,
                                           const SignatureFormat& format, const Ed25519Seed& seed);

Result<Ed25519KeyPair> generate_ed25519_key_pair();
Result<Ed25519PublicKey> ed25519_public_key(const Ed25519Seed& seed);

}  // namespace os
