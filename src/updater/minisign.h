#pragma once
// Signatures in the minisign format, checked with libsodium.
//
// A public key file is two lines: an untrusted comment, then the Base64 of
// "Ed" ‖ key id (8 bytes) ‖ Ed25519 public key (32 bytes). A signature file
// is four lines: an untrusted comment; the Base64 of the algorithm ("Ed":
// the file itself is signed, "ED": its BLAKE2b-512 hash is) ‖ key id ‖
// signature (64 bytes); "trusted comment: " and the trusted comment; the
// Base64 of the global signature over the signature ‖ the trusted comment.
// Pure functions, any thread.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/result.h"

namespace updater {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// From the text of the key file, or from the Base64 of that text (as the
// packaged configuration keeps it).
std::optional<MinisignPublicKey> parse_minisign_public_key(std::string_view text);

// Checks `signature_file` (its text, or the Base64 of its text) over `data`.
// Answers the trusted comment. Every failure's text contains "signature".
shell::Result<std::string> verify_minisign(std::string_view data, std::string_view signature_file,
                                           const MinisignPublicKey& key);

// Base64 (standard alphabet, padding optional); nothing when malformed.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace updater
