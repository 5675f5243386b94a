// The alarm database's waiting requests: sessions take turns, and a full
// queue pushes out the flood's own oldest request, never another session's.
#include "services/database/service/request_lanes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/testing/service_app_fixture.h"

namespace tuvo::database {
namespace {

// Gives each request a name such as "7:0", so that Drain can turn the order in which Pop hands
// them out into one list of strings to compare.
class RequestLanesTest : public test::ServiceAppTest {
 protected:
  // A request that names itself, "<session>:<n>".
  static TuvoMessage Request(int32_t session, int n) {
    TuvoMessage message(0, 0, kMakeShared);
    UtilValues values(0, 0, kMakeShared);
    const std::string name = std::to_string(session) + ":" + std::to_string(n);
    values.PutValue(PathText("/param/name"), UtilTypedValue(name.c_str(), 0, kMakeOwning));
    message.SetValues(values);
    return message;
  }
  static std::string Name(TuvoMessage& message) {
    bool ok = true;
    const char* text = message.GetValues().GetStringPtr(PathText("/param/name"), ok);
    // A missing name reads as empty text, so it fails a comparison instead of building a string
    // from a null pointer.
    return ok && text != nullptr ? text : "";
  }
  static std::vector<std::string> Drain(RequestLanes& lanes) {
    std::vector<std::string> order;
    while (std::optional<TuvoMessage> next = lanes.Pop()) order.push_back(Name(*next));
    return order;
  }
};

TEST_F(RequestLanesTest, ALateSessionIsServedAfterOneRequestOfTheFlood) {
  RequestLanes lanes(1000);
  // Push hands back the request it had to push out; an empty result means there was room.
  for (int n = 0; n < 5; ++n) EXPECT_FALSE(lanes.Push(7, Request(7, n)));
  EXPECT_FALSE(lanes.Push(9, Request(9, 0)));  // the event log's alarm, behind the flood
  EXPECT_FALSE(lanes.Push(-1, Request(-1, 0)));  // the service's own maintenance
  EXPECT_EQ(lanes.Size(), 7u);
  // One request a turn: 7, 9 and -1 each give their first, then only lane 7 has any left and its
  // other four follow in order.
  EXPECT_EQ(Drain(lanes), (std::vector<std::string>{"7:0", "9:0", "-1:0", "7:1", "7:2", "7:3", "7:4"}));
  EXPECT_TRUE(lanes.Empty());
}

TEST_F(RequestLanesTest, AFullQueuePushesOutTheLongestLanesOldest) {
  RequestLanes lanes(4);
  EXPECT_FALSE(lanes.Push(9, Request(9, 0)));
  for (int n = 0; n < 3; ++n) EXPECT_FALSE(lanes.Push(7, Request(7, n)));
  std::optional<TuvoMessage> first = lanes.Push(7, Request(7, 3));
  ASSERT_TRUE(first);
  EXPECT_EQ(Name(*first), "7:0") << "the flood's own oldest goes";
  // Lane 7 now holds 1, 2 and 3 against the single request of 9, so it is still the longest.
  std::optional<TuvoMessage> second = lanes.Push(9, Request(9, 1));
  ASSERT_TRUE(second);
  EXPECT_EQ(Name(*second), "7:1") << "still the flood's, though the newcomer is another session";
  EXPECT_EQ(lanes.Size(), 4u);
  // Each lane has two left, and 9 came first, so it keeps the first turn.
  EXPECT_EQ(Drain(lanes), (std::vector<std::string>{"9:0", "7:2", "9:1", "7:3"}));
}

TEST_F(RequestLanesTest, ALaneThatEmptiesByPushOutLosesItsTurn) {
  RequestLanes lanes(2);
  EXPECT_FALSE(lanes.Push(3, Request(3, 0)));
  EXPECT_FALSE(lanes.Push(4, Request(4, 0)));
  std::optional<TuvoMessage> out = lanes.Push(5, Request(5, 0));  // lanes of one: the first found goes
  ASSERT_TRUE(out);
  EXPECT_EQ(Name(*out), "3:0");
  // Lane 3 has left the turn order too, so the first Pop goes to 4.
  EXPECT_EQ(Drain(lanes), (std::vector<std::string>{"4:0", "5:0"}));
}

}  // namespace
}  // namespace tuvo::database
