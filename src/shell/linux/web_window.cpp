/*
 * Passes events to a window's page, or keeps them until the page can take them. An event the page
 * does not listen to is left with the listens; one it wants goes straight to the page's script
 * once the document has loaded, and until then waits in a bounded queue that flush_pending
 * empties. What the page missed comes back through send when it reports its listens.
 */
#include "shell/linux/web_window.h"

#include "base/log.h"
#include "shell/linux/gobject_ptr.h"

namespace shell::gtk {
namespace {
// Events kept for a page that has not loaded yet; past this the oldest go.
constexpr std::size_t kMaxPending = 1024;
}  // namespace

void dispatch_to_page(WebKitWebView* view, const PageEvent& event) {
  GVariantBuilder args;
  // Name and payload travel as arguments of the script, not as part of its text, so quotes or line
  // breaks in them need no escaping.
  g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&args, "{sv}", "name", g_variant_new_string(event.name.c_str()));
  g_variant_builder_add(&args, "{sv}", "payload", g_variant_new_string(event.payload.c_str()));
  webkit_web_view_call_async_javascript_function(view, page_event_dispatch_body.data(),
                                                 static_cast<gssize>(page_event_dispatch_body.size()),
                                                 g_variant_builder_end(&args), nullptr, "qelvar-event", nullptr,
                                                 nullptr, nullptr);
}

void WebWindow::send(PageEvent event) {
  if (!listens.wants(event.name)) {
    listens.withhold(std::move(event), g_get_real_time() / 1000);
    return;
  }
  if (page_loaded) {
    if (!listens.read_before(event)) dispatch_to_page(view, event);
    return;
  }
  // With 1024 waiting, one leaves before the new one enters, so the queue stays at that size;
  // drop_logged keeps the warning to one line.
  if (pending.size() == kMaxPending) {
    pending.pop_front();
    if (!drop_logged)
      base::log::warn("qelvar_lib::shell", "window {}: page not loaded, dropping its oldest events", label);
    drop_logged = true;
  }
  pending.push_back(std::move(event));
}

void WebWindow::take_listens(std::uint64_t number, const std::map<std::string, std::int64_t>& since,
                             PageListens::ReadsByEvent reads) {
  for (PageEvent& missed : listens.report(number, since, g_get_real_time() / 1000, std::move(reads)))
    send(std::move(missed));
}

void WebWindow::flush_pending() {
  while (!pending.empty()) {
    // Passed by reference out of the queue, so the pop has to come after.
    dispatch_to_page(view, pending.front());
    pending.pop_front();
  }
}

}  // namespace shell::gtk
