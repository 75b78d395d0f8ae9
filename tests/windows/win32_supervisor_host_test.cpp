#include "supervisor/win32_supervisor_host.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace rvz {
namespace {

using namespace std::chrono_literals;

// This process's supervisor window: tests in other processes on the same
// desktop have theirs, and a close meant for ours must not reach them.
HWND ownSupervisorWindow() {
  HWND window = nullptr;
  while ((window = FindWindowExW(nullptr, window, L"Morvelto.Ruvuzavizer.Supervisor", nullptr)) != nullptr) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId()) return window;
  }
  return nullptr;
}

std::wstring commandInterpreter() {
  wchar_t folder[MAX_PATH];
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  return std::wstring(folder, length) + L"\\cmd.exe";
}

// The argument is signed decimal and the status unsigned: -1073741819 plus 2^32 is 3221225477,
// which is 0xC0000005.
struct ExitCase {
  const wchar_t* exitArgument;
  std::uint32_t status;
};

class Win32SupervisorHostExit : public testing::TestWithParam<ExitCase> {};

TEST_P(Win32SupervisorHostExit, ReportsTheStatusTheProgramEndedWith) {
  Win32SupervisorHost host(commandInterpreter(), std::wstring(L"/c exit ") + GetParam().exitArgument);
  ASSERT_FALSE(host.startProgram().has_value());
  const ProgramRun run = watchProgram(host, SupervisorTimes{});
  EXPECT_EQ(run.end, ProgramRun::End::Exited);
  EXPECT_EQ(run.exitStatus, GetParam().status);
  EXPECT_GT(run.ranFor.count(), 0);
}

// A clean end, an error status, and the status of a crash (an access
// violation).
INSTANTIATE_TEST_SUITE_P(Statuses, Win32SupervisorHostExit,
                         testing::Values(ExitCase{L"0", 0}, ExitCase{L"7", 7},
                                         ExitCase{L"-1073741819", 0xC0000005u}));

TEST(Win32SupervisorHost, AProgramThatCannotBeStartedIsToldWithTheReason) {
  Win32SupervisorHost host(L"C:\\no such folder\\ruvuzavizer.exe", L"12 0");
  const std::optional<std::string> reason = host.startProgram();
  ASSERT_TRUE(reason.has_value());
  EXPECT_NE(reason->find("CreateProcessW"), std::string::npos) << *reason;
}

TEST(Win32SupervisorHost, ACloseMessageEndsTheWaitBeforeARestart) {
  Win32SupervisorHost host(commandInterpreter(), L"/c exit 1");
  EXPECT_TRUE(host.waitUnlessStopped(10ms));

  // As taskkill without /f: a close message to its top-level window.
  HWND window = ownSupervisorWindow();
  ASSERT_NE(window, nullptr);
  ASSERT_NE(PostMessageW(window, WM_CLOSE, 0, 0), FALSE);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(host.waitUnlessStopped(30s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

// A program with no window to close, asked to end when the supervisor is:
// after the grace it is ended for sure, and a window-less program never
// counts as answering.
TEST(Win32SupervisorHost, AProgramThatDoesNotEndWhenAskedIsEndedForSureAfterTheGrace) {
  Win32SupervisorHost host(commandInterpreter(), L"/c ping -n 60 127.0.0.1");
  ASSERT_FALSE(host.startProgram().has_value());
  EXPECT_FALSE(host.programAnswers(100ms));
  HWND window = ownSupervisorWindow();
  ASSERT_NE(window, nullptr);
  ASSERT_NE(PostMessageW(window, WM_CLOSE, 0, 0), FALSE);
  SupervisorTimes times;
  times.endGrace = 1s;
  const auto start = std::chrono::steady_clock::now();
  const ProgramRun run = watchProgram(host, times);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_EQ(run.end, ProgramRun::End::Stopped);
  EXPECT_TRUE(run.forced);
  EXPECT_EQ(run.exitStatus, 1u);
}

}  // namespace
}  // namespace rvz
