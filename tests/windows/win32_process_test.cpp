/*
 * Checks how the program reads its command line, finds its own folder and recognises another
 * running instance. The splitting of the command line is a plain function tested by a table; the
 * rest needs real process objects and a named mutex. Holding the mutex name is not enough to count
 * as a running instance: one must also answer.
 */
#include "platform/windows/win32_process.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "common/failures.h"
#include "platform/windows/win32_event_loop.h"
#include "platform/windows/win32_handle.h"
#include "platform/windows/win32_unicode.h"

namespace rvz {
namespace {

struct CommandLineCase {
  const char* name;
  const wchar_t* commandLine;
  const wchar_t* arguments;
};

void PrintTo(const CommandLineCase& commandLineCase, std::ostream* out) { *out << commandLineCase.name; }

// The name ends at the first blank or tab outside quotes, and the blanks after it are dropped; the
// rest stays as it is. For C:\a"b\prog.exe 12 0 the quote is part of the name, leaving "12 0". An
// unclosed opening quote takes everything.
const CommandLineCase kCommandLines[] = {
    {"QuotedName", LR"("C:\Program Files\Ruvuzavizer\ruvuzavizer.exe" 12 0 http://x)", L"12 0 http://x"},
    {"UnquotedName", L"ruvuzavizer.exe 12 0", L"12 0"},
    {"NameOnly", L"ruvuzavizer.exe", L""},
    {"QuotedNameOnly", LR"("C:\a b\ruvuzavizer.exe")", L""},
    {"BlanksAfterTheName", L"ruvuzavizer.exe    12 0", L"12 0"},
    {"TabsAfterTheName", L"ruvuzavizer.exe\t \t12 0", L"12 0"},
    {"BlanksOnly", L"ruvuzavizer.exe     ", L""},
    {"InnerBlanksKept", L"ruvuzavizer.exe 12  1", L"12  1"},
    {"FinalBlankKept", L"ruvuzavizer.exe 12 1 ", L"12 1 "},
    {"QuotesInTheArgumentsKept", LR"(ruvuzavizer.exe "12 0" x)", LR"("12 0" x)"},
    {"QuoteInsideAnUnquotedName", LR"(C:\a"b\prog.exe 12 0)", L"12 0"},
    {"TextRightAfterTheClosingQuote", LR"("prog.exe"12 0)", L"12 0"},
    {"UnclosedQuoteTakesTheLine", LR"("C:\a b\prog.exe 12 0)", L""},
    {"EmptyLine", L"", L""},
    {"AsWineRebuildsIt", LR"("Z:\tmp\run\ruvuzavizer.exe" 12 0 http://127.0.0.1:8080)",
     L"12 0 http://127.0.0.1:8080"},
};

class ArgumentText : public testing::TestWithParam<CommandLineCase> {};

TEST_P(ArgumentText, IsTheTextAfterTheProgramsName) {
  EXPECT_EQ(argumentTextOf(GetParam().commandLine), std::wstring(GetParam().arguments));
}

INSTANTIATE_TEST_SUITE_P(CommandLines, ArgumentText, testing::ValuesIn(kCommandLines),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(Win32Process, ArgumentTextComesFromThisProcesssCommandLine) {
  Win32Process process("Win32Process test");
  EXPECT_EQ(process.argumentText(), toUtf8(argumentTextOf(GetCommandLineW())));
}

TEST(Win32Process, ProgramFolderHoldsTheProgramAndHasNoFinalSeparator) {
  Win32Process process("Win32Process test");
  const std::string folder = process.programFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_NE(folder.back(), '\\');
  std::wstring module(MAX_PATH * 4, L'\0');
  // Cuts the buffer to the length the system reports, so the comparison sees no trailing zeros.
  module.resize(GetModuleFileNameW(nullptr, module.data(), static_cast<DWORD>(module.size())));
  EXPECT_EQ(toWide(folder) + L"\\" + std::filesystem::path(module).filename().wstring(), module);
}

TEST(Win32Process, OneInstanceHoldsTheGuardUntilItEnds) {
  {
    Win32Process first("Win32Process test");
    EXPECT_FALSE(first.anotherInstanceRunning());
    // Asking again changes nothing for the running instance.
    EXPECT_FALSE(first.anotherInstanceRunning());
  }
  Win32Process after("Win32Process test");
  EXPECT_FALSE(after.anotherInstanceRunning());
  // Opening the mutex succeeds only while some handle to it exists, so this shows that asking for
  // another instance left this one holding it.
  HANDLE guard = OpenMutexW(SYNCHRONIZE, FALSE, kInstanceMutexName);
  EXPECT_NE(guard, nullptr) << "the instance does not hold the guard";
  if (guard != nullptr) CloseHandle(guard);
}

// Any process of the session may hold the guard's name. Held where no
// program of ours answers (here by this process, which has no event loop
// of ours), it does not keep a start from running.
TEST(Win32Process, GuardNameHeldWithoutAnAnsweringInstanceDoesNotStopAStart) {
  // The mutex is created under the program's own name before the start is simulated, so the name
  // is already taken when the question is asked.
  const UniqueHandle squatter(CreateMutexW(nullptr, TRUE, kInstanceMutexName));
  ASSERT_TRUE(squatter.valid());
  Win32Process start("Win32Process squatter test");
  EXPECT_FALSE(start.anotherInstanceRunning());
  // With nobody to answer, activation has to report a failure and not return as if it had worked.
  EXPECT_THROW(start.activateRunningInstance(), PlatformFailure);
}

TEST(Win32Process, ActivationWithoutAnotherInstanceIsAFailure) {
  // Our own loop's window is there, and must not be taken for another's.
  Win32EventLoop loop(L"Win32Process activation test");
  Win32Process process("Win32Process activation test");
  EXPECT_THROW(process.activateRunningInstance(), PlatformFailure);
}

}  // namespace
}  // namespace rvz
