/*
 * Signs and checks files that carry an Ed25519 signature at their end, either as a bare footer or
 * as the last member of an ar archive. The footer is 8 bytes of magic, 64 of signature and 8 of
 * little-endian content length. make_signature_trailer writes that layout and verify_signed_file
 * reads it back by the same fixed offsets, so the two must change together. Both share
 * ar_member_header, whose output is compared byte for byte.
 */
#include "os/installer_signature.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <openssl/evp.h>

namespace os {
namespace {

constexpr std::string_view kArMagic = "!<arch>\n";
constexpr std::size_t kSignatureSize = 64;

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// The ar header of the signature member: dpkg's style (name padded with blanks, no "/").
std::string ar_member_header(std::string_view name) {
  // Starts as all blanks, and each put overwrites in place, so the length stays kArHeaderSize and
  // unused columns remain blank padding. Constant zeros for time and owner make the header depend
  // on the name alone, which lets the verifier compare it whole.
  std::string h(kArHeaderSize, ' ');
  auto put = [&](std::size_t at, std::string_view field) { h.replace(at, field.size(), field); };
  put(0, name);
  put(16, "0");       // mtime
  put(28, "0");       // uid
  put(34, "0");       // gid
  put(40, "100644");  // mode
  put(48, std::to_string(kSignatureFooterSize));
  put(58, "`\n");
  return h;
}

// The footer offsets assume an 8-byte magic. A member name of at most 15 characters leaves at
// least one blank in its 16-byte column; a blank or slash inside it would make the padded name
// ambiguous. Checked for both wrappings, even where the name goes unused.
bool valid_format(const SignatureFormat& f) {
  return f.magic.size() == 8 && !f.ar_member.empty() && f.ar_member.size() <= 15 &&
         f.ar_member.find_first_of(" /") == std::string_view::npos;
}

std::uint64_t read_le64(const std::uint8_t* p) {
  // Goes from the top byte down: 2c 01 followed by six zeros gives 1, then 1 << 8 | 0x2c = 300.
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

Result<std::array<std::uint8_t, 32>> parse_key_hex(std::string_view hex) {
  if (hex.size() != 64) return fail("a key is 64 hex digits");
  std::array<std::uint8_t, 32> key{};
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < key.size(); ++i) {
    const int hi = nibble(hex[2 * i]), lo = nibble(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return fail("a key is 64 hex digits");
    // "a7" gives 10 << 4 | 7 = 167.
    key[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return key;
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (auto b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

Result<> verify_signed_file(std::span<const std::uint8_t> file, SignatureWrapping wrapping,
                            const SignatureFormat& format, const Ed25519PublicKey& key) {
  // The layout is checked before any cryptography, and the message tells a file without a footer
  // from one whose footer does not fit it.
  if (!valid_format(format)) return fail("bad signature format");
  if (file.size() < kSignatureFooterSize) return fail("no signature");
  const auto footer = file.last(kSignatureFooterSize);
  if (as_text(footer.first(8)) != format.magic) return fail("no signature");
  const std::uint64_t signed_length = read_le64(footer.data() + 72);

  const std::size_t wrapper = wrapping == SignatureWrapping::ArMember ? kArHeaderSize : 0;
  // The size test comes first so that the subtraction cannot wrap. The stored length must account
  // for every byte: with a 60-byte header and an 80-byte footer, a 1140-byte file must state 1000.
  // This also keeps the subspan and the signed range below within the file.
  if (file.size() < kSignatureFooterSize + wrapper ||
      signed_length != file.size() - kSignatureFooterSize - wrapper)
    return fail("malformed signature trailer");
  if (wrapping == SignatureWrapping::ArMember) {
    // Ar members start at even offsets, so an odd length would need a padding byte that this
    // layout has no place for.
    if (signed_length % 2 != 0 || !as_text(file).starts_with(kArMagic) ||
        as_text(file.subspan(signed_length, kArHeaderSize)) != ar_member_header(format.ar_member))
      return fail("malformed signature trailer");
  }

  Pkey pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
  MdCtx ctx(EVP_MD_CTX_new());
  // The digest argument stays null because Ed25519 does its own hashing; the message is then
  // passed whole in one call.
  if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
    return fail("signature check unavailable");
  // Only 1 means a match; 0 and negative values are both refused. The signature covers the content
  // before the trailer, not the ar header or footer.
  if (EVP_DigestVerify(ctx.get(), footer.data() + 8, kSignatureSize, file.data(), signed_length) != 1)
    return fail("bad signature");
  return {};
}

Result<> verify_signed_fd(int fd, SignatureWrapping wrapping, const SignatureFormat& format,
                          const Ed25519PublicKey& key) {
  struct stat st{};
  if (fstat(fd, &st) != 0) return fail_errno("stat", errno);
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");
  const auto size = static_cast<std::size_t>(st.st_size);
  // Also keeps an empty file from reaching mmap, which rejects a zero length.
  if (size < kSignatureFooterSize) return fail("no signature");
  void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (map == MAP_FAILED) return fail_errno("mmap", errno);
  auto result = verify_signed_file({static_cast<const std::uint8_t*>(map), size}, wrapping, format, key);
  // The result owns its message and holds no view of the mapping, so unmapping here is fine.
  munmap(map, size);
  return result;
}

Result<std::string> make_signature_trailer(std::span<const std::uint8_t> content, SignatureWrapping wrapping,
                                           const SignatureFormat& format, const Ed25519Seed& seed) {
  if (!valid_format(format)) return fail("bad signature format");
  // Refuses content that verify_signed_file would reject once the trailer was appended.
  if (wrapping == SignatureWrapping::ArMember && (!as_text(content).starts_with(kArMagic) || content.size() % 2 != 0))
    return fail("not an ar archive of even length");

  Pkey pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
  MdCtx ctx(EVP_MD_CTX_new());
  if (!pkey || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
    return fail("signing unavailable");
  std::array<std::uint8_t, kSignatureSize> signature{};
  std::size_t signature_size = signature.size();
  if (EVP_DigestSign(ctx.get(), signature.data(), &signature_size, content.data(), content.size()) != 1 ||
      signature_size != kSignatureSize)
    return fail("signing failed");

  std::string trailer;
  if (wrapping == SignatureWrapping::ArMember) trailer = ar_member_header(format.ar_member);
  trailer.append(format.magic);
  trailer.append(as_text(signature));
  std::uint64_t length = content.size();
  // Lowest byte first, the order read_le64 expects: 300 is written as 2c 01 and six zeros.
  for (int i = 0; i < 8; ++i, length >>= 8) trailer.push_back(static_cast<char>(length & 0xff));
  return trailer;
}

Result<Ed25519KeyPair> generate_ed25519_key_pair() {
  EVP_PKEY* raw = nullptr;
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                  &EVP_PKEY_CTX_free);
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1)
    return fail("key generation failed");
  // Takes ownership at once, so the key is freed on the failure return below too.
  Pkey pkey(raw);
  Ed25519KeyPair pair{};
  // OpenSSL reads these as buffer capacities and overwrites them with the lengths written.
  std::size_t seed_size = pair.seed.size(), public_size = pair.public_key.size();
  if (EVP_PKEY_get_raw_private_key(pkey.get(), pair.seed.data(), &seed_size) != 1 ||
      EVP_PKEY_get_raw_public_key(pkey.get(), pair.public_key.data(), &public_size) != 1)
    return fail("key generation failed");
  return pair;
}

// Derives the public half from the seed alone, so only the seed needs to be kept.
Result<Ed25519PublicKey> ed25519_public_key(const Ed25519Seed& seed) {
  Pkey pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
  Ed25519PublicKey key{};
  std::size_t size = key.size();
  if (!pkey || EVP_PKEY_get_raw_public_key(pkey.get(), key.data(), &size) != 1) return fail("bad private key");
  return key;
}

}  // namespace os
