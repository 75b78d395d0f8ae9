#include "platform/posix/posix_service_notifier.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "notify_socket.h"
#include "scoped_env.h"

namespace rvz {
namespace {

using namespace std::chrono_literals;

// What the service manager's environment says, and what the program makes
// of it. "SOCKET" stands for the test's socket, "SELF" for this process.
struct NotifyCase {
  const char* name;
  std::optional<std::string> socket;
  std::optional<std::string> intervalUs;
  std::optional<std::string> watchedPid;
  std::optional<Milliseconds> keepAlive;
  bool delivered;
};

class ServiceNotifierCase : public testing::TestWithParam<NotifyCase> {};

TEST_P(ServiceNotifierCase, SendsWhatTheEnvironmentAsksForAndNothingElse) {
  test::NotifySocket manager;
  const auto value = [&](const std::optional<std::string>& text) -> std::optional<std::string> {
    if (!text) return std::nullopt;
    if (*text == "SOCKET") return manager.name();
    if (*text == "SELF") return std::to_string(getpid());
    return text;
  };
  const test::ScopedEnv socket("NOTIFY_SOCKET", value(GetParam().socket));
  const test::ScopedEnv interval("WATCHDOG_USEC", value(GetParam().intervalUs));
  const test::ScopedEnv pid("WATCHDOG_PID", value(GetParam().watchedPid));

  ServiceNotifier notifier;
  EXPECT_EQ(notifier.keepAliveInterval(), GetParam().keepAlive);
  notifier.notifyReady();
  notifier.notifyAlive();
  notifier.notifyReady();
  std::vector<std::string> texts;
  for (const test::Notification& n : manager.received()) texts.push_back(n.text);
  const std::vector<std::string> expected =
      GetParam().delivered ? std::vector<std::string>{"READY=1", "WATCHDOG=1"} : std::vector<std::string>{};
  EXPECT_EQ(texts, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Environments, ServiceNotifierCase,
    testing::Values(NotifyCase{"Watched", "SOCKET", "3000000", "SELF", 1500ms, true},
                    NotifyCase{"WatchedWhoeverAnswers", "SOCKET", "3000000", std::nullopt, 1500ms, true},
                    // The watchdog is another process's: the notifications
                    // still go, the keeping alive is left to that process.
                    NotifyCase{"AnotherProcessWatched", "SOCKET", "3000000", "1", std::nullopt, true},
                    NotifyCase{"NoWatchdog", "SOCKET", std::nullopt, std::nullopt, std::nullopt, true},
                    NotifyCase{"AnIntervalThatIsNoNumber", "SOCKET", "3s", std::nullopt, std::nullopt, true},
                    NotifyCase{"NoSocket", std::nullopt, "3000000", "SELF", std::nullopt, false},
                    NotifyCase{"ASocketNameOfNoKind", "relative/name", "3000000", "SELF", std::nullopt,
                               false}),
    [](const testing::TestParamInfo<NotifyCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace rvz
