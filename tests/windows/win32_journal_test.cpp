/*
 * Checks the journal by putting a pipe in place of the process's standard error handle and reading
 * back the bytes written. The handle is a setting of the whole process, so each test restores it
 * before it ends.
 */
#include "platform/windows/win32_journal.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace rvz {
namespace {

// The standard error handle pointed at a pipe for as long as the object
// lives.
class CapturedStderr {
 public:
  CapturedStderr() : previous_(GetStdHandle(STD_ERROR_HANDLE)) {
    // The pipe holds about 64 KiB. Nobody reads while the journal writes, so longer output would
    // block.
    EXPECT_NE(CreatePipe(&read_, &write_, nullptr, 1 << 16), FALSE);
    SetStdHandle(STD_ERROR_HANDLE, write_);
  }
  ~CapturedStderr() {
    SetStdHandle(STD_ERROR_HANDLE, previous_);
    CloseHandle(read_);
    CloseHandle(write_);
  }
  CapturedStderr(const CapturedStderr&) = delete;
  CapturedStderr& operator=(const CapturedStderr&) = delete;

  // Everything written so far.
  std::string text() const {
    std::string all;
    DWORD available = 0;
    // The write end stays open, so a plain read of an empty pipe would wait for ever. Peeking
    // first limits each read to what is there.
    while (PeekNamedPipe(read_, nullptr, 0, nullptr, &available, nullptr) != FALSE && available > 0) {
      std::string chunk(available, '\0');
      DWORD got = 0;
      if (ReadFile(read_, chunk.data(), available, &got, nullptr) == FALSE) break;
      all.append(chunk, 0, got);
    }
    return all;
  }

 private:
  HANDLE previous_;
  HANDLE read_ = nullptr;
  HANDLE write_ = nullptr;
};

TEST(Win32Journal, WritesEachLineWholeToTheStandardErrorHandle) {
  CapturedStderr captured;
  Win32Journal journal;
  journal.writeLine(Journal::Priority::Info, "start: version 2.0.0");
  journal.writeLine(Journal::Priority::Warning, "caf\xC3\xA9");
  // The UTF-8 bytes of the second line must arrive unchanged.
  EXPECT_EQ(captured.text(), "ruvuzavizer: start: version 2.0.0\r\nruvuzavizer: caf\xC3\xA9\r\n");
}

TEST(Win32Journal, WithoutAStandardErrorHandleWritesNothingAndGoesOn) {
  const HANDLE previous = GetStdHandle(STD_ERROR_HANDLE);
  SetStdHandle(STD_ERROR_HANDLE, nullptr);
  Win32Journal journal;
  EXPECT_NO_THROW(journal.writeLine(Journal::Priority::Info, "stop: closed from outside"));
  SetStdHandle(STD_ERROR_HANDLE, previous);
}

}  // namespace
}  // namespace rvz
