/*
 * Checks the address a refresh asks for and which server bases may be asked at all. feedUrl and
 * checkServerBase are called directly, and FeedRig then shows that a real refresh follows them:
 * the fake HTTP side lists the URLs it was asked for. A base that is turned down ends like any
 * failed refresh, with a black frame and the earlier settings and playlist still in force.
 */
#include "feed/feed_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/failures.h"
#include "feed_rig.h"

namespace rvz {
namespace {

using test::FeedRig;
using test::uniform;

constexpr Pixel kRed = rgb(255, 0, 0);

TEST(FeedRequest, UrlIsBaseThenFeedPathThenDecimalPointId) {
  struct Case {
    std::string base;
    Int16 pointId;
    std::string url;
  };
  const Case cases[] = {
      {"http://feed.test", -3, "http://feed.test/tabs/ruvuzavizer_display.php?SubAction=Display&PointID=-3"},
      {"http://feed.test", 0, "http://feed.test/tabs/ruvuzavizer_display.php?SubAction=Display&PointID=0"},
      {"http://feed.test", 32767,
       "http://feed.test/tabs/ruvuzavizer_display.php?SubAction=Display&PointID=32767"},
      {"http://feed.test", -32768,
       "http://feed.test/tabs/ruvuzavizer_display.php?SubAction=Display&PointID=-32768"},
      {"http://feed.test/", 7, "http://feed.test//tabs/ruvuzavizer_display.php?SubAction=Display&PointID=7"},
      {"HTTPS://feed.test:8443/x", 1,
       "HTTPS://feed.test:8443/x/tabs/ruvuzavizer_display.php?SubAction=Display&PointID=1"},
  };
  // A new rig for each case, so the list of URLs holds that case's request alone. Setting the
  // display point is enough to send it, so the base must be in the settings before that. The base
  // is joined as it stands: a final slash gives "//tabs".
  for (const Case& c : cases) {
    FeedRig rig;
    rig.settings.serverBase = c.base;
    rig.display.setDisplayPoint(c.pointId);
    EXPECT_EQ(feedUrl(c.base, c.pointId), c.url);
    ASSERT_EQ(rig.fake.http.urls, std::vector<std::string>{c.url});
  }
}

struct BaseCase {
  std::string base;
  bool hasHost;
};

// A user name before "@" or a port after ":" does not make up for a missing host, nor do empty
// brackets. The scheme must be http or https, in any letter case.
TEST(FeedRequest, OnlyABaseWithAHostOfItsOwnIsAsked) {
  const BaseCase cases[] = {
      {"http://feed.test", true},
      {"https://feed.test", true},
      {"HtTp://feed.test", true},
      {"http://127.0.0.1:8080/feed/", true},
      {"http://user@feed.test", true},
      {"http://[::1]:8080", true},
      {"http://feed.test?x=1", true},
      // Each of these would make "tabs", the feed path's first segment, the
      // host of the request.
      {"", false},
      {"http:", false},
      {"http:/", false},
      {"http://", false},
      {"http:///x", false},
      {"http://:8080", false},
      {"http://user@", false},
      {"http://user@:8080/x", false},
      {"http://[]:8080", false},
      {"http://?x", false},
      {"feed.test", false},
      {"ftp://feed.test", false},
      {"file:///etc", false},
  };
  for (const BaseCase& c : cases) {
    if (c.hasHost) {
      EXPECT_NO_THROW(checkServerBase(c.base)) << c.base;
    } else {
      EXPECT_THROW(checkServerBase(c.base), FetchFailure) << c.base;
    }
  }
}

TEST(FeedRequest, BaseWithoutAHostFailsTheRefreshBeforeAnyRequest) {
  for (const std::string base : {"http://", "http:", "http:/", "http:///x"}) {
    FeedRig rig;
    rig.picture("red.bmp", kRed);
    rig.answer("OK\n0\n7\n");
    rig.refreshFeed();
    ASSERT_EQ(rig.lastFrame().at(0, 0), kRed);

    // Changed only after a good refresh, so that there are settings and a playlist to keep; the
    // next refresh already works with the new base.
    rig.settings.serverBase = base;
    rig.refreshFeed();

    EXPECT_EQ(rig.fake.http.urls.size(), 1u) << base << ": only the first refresh asked";
    EXPECT_TRUE(uniform(rig.lastFrame(), kBlack)) << base;
    // The first answer's 7 seconds and 350 frames stay in force, and so does
    // its playlist.
    EXPECT_EQ(rig.nextChange(), (FeedRig::Change{7, 350})) << base;
    EXPECT_EQ(rig.lastFrame().at(0, 0), kRed) << base;
  }
}

}  // namespace
}  // namespace rvz
