#pragma once
// The recording self-test (`--selftest-record [N]`): records N seconds of the
// primary display through the same path a user's recording takes, writes
// selftest.json into the data folder, logs the result and asks for the exit
// with 0 on success and 2 on failure.
//
// selftest_run is the body of a thread of its own; it only polls the session
// under its lock, takes the library lock around its two counts, and needs the
// event loop running meanwhile.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>

#include "library/recording_library.h"
#include "state/app.h"

namespace session {

// The item as the report carries it: its 14 keys in byte order.
nlohmann::json selftest_item_json(const library::RecordingItem& item);

// Writes the report pretty-printed (two spaces) over data_dir/selftest.json
// (a failure to write is ignored) and logs "自测结果: {}" with its compact form.
void write_selftest_report(const state::App& app, const nlohmann::json& report);

// Never returns normally: it ends by calling `request_exit` with the code.
void selftest_run(std::shared_ptr<state::App> app, std::uint64_t seconds, std::function<void(int)> request_exit);

}  // namespace session
