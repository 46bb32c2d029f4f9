#include "record/record_command.h"

#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <thread>
#include <variant>

extern "C" {
#include <libavutil/log.h>
}

#include "record/control_words.h"
#include "record/event_writer.h"
#include "record/record_config.h"
#include "record/recorder.h"

namespace record {
namespace {

// The control-word reader: only queues work on the recorder. The end of
// input stops the recording, so a parent that goes away always ends it.
void read_control_words(Recorder* recorder, LineReader* reader) {
  while (auto line = reader->next_line()) {
    switch (parse_control_line(*line)) {
      case ControlWord::pause: recorder->pause(); break;
      case ControlWord::resume: recorder->resume(); break;
      case ControlWord::stop: recorder->stop("user"); break;
      case ControlWord::cancel:
        recorder->cancel();
        recorder->stop("cancel");
        break;
      case ControlWord::blank: break;
      case ControlWord::unknown: emit("warning", {{"code", "unknown_command"}, {"message", *line}}); break;
    }
  }
  recorder->stop("parent_exit");
}

}  // namespace

int run_record_command(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  // No transparent huge pages: the encoder asks for them on its large
  // buffers, some of which it fills only in part, and a huge page is
  // resident whole once touched. They cost a 1080p60 recording 20 MB, for
  // no speed we could measure.
  prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
  // A file-size limit makes writes fail (reported as a writer error) rather
  // than end the process with the movie unfinished.
  std::signal(SIGXFSZ, SIG_IGN);
  // SIGTERM, SIGINT and SIGHUP become orderly stops: blocked in every thread
  // (the threads started below inherit the mask) and read from a signalfd by
  // the main thread, so no work ever runs in a signal handler.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  const int signals = signalfd(-1, &stops, SFD_CLOEXEC);

  // The configuration: the argument, else the first line of standard input
  // (whose later lines are then control words).
  static LineReader input(STDIN_FILENO);
  std::string text;
  if (argc >= 3) {
    text = argv[2];
  } else if (auto line = input.next_line()) {
    text = *line;
  }
  auto decoded = decode_record_config(text);
  if (auto* error = std::get_if<ConfigError>(&decoded)) {
    emit("error", {{"code", "bad_config"}, {"message", "参数无效：" + error->description}});
    return 1;
  }

  // libav* tells only of errors: the main program logs every line of our
  // standard error.
  av_log_set_level(AV_LOG_ERROR);
  // Kept for the life of the process, which ends from the recorder.
  auto* recorder = new Recorder(std::move(std::get<RecordConfig>(decoded)));
  recorder->start();
  std::thread(read_control_words, recorder, &input).detach();

  for (;;) {
    if (signals < 0) {
      if (sigwaitinfo(&stops, nullptr) > 0) recorder->stop("signal");
      continue;
    }
    signalfd_siginfo info{};
    const ssize_t n = read(signals, &info, sizeof info);
    if (n < 0 && errno == EINTR) continue;
    if (n == static_cast<ssize_t>(sizeof info)) recorder->stop("signal");
  }
}

}  // namespace record
