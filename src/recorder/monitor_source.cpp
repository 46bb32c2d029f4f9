#include "recorder/monitor_source.h"

#include <mutex>

namespace recorder {

namespace {

struct Installed {
  std::mutex mutex;
  std::shared_ptr<MonitorSource> source;
};

Installed& installed() {
  static Installed* i = new Installed;  // never destroyed: threads may still ask while the process exits
  return *i;
}

}  // namespace

void install_monitor_source(std::shared_ptr<MonitorSource> source) {
  Installed& i = installed();
  std::lock_guard lock(i.mutex);
  i.source = std::move(source);
}

std::shared_ptr<MonitorSource> installed_monitor_source() {
  Installed& i = installed();
  std::lock_guard lock(i.mutex);
  return i.source;
}

}  // namespace recorder
