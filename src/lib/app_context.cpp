/*
 * Copies the compiled-in configuration into an AppContext, either directly or on a joined thread
 * with a chosen stack size. The thread writes straight into the caller's local context, which
 * works because the caller does not return before the join.
 */
#include "lib/app_context.h"

#include <pthread.h>

#include <cstring>

#include "base/guarded_thread.h"
#include "config/app_config.h"

namespace lib {

AppContext build_app_context() {
  AppContext context;
  context.product_name = config::product_name;
  context.version = config::version;
  context.identifier = config::identifier;
  context.content_security_policy = config::content_security_policy;
  context.updater_public_key = config::updater_public_key;
  return context;
}

namespace {

// What the build throws is logged; the context then stays empty and start-up
// fails on its missing identifier.
extern "C" void* build_context_thread(void* out) {
  // An exception must not leave a thread's start function, so it ends here and the caller sees
  // only a context left empty.
  base::run_guarded("app context", [out] { *static_cast<AppContext*>(out) = build_app_context(); });
  return nullptr;
}

// Destroys the attribute object when it goes.
struct ThreadAttributes {
  pthread_attr_t attr;
  bool ready = false;
  ThreadAttributes() { ready = pthread_attr_init(&attr) == 0; }
  // Only an object that was successfully initialised may be destroyed.
  ~ThreadAttributes() {
    if (ready) pthread_attr_destroy(&attr);
  }
};

}  // namespace

shell::Result<AppContext> build_app_context_on_own_thread() {
  ThreadAttributes attributes;
  if (!attributes.ready) return shell::fail("pthread_attr_init failed");
  // The pthread calls return their error number instead of setting errno, so that value is what
  // gets translated.
  if (const int e = pthread_attr_setstacksize(&attributes.attr, app_context_stack_bytes); e != 0)
    return shell::fail(std::string("pthread_attr_setstacksize: ") + std::strerror(e));

  AppContext context;
  pthread_t thread;
  if (const int e = pthread_create(&thread, &attributes.attr, build_context_thread, &context); e != 0)
    return shell::fail(std::string("failed to spawn thread: ") + std::strerror(e));
  if (const int e = pthread_join(thread, nullptr); e != 0)
    return shell::fail(std::string("pthread_join: ") + std::strerror(e));
  // Read after the join, when the thread's writes are complete and visible.
  if (context.identifier.empty()) return shell::fail("the application context could not be built");
  return context;
}

}  // namespace lib
