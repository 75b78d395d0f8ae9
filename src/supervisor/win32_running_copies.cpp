#include "supervisor/win32_running_copies.h"

#include <tlhelp32.h>

#include <algorithm>

#include "platform/windows/win32_failure.h"
#include "platform/windows/win32_handle.h"
#include "supervisor/win32_supervisor_host.h"

namespace rvz {
namespace {

constexpr DWORD kRetryMs = 200;

// Ignores case without regard to locale, as Windows file names usually compare: "C:\App" equals
// "c:\app".
bool sameText(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                              TRUE) == CSTR_EQUAL;
}

// The folder cut from a process's path has no final separator, so "C:\App\" must become "C:\App"
// to match it.
std::wstring withoutFinalSeparator(std::wstring folder) {
  while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  return folder;
}

// The full path of the program file of `processId`, or empty when we may
// not look.
std::wstring programFileOf(DWORD processId) {
  const UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  if (!process.valid()) return {};
  std::wstring path(32768, L'\0');
  DWORD length = static_cast<DWORD>(path.size());
  if (QueryFullProcessImageNameW(process.get(), 0, path.data(), &length) == FALSE) return {};
  // On success `length` is the number of characters written, without the terminator; uncut, the
  // trailing nulls would spoil the comparison.
  path.resize(length);
  return path;
}

}  // namespace

std::vector<RunningCopy> copiesRunningFrom(const std::wstring& folder) {
  const std::wstring wanted = withoutFinalSeparator(folder);
  const UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.valid()) throw win32Failure("CreateToolhelp32Snapshot");
  std::vector<RunningCopy> found;
  // An uninstall runs us from that folder.
  const DWORD self = GetCurrentProcessId();
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more != FALSE;
       more = Process32NextW(snapshot.get(), &entry)) {
    const std::wstring name = entry.szExeFile;
    if (entry.th32ProcessID == self) continue;
    const bool supervisor = sameText(name, kSupervisorFileName);
    if (!supervisor && !sameText(name, kProgramFileName)) continue;
    const std::wstring file = programFileOf(entry.th32ProcessID);
    const std::size_t separator = file.find_last_of(L"\\/");
    if (separator != std::wstring::npos && sameText(file.substr(0, separator), wanted)) {
      found.push_back({entry.th32ProcessID, supervisor});
    }
  }
  return found;
}

CopiesEnded endCopiesRunningFrom(const std::wstring& folder, DWORD graceMs) {
  const ULONGLONG deadline = GetTickCount64() + graceMs;
  std::vector<RunningCopy> running = copiesRunningFrom(folder);
  for (; !running.empty() && GetTickCount64() < deadline; running = copiesRunningFrom(folder)) {
    // A supervisor ends its program and then itself; a program of an
    // install without one ends by itself.
    for (const RunningCopy& copy : running) askToClose(copy.processId);
    Sleep(kRetryMs);
  }
  if (running.empty()) return CopiesEnded::ByThemselves;
  // A supervisor left running would start its program again.
  std::stable_partition(running.begin(), running.end(),
                        [](const RunningCopy& copy) { return copy.supervisor; });
  for (const RunningCopy& copy : running) {
    const UniqueHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, copy.processId));
    if (process.valid()) endForSure(process.get());
  }
  return copiesRunningFrom(folder).empty() ? CopiesEnded::ForSure : CopiesEnded::NotAll;
}

}  // namespace rvz
