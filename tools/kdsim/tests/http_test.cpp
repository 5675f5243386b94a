/*
 * Checks, without a socket, how HTTP request text becomes a reply: ParseRequestHead splits the
 * head, ParseQuery turns the query into items, and a ParamStore built for one model answers them.
 * Ask joins the last two steps, so the store cases can be written as plain query strings. Time is
 * a number handed in with each call, which lets movement be tested without waiting. A store keeps
 * what earlier requests set, so the order of the Ask calls matters within a test, while each test
 * or table row starts from a new store.
 */
#include <gtest/gtest.h>

#include "http_api.h"
#include "http_request.h"

namespace kdsim {
namespace {

TEST(HttpRequest, HeadNeedsTheEmptyLineAndKeepsSpacesOfTheTarget) {
  HttpRequest req;
  const std::string text =
      "GET /api/param?app.key=a%2Fb c HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic YWRtaW46\r\n\r\nGET";
  // The first 40 bytes end at the CR of the request line, so the empty line that closes a head has
  // not arrived yet.
  EXPECT_EQ(ParseRequestHead(text.substr(0, 40), req).status, HeadStatus::kIncomplete);
  const auto r = ParseRequestHead(text, req);
  ASSERT_EQ(r.status, HeadStatus::kComplete);
  // The trailing "GET" stands for the start of the next request: length covers the head with its
  // empty line and leaves those 3 bytes to the caller.
  EXPECT_EQ(r.length, text.size() - 3);
  EXPECT_EQ(req.path, "/api/param");
  const auto q = ParseQuery(req.query);
  // The target holds a raw blank, so it has to run up to the last blank before HTTP/1.1, not to
  // the first one. The slash came in as %2F and therefore does not count as unescaped below.
  EXPECT_EQ(QueryValue(q, "app.key"), "a/b c");
  EXPECT_EQ(q.unescaped, 0);
  // An empty password still has its colon.
  const auto cred = DecodeBasicAuth(*FindHeader(req, "authorization"));
  // Stops the test here on a failed decode, since the next lines dereference the result.
  ASSERT_TRUE(cred);
  EXPECT_EQ(cred->first, "admin");
  EXPECT_EQ(cred->second, "");
}

TEST(HttpRequest, MalformedHeadsAreRefused) {
  HttpRequest req;
  // In order: no target, another protocol, a header line without a colon, and a head longer than
  // kMaxRequestHead with no end in sight. The last must be malformed, not incomplete, or a reader
  // would go on collecting bytes for it.
  for (const std::string& bad : {std::string("GET\r\n\r\n"), std::string("GET /x FTP/1\r\n\r\n"),
                                std::string("GET /x HTTP/1.1\r\nno colon\r\n\r\n"),
                                std::string("GET /") + std::string(kMaxRequestHead, 'a')}) {
    EXPECT_EQ(ParseRequestHead(bad, req).status, HeadStatus::kMalformed) << bad.substr(0, 30);
  }
}

TEST(HttpRequest, QueryCountsBytesTheSystemWouldHaveEscaped) {
  // %zz is not a hex pair: it raises bad_escape, yet its item is kept, which is why three items
  // are expected.
  const auto q = ParseQuery("a=b/c&d=%zz&name(1)=x");
  EXPECT_EQ(q.unescaped, 1);  // the "/" in a value; names are never escaped
  EXPECT_TRUE(q.bad_escape);
  EXPECT_EQ(q.items.size(), 3u);
  EXPECT_EQ(q.items[2].name, "name(1)");
}

TEST(HttpRequest, Base64RoundTripAndBadInput) {
  // Lengths 0 to 3 cover each padding form: "a" needs two "=", "ab" one, "abc" none. The empty
  // text must decode to a present, empty value, which differs from a failed decode.
  for (const char* s : {"", "a", "ab", "abc", "admin:secret"}) EXPECT_EQ(Base64Decode(Base64Encode(s)), s);
  // A length that is no multiple of four, padding followed by more data (twice), and characters
  // outside the alphabet.
  for (const char* bad : {"YWJ", "Y=Jj", "YW=j", "****"}) EXPECT_FALSE(Base64Decode(bad)) << bad;
}

// An item with "=" sets a parameter and a bare name asks for it, so one helper serves both
// directions.
HttpReply Ask(ParamStore& s, const std::string& query, std::int64_t now = 0) { return s.Handle(ParseQuery(query), now); }

TEST(ParamStore, PositionsRoundTripInEachModelsOwnForm) {
  struct Case {
    const char* model;
    const char* set;
    const char* get;
    const char* expect;
  };
  const Case cases[] = {
      {"KD-113", "camera.motion.pan=123.45", "camera.motion.pan", "camera.motion.pan=123.45"},
      {"KD-115", "camera.motion.tilt=31.00", "camera.motion.tilt", "camera.motion.tilt=31.00"},
      {"KD-114", "camera.motion.zoom=99.99", "camera.motion.zoom", "camera.motion.zoom=99.99"},
      {"KD-116", "camera.motion.pan=s100", "camera.motion.pan", "camera.motion.pan=s100"},
      {"KD-117", "camera.motion.zoom=x2.00", "camera.motion.zoom", "camera.motion.zoom=x2.00"},
      {"KD-113", "camera.motion.tilt=-12.5", "camera.motion.tilt", "camera.motion.tilt=-12.50"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set);
    ParamStore s(*FindModel(c.model));
    // A set is answered with the name alone, so the expected text is cut at the "=". The query
    // below answers name=value without a line end.
    EXPECT_EQ(Ask(s, c.set).body, std::string(c.set).substr(0, std::string(c.set).find('=')) + "&200 OK\r\n");
    EXPECT_EQ(Ask(s, c.get).body, c.expect);
  }
}

TEST(ParamStore, SettingAnswersOneStatusLinePerName) {
  struct Case {
    const char* model;
    const char* query;
    const char* body;
  };
  // Answers come in the order of the query, and a refused name does not stop the others: in the
  // first row the speed is accepted although the pan of 400.00 after it is not.
  const Case cases[] = {
      {"KD-113", "camera.motion.pan.speed=100&camera.motion.pan=400.00",
       "camera.motion.pan.speed&200 OK\r\ncamera.motion.pan&400 Bad Request\r\n"},
      {"KD-113", "camera.motion.tilt=-0.01&camera.motion.zoom=-0.01&camera.position(0).status=goto",
       "camera.motion.tilt&200 OK\r\ncamera.motion.zoom&200 OK\r\ncamera.position(0).status&200 OK\r\n"},
      {"KD-113", "camera.focus=op_auto", "camera.focus&202 Accepted\r\n"},
      {"KD-116", "camera.focus.mode=far&camera.focus.speed=50", "camera.focus.mode&404 Not Found\r\n"
                                                               "camera.focus.speed&404 Not Found\r\n"},
      {"KD-116", "camera.motion.pan=s1279", "camera.motion.pan&400 Bad Request\r\n"},
      {"KD-110", "peripheral.output_pin.pin(2).status=make", "peripheral.output_pin.pin(2).status&200 OK\r\n"},
      {"KD-110", "camera.motion.pan=1.00", "camera.motion.pan&404 Not Found\r\n"},
      {"KD-109", "system.model=x", "system.model&403 Forbidden\r\n"},
      {"KD-109",
       "peripheral.output_pin(6).pin(1).duration=5&peripheral.output_pin(6).pin(1).status=make",
       "peripheral.output_pin(6).pin(1).duration&200 OK\r\nperipheral.output_pin(6).pin(1).status&200 OK\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    ParamStore s(*FindModel(c.model));
    const auto r = Ask(s, c.query);
    // The reply as a whole stays 200 even when its lines report 400, 403 or 404. A query for a
    // single unknown name differs: there the reply itself is 404.
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, c.body);
  }
}

TEST(ParamStore, QueriesAnswerValuesOrNotFound) {
  ParamStore s(*FindModel("KD-109(E)"));
  EXPECT_EQ(Ask(s, "system.model").body, "system.model=KD-109(E)");
  EXPECT_EQ(Ask(s, "system.alarmlog").status, 200);
  // The value is a&b=c. It has to be escaped again in the answer, or its "&" and "=" would read as
  // separators.
  Ask(s, "video.input(2).comment=a%26b%3Dc");
  EXPECT_EQ(Ask(s, "video.input(2).comment").body, "video.input(2).comment=a%26b%3Dc");
  EXPECT_EQ(Ask(s, "video.input(5).comment").status, 404);
}

TEST(ParamStore, MoveStartedWithModeAndSpeedRunsUntilStop) {
  ParamStore s(*FindModel("KD-113"));
  Ask(s, "camera.motion.pan.mode=right&camera.motion.pan.speed=100", 0);
  // The start names neither direction nor speed; both come from the request before, so the store
  // must have kept them.
  Ask(s, "camera.motion.pan.status=start", 0);
  EXPECT_TRUE(s.Position(500).moving);
  Ask(s, "camera.motion.pan.status=stop", 1000);
  const int stopped = s.Position(1000).pan;
  EXPECT_GT(stopped, 0);
  // A much later time must give the same position, so the stop has to end the movement and not
  // just report it as ended.
  EXPECT_EQ(s.Position(99999).pan, stopped);
  EXPECT_FALSE(s.Position(99999).moving);
}

TEST(ParamStore, HundredthsParseAndFormat) {
  int v = 0;
  // Values are whole hundredths: "7" is 700 and "1.5" is 150, the missing digits counting as
  // zeros. "-0.01" shows that the sign must survive a whole part of 0.
  for (const auto& [text, value] : std::vector<std::pair<std::string, int>>{
           {"0.00", 0}, {"123.45", 12345}, {"-0.01", -1}, {"7", 700}, {"1.5", 150}}) {
    EXPECT_TRUE(ParseHundredths(text, v)) << text;
    EXPECT_EQ(v, value) << text;
  }
  // A point needs one or two digits after it, and a sign needs a number.
  for (const char* bad : {"", "-", "1.", "1.234", "a", "1e3"}) EXPECT_FALSE(ParseHundredths(bad, v)) << bad;
  EXPECT_EQ(FormatHundredths(-1), "-0.01");
  EXPECT_EQ(FormatHundredths(12345), "123.45");
}

}  // namespace
}  // namespace kdsim
