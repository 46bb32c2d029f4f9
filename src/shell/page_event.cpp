/*
 * Turns a name and a payload text into a checked event, or a failure message.
 */
#include "shell/page_event.h"

#include <nlohmann/json.hpp>

#include "base/utf8.h"

namespace shell {

Result<PageEvent> make_page_event(std::string_view name, std::string_view payload_json) {
  if (name.empty() || name.size() > 256) return fail("invalid event name");
  if (!base::is_valid_utf8(name)) return fail("invalid event name");
  // Read as unsigned, the bytes of 0x80 and above in multi-byte characters pass.
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f) return fail("invalid event name");

  PageEvent event;
  event.name = std::string(name);
  event.payload = payload_json.empty() ? std::string("null") : base::replace_invalid_utf8(payload_json);
  // Checked after the replacement, so it judges the text that is passed on.
  if (!nlohmann::json::accept(event.payload)) return fail("event payload is not JSON");
  return event;
}

}  // namespace shell
