#pragma once
// Shared pieces of the command tests: an application handle over an AppState
// in a temporary folder, and a resolver whose sink records every answer.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands/invoke.h"
#include "state/app.h"
#include "shell/ipc.h"
#include "state/app_state.h"
#include "state/settings.h"

namespace test_support {

// Records what reaches the resolver's sink, from any thread. Copies share
// the record, so a late answer never reaches a dropped log.
class AnswerLog {
 public:
  shell::IpcResolver resolver() const {
    return shell::IpcResolver([record = record_](shell::IpcAnswer a) {
      std::lock_guard lock(record->mutex);
      record->answers.push_back(std::move(a));
      record->changed.notify_all();
    });
  }

  // The first answer, waiting for it at most `timeout`.
  std::optional<shell::IpcAnswer> wait(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    std::unique_lock lock(record_->mutex);
    if (!record_->changed.wait_for(lock, timeout, [this] { return !record_->answers.empty(); })) return std::nullopt;
    return record_->answers.front();
  }

  std::size_t count() const {
    std::lock_guard lock(record_->mutex);
    return record_->answers.size();
  }

 private:
  struct Record {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<shell::IpcAnswer> answers;
  };
  std::shared_ptr<Record> record_ = std::make_shared<Record>();
};

// A temporary folder removed with everything in it when dropped.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ombrel-commands-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// An AppState with default settings in a temporary folder, installed as the
// process's application handle for the test's lifetime.
class CommandTest : public ::testing::Test {
 protected:
  CommandTest() {
    state_ = std::make_shared<state::AppState>(dir_.path() / "config" / "settings.json", dir_.path() / "data",
                                               state::default_settings(), std::vector<library::RecordingItem>{});
    app_ = std::make_shared<state::App>(state_);
    state::install_app(app_);
  }
  ~CommandTest() override { state::install_app(nullptr); }

  struct Outcome {
    bool handled = false;
    bool answered_on_return = false;  // the call was answered before invoke_handler returned
    std::optional<shell::IpcAnswer> answer;
    std::size_t answers = 0;  // how many answers reached the sink
  };

  // Calls `command` with a JSON body and waits for its answer.
  Outcome call(const std::string& command, const std::string& json_body = "{}", const std::string& label = "main") {
    shell::IpcCall c;
    c.command = command;
    c.window_label = label;
    c.body = json_body;
    return dispatch(std::move(c));
  }

  Outcome call_with_bytes(const std::string& command, const std::string& bytes) {
    shell::IpcCall c;
    c.command = command;
    c.window_label = "main";
    c.raw_body = true;
    c.body = bytes;
    return dispatch(std::move(c));
  }

  // The test keeps a copy of the resolver while it looks, so that the shell's
  // own last-resort answer (when every copy is gone) cannot stand in for the
  // dispatcher's.
  Outcome dispatch(shell::IpcCall&& c) {
    AnswerLog log;
    const shell::IpcResolver resolver = log.resolver();
    Outcome out;
    out.handled = commands::invoke_handler(std::move(c), resolver);
    out.answered_on_return = resolver.answered();
    if (out.handled) out.answer = log.wait();
    out.answers = log.count();
    return out;
  }

  TempDir dir_;
  std::shared_ptr<state::AppState> state_;
  std::shared_ptr<state::App> app_;
};

inline std::string rejection_of(const std::optional<shell::IpcAnswer>& answer) {
  if (!answer || answer->kind != shell::IpcAnswer::Kind::rejection) return "<not a rejection>";
  return answer->body;
}

}  // namespace test_support
