// Wires the supervisor to Windows: `ruvuzavizer-supervisor.exe ARGUMENTS`
// keeps `ruvuzavizer.exe ARGUMENTS` beside it running;
// `ruvuzavizer-supervisor.exe --end-running FOLDER` ends the copies running
// from FOLDER for an installer (exit status 1 if one stays).
#include <windows.h>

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
// Long enough for a program in the middle of a slow fetch or a slide.
constexpr DWORD kEndTimeoutMs = 20000;

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  rvz::Win32Journal journal;
  try {
    const std::wstring arguments = rvz::argumentTextOf(GetCommandLineW());
    if (arguments.starts_with(kEndRunning)) {
      const std::wstring folder = arguments.substr(kEndRunning.size());
      if (rvz::endCopiesRunningFrom(folder, kEndTimeoutMs)) return 0;
      journal.writeLine(rvz::Journal::Priority::Error,
                        "supervisor: the program in " + rvz::toUtf8(folder) + " did not end");
      return 1;
    }
    rvz::Win32SupervisorHost host(rvz::programFileFolder() + L"\\" + rvz::kProgramFileName, arguments);
    return rvz::superviseProgram(host, journal);
  } catch (const rvz::Failure& failure) {
    journal.writeLine(rvz::Journal::Priority::Error, std::string("supervisor: ") + failure.what());
    return 1;
  }
}
