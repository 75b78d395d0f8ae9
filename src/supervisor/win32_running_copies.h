#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace rvz {

// The supervisor's and the program's file names.
inline constexpr wchar_t kSupervisorFileName[] = L"ruvuzavizer-supervisor.exe";
inline constexpr wchar_t kProgramFileName[] = L"ruvuzavizer.exe";

struct RunningCopy {
  DWORD processId = 0;
  bool supervisor = false;
};

// The processes, among those we may look at and besides our own, that run
// the supervisor or the program from `folder`.
std::vector<RunningCopy> copiesRunningFrom(const std::wstring& folder);

// What ending the copies running from a folder came to.
enum class CopiesEnded { ByThemselves, ForSure, NotAll };

// Asks every copy running from `folder` to close, again and again, until
// none runs or `graceMs` have passed, then ends those left for sure,
// supervisors first. An installer runs this before it replaces or removes
// the files.
CopiesEnded endCopiesRunningFrom(const std::wstring& folder, DWORD graceMs);

}  // namespace rvz
