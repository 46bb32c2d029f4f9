#pragma once
// An X server of a test's own (Xvfb, no window manager), for what a test must
// not do to the shared test desktop: kill it, stop it, run without a manager.
#include <string>

#include "support/process_runner.h"

namespace test_support {

class PrivateXServer {
 public:
  PrivateXServer(int width, int height);  // throws when it does not start
  const std::string& display() const { return display_; }
  pid_t pid() const { return server_.pid(); }
  void suspend() const;  // SIGSTOP: the server stops answering
  void resume() const;   // SIGCONT
  void kill() { server_.stop(); }

 private:
  Fixture server_;
  std::string display_;
};

}  // namespace test_support
