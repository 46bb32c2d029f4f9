#pragma once
// The 62 IPC commands: one row each in command_table.cpp. Built once on
// first use; read-only afterwards, so any thread may look commands up.
#include <span>
#include <string_view>

#include "commands/command.h"

namespace commands {

std::span<const Command> command_table();

// The command whose name equals `name` byte for byte, or null.
const Command* find_command(std::string_view name);

}  // namespace commands
