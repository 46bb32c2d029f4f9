#include "recorder/run_helper.h"

#include "base/child_process.h"
#include "base/json_util.h"
#include "base/utf8.h"
#include "recorder/helper_path.h"

namespace recorder {

namespace {

HelperResult failure(std::string error, std::string cause = {}) {
  HelperResult result;
  result.error = std::move(error);
  result.cause = std::move(cause);
  return result;
}

bool keep_later_duplicate(const std::vector<std::string>&, const std::string&) { return false; }

}  // namespace

HelperResult run_helper(const std::vector<std::string>& args) {
  base::SpawnOptions options;
  options.argv.push_back(helper_path().string());
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  std::string spawn_error;
  auto child = base::ChildProcess::spawn(options, &spawn_error);
  if (!child) return failure("无法运行录制助手", spawn_error);

  const base::ChildProcess::Output output = child->communicate();
  if (!output.status.success()) return failure("录制助手出错：" + base::replace_invalid_utf8(output.err));

  // A window title with broken UTF-8 must not cost the whole answer.
  std::string parse_error;
  auto value = base::parse_json_strict(base::replace_invalid_utf8(output.out), &parse_error, keep_later_duplicate);
  if (!value) return failure(parse_error);
  HelperResult result;
  result.value = std::move(value);
  return result;
}

}  // namespace recorder
