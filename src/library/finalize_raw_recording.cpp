#include "library/finalize_raw_recording.h"

namespace library {

shell::Result<RecordingItem> finalize_raw_recording(const std::shared_ptr<state::App>&, const std::string&, std::uint32_t,
                                                    std::uint32_t, double, std::uint32_t, const std::string&,
                                                    const std::optional<session::SessionRecord>&) {
  return shell::fail("功能尚未实现");
}

}  // namespace library
