// Wires the supervisor to Windows: `ruvuzavizer-supervisor.exe ARGUMENTS`
// keeps `ruvuzavizer.exe ARGUMENTS` beside it running;
// `ruvuzavizer-supervisor.exe --end-running FOLDER` ends the copies running
// from FOLDER for an installer (exit status 1 if one stays).
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>

#include "common/failures.h"
#include "platform/windows/win32_journal.h"
#include "platform/windows/win32_process.h"
#include "platform/windows/win32_unicode.h"
#include "supervisor/supervisor.h"
#include "supervisor/win32_running_copies.h"
#include "supervisor/win32_supervisor_host.h"

namespace {

constexpr std::wstring_view kEndRunning = L"--end-running ";
// Long enough for a program in the middle of a slow fetch or a slide, and
// for its supervisor to end it for sure first.
constexpr DWORD kEndGraceMs = 25000;
// Set for tests only: a shorter bound than a minute on a program whose
// windows do not answer.
constexpr wchar_t kUnansweredSecondsVariable[] = L"RUVUZAVIZER_SUPERVISOR_UNANSWERED_SECONDS";

rvz::SupervisorTimes supervisorTimes() {
  rvz::SupervisorTimes times;
  wchar_t text[16] = {};
  const DWORD length = GetEnvironmentVariableW(kUnansweredSecondsVariable, text, std::size(text));
  if (length == 0 || length >= std::size(text)) return times;
  const long seconds = std::wcstol(text, nullptr, 10);
  if (seconds > 0 && seconds <= 3600) times.unansweredLimit = std::chrono::seconds(seconds);
  return times;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  rvz::Win32Journal journal;
  try {
    const std::wstring arguments = rvz::argumentTextOf(GetCommandLineW());
    if (arguments.starts_with(kEndRunning)) {
      const std::wstring folder = arguments.substr(kEndRunning.size());
      switch (rvz::endCopiesRunningFrom(folder, kEndGraceMs)) {
        case rvz::CopiesEnded::ByThemselves:
          return 0;
        case rvz::CopiesEnded::ForSure:
          journal.writeLine(
              rvz::Journal::Priority::Warning,
              "supervisor: the program in " + rvz::toUtf8(folder) + " did not end when asked and was ended");
          return 0;
        case rvz::CopiesEnded::NotAll:
          break;
      }
      journal.writeLine(rvz::Journal::Priority::Error,
                        "supervisor: the program in " + rvz::toUtf8(folder) + " did not end");
      return 1;
    }
    rvz::Win32SupervisorHost host(rvz::programFileFolder() + L"\\" + rvz::kProgramFileName, arguments);
    return rvz::superviseProgram(host, journal, supervisorTimes());
  } catch (const rvz::Failure& failure) {
    journal.writeLine(rvz::Journal::Priority::Error, std::string("supervisor: ") + failure.what());
    return 1;
  }
}
