#pragma once
// The packaged configuration of qelvar: fixed at build time, never read from
// or written to disk, read-only and shared by every thread.
#include <array>
#include <string_view>

#include "base/build_info.h"  // QELVAR_VERSION, from the project() version in CMake

namespace config {

// Identity.
inline constexpr std::string_view product_name = QELVAR_PRODUCT_NAME;        // "Ombrel"
inline constexpr std::string_view main_executable = "qelvar";
inline constexpr std::string_view version = QELVAR_VERSION;                  // "0.1.0"
inline constexpr std::string_view identifier = QELVAR_IDENTIFIER;            // "com.qelvar.recorder"

// Package information.
inline constexpr std::string_view package_name = "qelvar";
inline constexpr std::string_view package_description = "Ombrel - 清晰、快速的录屏工具";

// Where the pages come from and the schemes that serve them.
inline constexpr std::string_view page_origin = "app://localhost";    // the packaged pages and IPC
inline constexpr std::string_view ipc_path_prefix = "/__ipc__/";

// The content security policy sent with every page. Scripts, frames and
// everything not listed come from the application's own scheme only; the IPC
// endpoint lives on that same origin, so 'self' covers every command call.
inline constexpr std::string_view content_security_policy =
    "default-src 'self'; "
    "img-src 'self' asset://localhost data: blob:; "
    "media-src 'self' asset://localhost blob:; "
    "style-src 'self' 'unsafe-inline'; "
    "font-src 'self' data:; "
    "connect-src 'self'";

// Programs shipped beside qelvar, looked up there first (the capture helper
// now; ffmpeg and ffprobe by the tool lookup of src/ffmpeg/).
inline constexpr std::array<std::string_view, 3> shipped_executables = {"qelvar-capture", "ffmpeg", "ffprobe"};

// Updater settings.
//
// The update-signing public key: Base64 of the two-line minisign public-key
// file (comment line with the key id, then the Ed25519 key line). Every
// downloaded package must carry a valid signature for it before it is
// installed. The matching secret key stays with whoever signs releases.
inline constexpr std::string_view updater_public_key =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMUNEMjQ3RUQ4NEM5RUE4OApSV1NJNnNtRTdVZlNIQy83bmdkSFQy"
    "Y0YraHVxdnFrR0JiUjBDYWwyZ2xWU2drY2ZEZkdoQWlUbQ==";
// Update endpoints may be plain HTTP as well as HTTPS; signatures are checked
// either way.
inline constexpr bool updater_allows_insecure_transport = true;

}  // namespace config
