#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace rvz {

// The supervisor's and the program's file names.
inline constexpr wchar_t kSupervisorFileName[] = L"ruvuzavizer-supervisor.exe";
inline constexpr wchar_t kProgramFileName[] = L"ruvuzavizer.exe";

// The processes, among those we may look at and besides our own, that run
// the supervisor or the program from `folder`.
std::vector<DWORD> copiesRunningFrom(const std::wstring& folder);

// Asks every copy running from `folder` to close, again and again, until
// none runs or `timeoutMs` have passed; true when none runs. An installer
// runs this before it replaces or removes the files.
bool endCopiesRunningFrom(const std::wstring& folder, DWORD timeoutMs);

}  // namespace rvz
