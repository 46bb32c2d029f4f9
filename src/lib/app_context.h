#pragma once
// The packaged application context: the compiled-in configuration the
// application is built from (identity and version, the pages' content
// security policy, the updater's signing key). The pages themselves stay
// compressed inside the program; the shell decompresses each one when it is
// first requested.
//
// Start-up builds it once on a thread of its own with an 8 MiB stack, before
// the desktop exists, and keeps it read-only afterwards; any thread may read
// a built context.
#include <cstddef>
#include <string>

#include "shell/result.h"

namespace lib {

inline constexpr std::size_t app_context_stack_bytes = 8 * 1024 * 1024;

struct AppContext {
  std::string product_name;             // "Ombrel"
  std::string version;                  // major.minor.patch
  std::string identifier;               // names the config, data and log folders
  std::string content_security_policy;  // sent with every page
  std::string updater_public_key;       // minisign key, Base64
};

// Gathers the context on the calling thread.
AppContext build_app_context();

// Builds the context on a new thread with an `app_context_stack_bytes` stack
// and waits for it. Fails when that thread cannot be created.
shell::Result<AppContext> build_app_context_on_own_thread();

}  // namespace lib
