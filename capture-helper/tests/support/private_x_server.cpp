/*
 * Starts Xvfb without a fixed display number: the server picks a free one and writes it to stdout,
 * so reading that line both names the display and shows that startup succeeded.
 */
#include "support/private_x_server.h"

#include <signal.h>

#include <stdexcept>

namespace test_support {

PrivateXServer::PrivateXServer(int width, int height)
    : server_({"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen", "0",
               std::to_string(width) + "x" + std::to_string(height) + "x24"}) {
  const std::string number = server_.read_line(std::chrono::seconds(20));
  if (number.empty()) throw std::runtime_error("Xvfb did not start");
  display_ = ":" + number;
}

void PrivateXServer::suspend() const { server_.signal(SIGSTOP); }
void PrivateXServer::resume() const { server_.signal(SIGCONT); }

}  // namespace test_support
