// What the manager reads of a configuration tree: every unit in order, the
// channel lists with their entry ids, and the tree's own answers for what is
// missing.
#include "services/device-family/core/unit_list_reader.h"

#include <gtest/gtest.h>

#include "framework/testing/service_test_support.h"

namespace tuvo::test {
namespace {

UtilTypedValue Long(int32_t v) { return UtilTypedValue(v, 0, kMakeOwning); }
UtilTypedValue Text(const char* t) { return UtilTypedValue(t, 0, kMakeOwning); }

// Builds one tree whose three units each lack something different, reads it once, then reads a
// tree with nothing in it. The expectations pin three separate answers for a missing value: -1 for
// a number, empty for a text, and no value at all for a password.
TEST(UnitListReaderTest, ReadsUnitsAndChannelsInTreeOrderAndLeavesMissingValuesAsTheTreeAnswers) {
  EnsureServiceSetup();
  UtilValues tree(0, kValuesTree, kMakeShared);
  tree.PutValue("/comServiceInfo/searchHttpPort", Long(8080));
  tree.PutValue("/comServiceInfo/serialContConnect", UtilTypedValue(true, 0, kMakeOwning));
  tree.PutValue("/comServiceInfo/defaultPassword", Text("from-setting"));
  tree.PutValue("/unitList/unit[0]", Long(0));
  tree.PutValue("/unitList/unit[0]/id", Text("7"));  // ids may be stored as text
  tree.PutValue("/unitList/unit[0]/ip", Text("198.18.0.7"));
  tree.PutValue("/unitList/unit[0]/httpPort", Long(80));
  tree.PutValue("/unitList/unit[0]/password", Text("p"));
  tree.PutValue("/unitList/unit[0]/jpegChList/ch[0]/id", Long(2));
  tree.PutValue("/unitList/unit[0]/jpegChList/ch[0]/framesize", Text("640x480"));
  tree.PutValue("/unitList/unit[0]/jpegChList/ch[0]/transmissionMode", Text("Multicast"));
  // The ids run 11, then 10, against the order of the entries, so a reader that sorted channels by
  // id would fail the checks below.
  tree.PutValue("/unitList/unit[0]/g711ChList/ch[0]/id", Long(11));
  tree.PutValue("/unitList/unit[0]/g711ChList/ch[1]/id", Long(10));
  tree.PutValue("/unitList/unit[1]/id", Long(9));  // no value, no address, no lists
  tree.PutValue("/unitList/unit[2]/id", Long(10));
  tree.PutValue("/unitList/unit[2]/password", Text(""));  // as written from the list's template

  const UnitList list = ReadUnitList(tree);
  EXPECT_EQ(list.searchHttpPort, 8080);
  EXPECT_TRUE(list.serialContConnect);
  EXPECT_EQ(list.defaultPassword, "from-setting");
  ASSERT_EQ(list.units.size(), 3U);
  const UnitEntry& first = list.units[0];
  // The node id is the tree's own handle for the entry and is compared with a fresh lookup of the
  // same path. It is not the configured id, which is 7 here.
  EXPECT_EQ(first.nodeId, tree.GetId("/unitList/unit[0]"));
  EXPECT_EQ(first.slotValue, 0);
  EXPECT_EQ(first.id, 7);
  EXPECT_EQ(first.ip, "198.18.0.7");
  EXPECT_EQ(first.httpPort, 80);
  // No alarmPort was put, so the lookup of its path fails and the reader answers -1.
  EXPECT_EQ(first.alarmPort, -1);
  EXPECT_EQ(first.password, "p");
  EXPECT_EQ(first.userName, "");
  ASSERT_EQ(first.jpegChannels.size(), 1U);
  EXPECT_EQ(first.jpegChannels[0].nodeId, tree.GetId("/unitList/unit[0]/jpegChList/ch[0]"));
  EXPECT_EQ(first.jpegChannels[0].id, 2);
  EXPECT_EQ(first.jpegChannels[0].framerate, -1);
  EXPECT_EQ(first.jpegChannels[0].framesize, "640x480");
  EXPECT_EQ(first.jpegChannels[0].transmissionMode, "Multicast");
  ASSERT_EQ(first.g711Channels.size(), 2U);
  EXPECT_EQ(first.g711Channels[0].id, 11);
  EXPECT_EQ(first.g711Channels[1].id, 10);
  EXPECT_TRUE(first.alarmChannels.empty());
  const UnitEntry& second = list.units[1];
  EXPECT_EQ(second.id, 9);
  EXPECT_EQ(second.ip, "");
  // The two units without a password get there by different ways: unit[1] has no password node,
  // while unit[2] has one with empty text, which ReadUnit resets.
  EXPECT_FALSE(second.password.has_value()) << "no password: the record keeps its default";
  EXPECT_TRUE(second.serialChannels.empty());
  EXPECT_FALSE(list.units[2].password.has_value()) << "an empty password is none of its own";

  UtilValues empty(0, kValuesTree, kMakeShared);
  const UnitList none = ReadUnitList(empty);
  EXPECT_TRUE(none.units.empty());
  // These service settings are looked up by absolute path, so this covers a different way to -1
  // than alarmPort above.
  EXPECT_EQ(none.searchHttpPort, -1);
  EXPECT_FALSE(none.serialContConnect);
  EXPECT_EQ(none.defaultPassword, "") << "no setting, no password";
}

}  // namespace
}  // namespace tuvo::test
