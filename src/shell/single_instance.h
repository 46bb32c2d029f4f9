#pragma once
// One running instance per user: the first launch listens on a Unix socket in
// $XDG_RUNTIME_DIR (without it, a private 0700 folder in the temporary
// folder); a later launch hands its arguments and working folder to the first
// and ends. Both sides check that the other end belongs to the same user
// (SO_PEERCRED). A lock file decides who is first, so a socket left behind by a
// crash never blocks a start.
//
// Thread-safety: `claim` may run on any thread. `listen` starts one thread of
// its own that accepts second launches; the handler runs on the main thread
// (posted with run_on_main). Destroying the object stops that thread.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/unique_fd.h"

namespace shell {

class SingleInstance {
 public:
  using Handler = std::function<void(std::vector<std::string> args, std::string cwd)>;

  struct Claim {
    std::unique_ptr<SingleInstance> primary;  // set when this launch is the first
    bool handed_over = false;                 // another instance took the launch
    std::string error;                        // neither: what went wrong
  };

  // `app_id` names the socket and lock files.
  static Claim claim(std::string_view app_id, const std::vector<std::string>& args, const std::string& cwd);

  // The folder that holds the socket: $XDG_RUNTIME_DIR, else the private
  // fallback folder (created 0700; refused when it is not ours or not
  // private). Empty with `error` set when neither can be used.
  static std::string runtime_folder(std::string_view app_id, std::string* error = nullptr);

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Starts accepting later launches (once).
  void listen(Handler handler);
  const std::string& socket_path() const { return socket_path_; }

 private:
  SingleInstance(base::UniqueFd lock, base::UniqueFd listener, std::string socket_path);
  void serve(Handler handler);
  void answer(int client, const Handler& handler);

  base::UniqueFd lock_;
  base::UniqueFd listener_;
  base::UniqueFd stop_read_, stop_write_;
  std::string socket_path_;
  std::thread thread_;
};

}  // namespace shell
