#include <memory>
#include <utility>

#include "platform/posix/posix_event_loop.h"

namespace rvz {
namespace {

Readiness asReadiness(SocketReadiness readiness) { return {readiness.readable, readiness.writable}; }

// A socket is a descriptor here: its watch is the loop's own.
class PosixSocketWatch : public SocketWatch {
 public:
  explicit PosixSocketWatch(DescriptorWatch watch) : watch_(std::move(watch)) {}
  void watchFor(SocketReadiness wanted) override { watch_.watchFor(asReadiness(wanted)); }

 private:
  DescriptorWatch watch_;
};

}  // namespace

std::unique_ptr<SocketWatch> PosixEventLoop::watchSocket(NativeSocket socket, SocketReadiness wanted,
                                                         std::function<void(SocketReadiness)> onReady) {
  return std::make_unique<PosixSocketWatch>(
      watch(socket, asReadiness(wanted), [onReady = std::move(onReady)](Readiness ready) {
        onReady({ready.readable, ready.writable});
      }));
}

}  // namespace rvz
