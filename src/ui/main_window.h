#pragma once
// The main window (label `main`): created on first use, then kept for the
// life of the process; closing it only hides it.
//
// Any thread: the window calls go through the shell to the main thread. No
// lock is held while the window is built.
#include <optional>
#include <string>

#include "state/app.h"
#include "shell/window_options.h"

namespace ui {

inline constexpr const char* main_window_label = "main";

// What the main window is built with; `tab` goes into the URL as it is.
shell::WindowOptions main_window_options(const std::optional<std::string>& tab);

// Shows the main window, building it when there is none. An existing window
// is unminimised, shown and focused, and gets `nav` with the tab when one is
// given; a new one reads its tab from its URL. The task-bar policy turns on
// either way. A window that cannot be built is logged ("创建主窗口失败: {}").
void show_main_window(const state::App& app, const std::optional<std::string>& tab = std::nullopt);

}  // namespace ui
