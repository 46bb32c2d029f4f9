#pragma once
// The updater's schedule and its page commands.
//
//   update_state, install_update, skip_update, show_update_window: main thread;
//   check_update, download_update: blocking pool (they wait on the network).
#include <chrono>
#include <memory>

#include "commands/command_body.h"

namespace updater {

shell::IpcAnswer update_state_command(const commands::CommandContext& ctx);
shell::IpcAnswer check_update_command(const commands::CommandContext& ctx);
shell::IpcAnswer download_update_command(const commands::CommandContext& ctx);
shell::IpcAnswer install_update_command(const commands::CommandContext& ctx);
shell::IpcAnswer skip_update_command(const commands::CommandContext& ctx);
shell::IpcAnswer show_update_window_command(const commands::CommandContext& ctx);

// The background loop: the first automatic check `first_delay` after start
// (10 s), then every `interval` (6 h) counted from the end of each pass.
// Runs on a thread of its own for the life of the process.
void start_auto_update_loop(const std::shared_ptr<state::App>& app,
                            std::chrono::milliseconds first_delay = std::chrono::seconds(10),
                            std::chrono::milliseconds interval = std::chrono::hours(6));

// A manual check started and forgotten (tray item, channel change).
void spawn_manual_check(const std::shared_ptr<state::App>& app);

}  // namespace updater
