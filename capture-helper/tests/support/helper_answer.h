#pragma once
// Running the helper program and reading its one-shot answer.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "support/process_runner.h"

namespace test_support {

// Runs qelvar-capture with `args`; records a test failure unless it exits 0
// with exactly one JSON document and one trailing line break on stdout.
nlohmann::json helper_json(const std::vector<std::string>& args, const EnvChanges& env = {});

// A new temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Runs a command line through /bin/sh (for image tools in fixtures); records
// a failure when it does not exit 0.
void shell(const std::string& command);

}  // namespace test_support
