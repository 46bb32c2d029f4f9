// A stand-in for `qelvar-capture record <config>` that follows a script the
// test chooses, for what the real helper cannot be made to do on demand
// (never start, crash at a chosen moment, answer slowly).
//
// With SCRIPTED_HELPER_DIR set: every start appends its configuration (one
// line) to $SCRIPTED_HELPER_DIR/starts.log and its pid to pids.log; the
// behaviour is read from the file `mode` there:
//   normal  reports started, then answers pause / resume / stop / cancel with
//           paused / resumed / stopped (path = the configuration's output) /
//           cancelled; stop and cancel end it; so does the end of its input
//   hang    never reports anything; reads its input to the end, then sleeps
//           until it is killed
//   crash   reports started and a tick, then exits 1 without a final event
//   slow    like normal, but waits 300 ms before reporting started
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

namespace {

void say(const std::string& line) {
  std::cout << line << "\n" << std::flush;
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  if (argc < 3 || std::string(argv[1]) != "record") return 2;
  const char* dir = std::getenv("SCRIPTED_HELPER_DIR");
  if (!dir) return 2;
  const std::string config_text = argv[2];
  std::ofstream(std::string(dir) + "/starts.log", std::ios::app) << config_text << "\n";
  std::ofstream(std::string(dir) + "/pids.log", std::ios::app) << ::getpid() << "\n";
  std::string mode = "normal";
  std::ifstream(std::string(dir) + "/mode") >> mode;
  const nlohmann::json config = nlohmann::json::parse(config_text);

  if (mode == "hang") {
    std::string ignored;
    while (std::getline(std::cin, ignored)) {
    }
    for (;;) ::pause();
  }
  if (mode == "slow") std::this_thread::sleep_for(std::chrono::milliseconds(300));
  say(R"({"event":"started","width":640,"height":480})");
  if (mode == "crash") {
    say(R"({"event":"tick","duration":0.25,"paused":false,"micLevel":0,"systemLevel":0.5})");
    return 1;
  }
  double duration = 0;
  for (std::string word; std::getline(std::cin, word);) {
    if (word == "pause") {
      say(R"({"event":"paused"})");
    } else if (word == "resume") {
      say(R"({"event":"resumed"})");
    } else if (word == "stop") {
      duration += 1.5;
      nlohmann::json stopped = {{"event", "stopped"}, {"path", config.value("output", "")},
                                {"duration", duration}, {"width", 640}, {"height", 480},
                                {"fps", config.value("fps", 0)}, {"codec", "h264"}};
      say(stopped.dump());
      return 0;
    } else if (word == "cancel") {
      say(R"({"event":"cancelled"})");
      return 0;
    }
  }
  return 0;
}
