/*
 * Starts an Xvfb process and learns its display number through a pipe. The constructor hands the
 * server the write end, then polls the read end until a whole line has come or 20 seconds have
 * passed. That line becomes the display name, and the destructor terminates the process.
 */
#include "xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace rvz::test {

bool XvfbServer::available() {
  // The static local runs the probe once per process; later calls reuse its result.
  static const bool found = [] {
    try {
      Subprocess probe({"Xvfb", "-help"});
      return probe.waitExit(std::chrono::seconds(10)).has_value();
    } catch (const std::runtime_error&) {
      return false;
    }
  }();
  return found;
}

XvfbServer::XvfbServer(int width, int height, int depth, const std::vector<std::string>& arguments) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe for Xvfb failed");
  UniqueFd readEnd(ends[0]);
  UniqueFd writeEnd(ends[1]);
  const std::string screen =
      std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
  std::vector<std::string> command{"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  server_ = std::make_unique<Subprocess>(command, SubprocessOptions{{}, {}, writeEnd.get()});
  // With this copy closed, the server's exit shows up as end of file in the read below, not as a
  // wait until the deadline.
  writeEnd.reset();

  // Xvfb writes the display number once it accepts connections.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::string number;
  while (number.empty() || number.back() != '\n') {
    // Rounding up keeps a last 0.4 ms as 1, so the wait does not count as over too early.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    pollfd ready{readEnd.get(), POLLIN, 0};
    if (left <= 0 || poll(&ready, 1, static_cast<int>(left)) <= 0) {
      throw std::runtime_error("Xvfb did not start: " + server_->stderrText());
    }
    char buffer[32];
    const ssize_t n = read(readEnd.get(), buffer, sizeof buffer);
    if (n <= 0) throw std::runtime_error("Xvfb ended at start: " + server_->stderrText());
    number.append(buffer, static_cast<std::size_t>(n));
  }
  // The number may arrive in pieces; "42\n" ends up as ":42".
  number.pop_back();
  display_ = ":" + number;
}

XvfbServer::~XvfbServer() {
  // A terminated server removes its socket and lock file; a killed one would not.
  server_->terminate();
}

}  // namespace rvz::test
