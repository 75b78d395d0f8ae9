/*
 * Runs a whole refresh on a FeedRig and checks which lines reach the journal and at what priority.
 * Two tables drive the parameterised tests: each case sets up pictures and either a server answer
 * or a thrown FetchFailure, calls refreshFeed() once and compares the journal exactly. Three plain
 * tests cover oversized and binary answers, a server base without a host, and a program ending
 * during the fetch. Set-up has to be complete before the refresh, because the journal is judged
 * after that single call.
 */
#include "feed/refresh_report.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/failures.h"
#include "feed_rig.h"

namespace rvz {
namespace {

using test::FeedRig;

// Speed 5 goes with 200 frames here and -2 with 410 in the table below; both fit 350 - 30 * speed.
// The picture count is of files, not of what decodes, so the bad.png and huge.png cases expect
// this same line.
constexpr const char* kGood1 =
    "refresh: good answer: speed 5 (200 transition frames), 10 seconds per picture, 1 picture in the "
    "playlist";

// What one refresh writes to the journal, with the images folder holding
// `pictures` (a name starting with "bad" does not decode, one starting with
// "huge" needs more memory than there is) and the server
// answering `body`, or the request failing with `failure`.
struct ReportCase {
  const char* name;
  // With nullopt the request throws a FetchFailure carrying `failure`; with a body, `failure` is
  // not read.
  std::optional<std::string> body;
  std::string failure;
  std::vector<std::string> lines;
  // The defaults let a case stop after `lines`. Initialisation is by position, so a case that sets
  // imagesFolder must spell out its pictures too.
  std::vector<std::string> pictures = {"red.bmp"};
  bool imagesFolder = true;
};

// The instantiated tests run as Outcomes/RefreshReport, so they do not clash with the plain TESTs
// further down that use RefreshReport as their suite name.
class RefreshReport : public testing::TestWithParam<ReportCase> {};

TEST_P(RefreshReport, WritesOneLineForTheOutcome) {
  const ReportCase& c = GetParam();
  FeedRig rig;
  if (c.imagesFolder) rig.imagesFolder();
  for (const std::string& name : c.pictures) {
    if (name.starts_with("bad")) {
      rig.undecodable(name);
    } else if (name.starts_with("huge")) {
      rig.picture(name, rgb(255, 0, 0));
      // The picture is first registered like a good one; this entry then makes loading it fail.
      // The set is keyed by the playlist entry, not by the bare file name.
      rig.fake.pictures.outOfMemory.insert(FeedRig::entry(name));
    } else {
      rig.picture(name, rgb(255, 0, 0));
    }
  }
  if (c.body) {
    rig.answer(*c.body);
  } else {
    // The return type is spelled out because a lambda that only throws would deduce void.
    rig.fake.http.respond = [&c](const std::string&) -> std::string { throw FetchFailure(c.failure); };
  }

  rig.refreshFeed();

  // Comparing the whole vector fixes the number and order of lines, so an unexpected extra line
  // fails the case as well.
  EXPECT_EQ(rig.fake.journal.lines, c.lines);
}

// 4 + 100 = 104 bytes. The expected line keeps 4 + 56 = 60 of them before the dots. The cut counts
// raw bytes, since the kept piece is 63 characters once escaped.
const std::string kHostile = "\x1b[2J" + std::string(100, 'x');

// The speed has two separate limits: 40000 does not fit 16 bits, while 1093 does but lies past
// 1092. A failure reason is cut later than a first line: "bad\n" and 96 r's make 100 bytes. Lines
// end at \n alone, so the \r stays in the first line and "OK\r" is refused.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, RefreshReport,
    testing::Values(
        ReportCase{"Good", "OK\n5\n10\n", "", {kGood1}},
        ReportCase{
            "GoodWithThreePictures",
            "OK\n-2\n0",
            "",
            {"refresh: good answer: speed -2 (410 transition frames), 0 seconds per picture, 3 pictures in "
             "the playlist"},
            {"a.bmp", "b.bmp", "c.bmp"}},
        ReportCase{
            "GoodWithAnEmptyFolder",
            "OK\n5\n10\n",
            "",
            {"refresh: good answer: speed 5 (200 transition frames), 10 seconds per picture, 0 pictures in "
             "the playlist"},
            {}},
        ReportCase{"Refused", "NO\n", "", {"refresh: refused: first line \"NO\" is not \"OK\""}},
        ReportCase{"RefusedCarriageReturn",
                   "OK\r\n5\r\n10\r\n",
                   "",
                   {"refresh: refused: first line \"OK\\x0d\" is not \"OK\""}},
        ReportCase{
            "RefusedHostileFirstLineIsCutAndEscaped",
            kHostile + "\n5\n10",
            "",
            {"refresh: refused: first line \"\\x1b[2J" + std::string(56, 'x') + "...\" is not \"OK\""}},
        ReportCase{"RefusedErrorPage",
                   "<html><body>Not Found</body></html>\n",
                   "",
                   {"refresh: refused: first line \"<html><body>Not Found</body></html>\" is not \"OK\""}},
        ReportCase{"EmptyAnswer", "", "", {"refresh failed: the answer is empty"}},
        ReportCase{"OnlyOk", "OK", "", {"refresh failed: line 1 (transition speed) is missing"}},
        ReportCase{"SpeedNotANumber",
                   "OK\nfast\n10",
                   "",
                   {"refresh failed: line 1 (transition speed) \"fast\" is not a whole number from -32768 to "
                    "32767"}},
        ReportCase{
            "SpeedBeyond16Bits",
            "OK\n40000\n10",
            "",
            {"refresh failed: line 1 (transition speed) \"40000\" is not a whole number from -32768 to "
             "32767"}},
        ReportCase{"SpeedTooHigh",
                   "OK\n1093\n10",
                   "",
                   {"refresh failed: line 1 (transition speed) \"1093\" is outside -1080 to 1092"}},
        ReportCase{"NoLineTwo", "OK\n5", "", {"refresh failed: line 2 (seconds per picture) is missing"}},
        ReportCase{
            "LineTwoBinary",
            "OK\n5\n\xff\xfe\x01",
            "",
            {"refresh failed: line 2 (seconds per picture) \"\\xff\\xfe\\x01\" is not a whole number from "
             "-32768 to 32767"}},
        ReportCase{"ConnectionRefused",
                   std::nullopt,
                   "connection refused or the server unreachable",
                   {"refresh failed: connection refused or the server unreachable"}},
        ReportCase{"TimeOut",
                   std::nullopt,
                   "time-out: no whole answer within 60 s",
                   {"refresh failed: time-out: no whole answer within 60 s"}},
        ReportCase{"ErrorStatus", std::nullopt, "HTTP status 500", {"refresh failed: HTTP status 500"}},
        ReportCase{"BodyTooLarge",
                   std::nullopt,
                   "The answer is larger than 1 MiB",
                   {"refresh failed: The answer is larger than 1 MiB"}},
        ReportCase{"FailureReasonIsCutAndEscaped",
                   std::nullopt,
                   "bad\n" + std::string(200, 'r'),
                   {"refresh failed: bad\\x0a" + std::string(96, 'r') + "..."}},
        ReportCase{"ImagesFolderMissing",
                   "OK\n5\n10\n",
                   "",
                   {"refresh failed: the images folder: Path not found: /opt/ruvuzavizer/images/"},
                   {},
                   false},
        // The picture's own line says why the screen is black.
        ReportCase{"CurrentPictureUndecodable",
                   "OK\n5\n10\n",
                   "",
                   {kGood1, "picture \"bad.png\" cannot be shown: Invalid picture: bad.png"},
                   {"bad.png"}},
        ReportCase{"CurrentPictureOutOfMemory",
                   "OK\n5\n10\n",
                   "",
                   {kGood1, "picture \"huge.png\" cannot be shown: not enough memory to load it"},
                   {"huge.png"}}),
    [](const testing::TestParamInfo<ReportCase>& param) { return std::string(param.param.name); });

using Priority = Journal::Priority;

// A good answer is news; a refusal, a failure and a picture that cannot be
// shown are faults the operator looks for.
struct PriorityCase {
  const char* name;
  std::optional<std::string> body;  // none: the request fails
  std::string picture;
  // One entry per journal line, in the order written: a good answer's Info comes before the
  // Warning about its picture.
  std::vector<Priority> priorities;
};

class RefreshReportPriority : public testing::TestWithParam<PriorityCase> {};

TEST_P(RefreshReportPriority, EachLineCarriesThePriorityOfItsOutcome) {
  const PriorityCase& c = GetParam();
  FeedRig rig;
  rig.imagesFolder();
  // Only the "bad" prefix is special in this test; a name starting with "huge" would be an
  // ordinary picture.
  if (c.picture.starts_with("bad")) {
    rig.undecodable(c.picture);
  } else {
    rig.picture(c.picture, rgb(255, 0, 0));
  }
  if (c.body) {
    rig.answer(*c.body);
  } else {
    rig.fake.http.respond = [](const std::string&) -> std::string { throw FetchFailure("HTTP status 500"); };
  }

  rig.refreshFeed();

  // The lines are printed on a mismatch, to show which text carried the wrong priority.
  EXPECT_EQ(rig.fake.journal.priorities, c.priorities) << testing::PrintToString(rig.fake.journal.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, RefreshReportPriority,
    testing::Values(
        PriorityCase{"Good", "OK\n5\n10\n", "red.bmp", {Priority::Info}},
        PriorityCase{"Refused", "NO\n", "red.bmp", {Priority::Warning}},
        PriorityCase{"BadAnswer", "OK\nfast\n10", "red.bmp", {Priority::Warning}},
        PriorityCase{"RequestFailed", std::nullopt, "red.bmp", {Priority::Warning}},
        PriorityCase{"PictureCannotBeShown", "OK\n5\n10\n", "bad.png", {Priority::Info, Priority::Warning}}),
    [](const testing::TestParamInfo<PriorityCase>& param) { return std::string(param.param.name); });

// Whatever a server sends, each line stays short and printable.
TEST(RefreshReport, LinesHoldOnlyAShortEscapedPieceOfAnyAnswer) {
  std::vector<std::string> bodies;
  std::string everyByte;
  // The counter is an int because a char could not reach 256, and the loop would not end.
  for (int b = 0; b < 256; ++b) everyByte += static_cast<char>(b);
  for (const std::string& junk : {everyByte, std::string(5000, '\x1b'), std::string(100000, 'x')}) {
    // The junk goes in as the whole answer, the speed, the seconds and the first line: 3 kinds by
    // 4 places, 12 bodies. everyByte holds a \n at byte 10, so the line it lands in ends after
    // bytes 0 to 9.
    bodies.push_back(junk);
    bodies.push_back("OK\n" + junk + "\n10");
    bodies.push_back("OK\n5\n" + junk);
    bodies.push_back(junk + "\n5\n10");
  }
  for (const std::string& body : bodies) {
    // A new rig for each body keeps the journal at one line, which the size check relies on.
    FeedRig rig;
    rig.answer(body);
    rig.refreshFeed();
    ASSERT_EQ(rig.fake.journal.lines.size(), 1u);
    const std::string& line = rig.fake.journal.lines[0];
    // For 5000 escape bytes as the first line, 60 are kept at four characters each: 240, plus 3
    // dots and 43 of wording, is 286.
    EXPECT_LE(line.size(), 400u) << line;
    // Bytes from 0x80 up fail whether char is signed or not: as negative values they miss the
    // lower bound, otherwise the upper one.
    for (const char c : line) ASSERT_TRUE(c >= 0x20 && c <= 0x7e) << line;
  }
}

TEST(RefreshReport, ServerBaseWithoutAHostIsNamed) {
  FeedRig rig;
  rig.settings.serverBase = "http:/";
  // The server has a good answer ready, so the expected failure can only come from the base.
  rig.answer("OK\n5\n10\n");
  rig.refreshFeed();
  EXPECT_EQ(
      rig.fake.journal.lines,
      std::vector<std::string>{"refresh failed: The server base http:/ is not http://host or https://host"});
}

TEST(RefreshReport, ProgramEndingDuringTheFetchWritesNothing) {
  FeedRig rig;
  rig.fake.http.respond = [&rig](const std::string&) {
    // Termination is requested inside the fetch, after the refresh has begun and before its answer
    // is handled. The answer itself is good, so the empty journal is due to the ending and not to
    // a bad reply.
    rig.fake.loop.requestTermination();
    return std::string("OK\n5\n10\n");
  };
  rig.refreshFeed();
  EXPECT_TRUE(rig.fake.journal.lines.empty());
}

}  // namespace
}  // namespace rvz
