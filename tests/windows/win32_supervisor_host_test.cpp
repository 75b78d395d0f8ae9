/*
 * Checks the host that starts a program, waits for its end and pauses before a restart. The
 * system's command interpreter stands in for the program, since "/c exit N" ends with a chosen
 * status.
 */
#include "supervisor/win32_supervisor_host.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace rvz {
namespace {

using namespace std::chrono_literals;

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
  const ProgramRun run = host.runProgram();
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
  const ProgramRun run = host.runProgram();
  EXPECT_EQ(run.end, ProgramRun::End::NotStarted);
  EXPECT_NE(run.reason.find("CreateProcessW"), std::string::npos) << run.reason;
}

TEST(Win32SupervisorHost, ACloseMessageEndsTheWaitBeforeARestart) {
  Win32SupervisorHost host(commandInterpreter(), L"/c exit 1");
  // Without a close message the pause runs its full length and returns true.
  EXPECT_TRUE(host.waitUnlessStopped(10ms));

  // As taskkill without /f: a close message to its top-level window.
  HWND window = FindWindowW(L"Morvelto.Ruvuzavizer.Supervisor", nullptr);
  ASSERT_NE(window, nullptr);
  // Posted before the wait begins, so it lies in the queue until the wait handles messages. The 30
  // s pause must then end early and return false.
  ASSERT_NE(PostMessageW(window, WM_CLOSE, 0, 0), FALSE);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(host.waitUnlessStopped(30s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

}  // namespace
}  // namespace rvz
