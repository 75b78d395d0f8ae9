#include "platform/posix/stderr_journal.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "scoped_env.h"

namespace rvz {
namespace {

using Priority = Journal::Priority;

// Stderr pointed at one end of a socket pair (the journal's stream is a
// socket) for as long as the object lives; the other end reads it.
class CapturedStderr {
 public:
  CapturedStderr() {
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends_), 0);
    // Keeps a duplicate of the real stderr, since the dup2 below closes what descriptor 2 referred
    // to and the destructor needs it back.
    previous_ = dup(STDERR_FILENO);
    dup2(ends_[0], STDERR_FILENO);
  }
  ~CapturedStderr() {
    dup2(previous_, STDERR_FILENO);
    close(previous_);
    close(ends_[0]);
    close(ends_[1]);
  }
  // A copy would hold the same descriptor numbers, and its destructor would restore and close them
  // a second time.
  CapturedStderr(const CapturedStderr&) = delete;
  CapturedStderr& operator=(const CapturedStderr&) = delete;

  // "DEVICE:INODE" of the stream, as the journal names it.
  std::string name() const {
    // After dup2, ends_[0] and descriptor 2 share one socket, so its device and inode are those of
    // stderr too.
    struct stat info {};
    fstat(ends_[0], &info);
    return std::to_string(info.st_dev) + ':' + std::to_string(info.st_ino);
  }

  std::string text() const {
    std::string all;
    char chunk[4096];
    ssize_t n = 0;
    // The writing end is still open, so a plain recv would block once the socket is drained; with
    // MSG_DONTWAIT it returns -1 and ends the loop. Reading consumes the text, so a second call
    // returns only what was written since.
    while ((n = recv(ends_[1], chunk, sizeof chunk, MSG_DONTWAIT)) > 0)
      all.append(chunk, static_cast<std::size_t>(n));
    return all;
  }

 private:
  int ends_[2] = {-1, -1};
  int previous_ = -1;
};

enum class Stream { Ours, Other, Unset, Garbage };

struct StreamCase {
  const char* name;
  Stream stream;
  std::string expected;
};

class StderrJournalPriority : public testing::TestWithParam<StreamCase> {};

TEST_P(StderrJournalPriority, PrefixesThePriorityOnlyWhenStderrIsTheJournal) {
  CapturedStderr captured;
  std::optional<std::string> value;
  switch (GetParam().stream) {
    case Stream::Ours:
      value = captured.name();
      break;
    // The added digit alters only the inode: "9:123" becomes "9:1231", well formed but naming
    // another stream.
    case Stream::Other:
      // A parent's journal stream, inherited by a program whose stderr now
      // goes elsewhere.
      value = captured.name() + "1";
      break;
    case Stream::Unset:
      break;
    case Stream::Garbage:
      value = "journal";
      break;
  }
  const test::ScopedEnv variable("JOURNAL_STREAM", value);
  StderrJournal journal;
  journal.writeLine(Priority::Error, "stop: failure: Overflow");
  journal.writeLine(Priority::Warning, "refresh failed: HTTP status 500");
  journal.writeLine(Priority::Info, "start: version 2.0.0");
  EXPECT_EQ(captured.text(), GetParam().expected);
}

// The prefixes are syslog levels: 3 for Error, 4 for Warning, 6 for Info. The other three cases
// expect the same lines without them.
INSTANTIATE_TEST_SUITE_P(Streams, StderrJournalPriority,
                         testing::Values(StreamCase{"TheJournal", Stream::Ours,
                                                    "<3>ruvuzavizer: stop: failure: Overflow\n"
                                                    "<4>ruvuzavizer: refresh failed: HTTP status 500\n"
                                                    "<6>ruvuzavizer: start: version 2.0.0\n"},
                                         StreamCase{"AnotherStream", Stream::Other,
                                                    "ruvuzavizer: stop: failure: Overflow\n"
                                                    "ruvuzavizer: refresh failed: HTTP status 500\n"
                                                    "ruvuzavizer: start: version 2.0.0\n"},
                                         StreamCase{"NoJournal", Stream::Unset,
                                                    "ruvuzavizer: stop: failure: Overflow\n"
                                                    "ruvuzavizer: refresh failed: HTTP status 500\n"
                                                    "ruvuzavizer: start: version 2.0.0\n"},
                                         StreamCase{"MalformedName", Stream::Garbage,
                                                    "ruvuzavizer: stop: failure: Overflow\n"
                                                    "ruvuzavizer: refresh failed: HTTP status 500\n"
                                                    "ruvuzavizer: start: version 2.0.0\n"}),
                         [](const testing::TestParamInfo<StreamCase>& param) {
                           // Becomes part of the test's name, so each case needs a unique name of
                           // letters, digits or underscores.
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace rvz
