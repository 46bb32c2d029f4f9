/*
 * Reads minisign public keys and checks minisign signatures over bytes held in memory. Both jobs
 * first turn their input into lines of text, then decode the Base64 fields and cut them at fixed
 * offsets, so each length is tested before a field is used. Verification goes from the file's
 * layout to the key id, then the signature over the data, then the global signature; the trusted
 * comment is handed back only when both signatures hold. The one piece of shared state is the
 * single start of libsodium.
 */
#include "updater/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace updater {

namespace {

// A line without its carriage return; the trusted comment is signed as it
// stands, blanks included.
std::string_view trim_line(std::string_view s) {
  while (!s.empty() && s.back() == '\r') s.remove_suffix(1);
  return s;
}

// Blank lines are dropped, so callers may index by meaning rather than by physical line. The views
// point into `text`, which must outlive them. After a final newline `start` equals the size, which
// yields one empty line that is dropped too.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    line = trim_line(line);
    if (!line.empty()) out.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

// The text itself when it already reads as lines of a minisign file, else its
// Base64 decoding.
std::optional<std::string> file_text(std::string_view text) {
  // The marker holds a space and a colon, which Base64 never does, so finding it settles which
  // form this is. The trimming below is needed because the decoder is given no characters to
  // ignore.
  if (text.find("untrusted comment:") != std::string_view::npos) return std::string(text);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return decode_base64(text);
}

bool sodium_ready() {
  // A function-local static runs sodium_init once even when threads race here. It answers 1 when
  // the library was already started, hence the test for zero or more.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
  if (!sodium_ready()) return std::nullopt;
  // Four characters give three bytes; the extra 3 covers an unpadded tail lost in the division.
  // Six characters get 6 / 4 * 3 + 3 = 6 bytes of room and need 4.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0) {
    // The first variant demands padding, so text without it gets a second try that starts over in
    // the same buffer.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                          nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL_NO_PADDING) != 0) {
      return std::nullopt;
    }
  }
  // Because `end` is passed in, libsodium may stop at a foreign character and still report
  // success. Text counts as Base64 only when all of it was consumed.
  if (end != text.data() + text.size()) return std::nullopt;
  out.resize(length);
  return out;
}

std::optional<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
  const auto whole = file_text(text);
  if (!whole) return std::nullopt;
  const auto ls = lines(*whole);
  std::string_view key_line;
  for (std::string_view l : ls) {
    if (!l.starts_with("untrusted comment:")) {
      key_line = l;
      break;
    }
  }
  const auto raw = decode_base64(key_line);
  // 42 is 2 + 8 + 32, so the copies below exactly fill both arrays. Text without a key line leaves
  // `key_line` empty and is refused here.
  if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0) return std::nullopt;
  MinisignPublicKey key;
  std::copy(raw->begin() + 2, raw->begin() + 10, key.key_id.begin());
  std::copy(raw->begin() + 10, raw->end(), key.key.begin());
  return key;
}

shell::Result<std::string> verify_minisign(std::string_view data, std::string_view signature_file,
                                           const MinisignPublicKey& key) {
  if (!sodium_ready()) return shell::fail("signature check unavailable");
  const auto whole = file_text(signature_file);
  if (!whole) return shell::fail("signature is not readable");
  const auto ls = lines(*whole);
  if (ls.size() < 4 || !ls[0].starts_with("untrusted comment:") || !ls[2].starts_with("trusted comment: ")) {
    return shell::fail("signature file is malformed");
  }
  const auto sig = decode_base64(ls[1]);
  // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature, which therefore
  // starts at offset 10.
  if (!sig || sig->size() != 74) return shell::fail("signature is malformed");
  const std::string algorithm = sig->substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED") return shell::fail("signature algorithm is not supported");
  if (std::memcmp(sig->data() + 2, key.key_id.data(), 8) != 0) return shell::fail("signature key id does not match");
  const auto* sig_bytes = reinterpret_cast<const unsigned char*>(sig->data() + 10);

  int ok;
  if (algorithm == "ED") {
    // The largest output size, 64 bytes, makes this BLAKE2b-512, the hash that was signed; a
    // shorter one would never verify.
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                       0);
    ok = crypto_sign_verify_detached(sig_bytes, hash, sizeof hash, key.key.data());
  } else {
    ok = crypto_sign_verify_detached(sig_bytes, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                                     key.key.data());
  }
  if (ok != 0) return shell::fail("signature verification failed");

  const std::string_view trusted = ls[2].substr(std::string_view("trusted comment: ").size());
  const auto global = decode_base64(ls[3]);
  if (!global || global->size() != 64) return shell::fail("global signature is malformed");
  // The signed bytes are the raw 64-byte signature followed by the comment without its prefix.
  // This ties the comment to this signature: one copied from another signature file fails.
  std::string signed_text(sig->data() + 10, 64);
  signed_text.append(trusted);
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(signed_text.data()), signed_text.size(),
                                  key.key.data()) != 0) {
    return shell::fail("global signature verification failed (trusted comment)");
  }
  return std::string(trusted);
}

}  // namespace updater
