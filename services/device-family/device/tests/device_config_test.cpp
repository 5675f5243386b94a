/*
 * Checks the readers that pull device settings out of a configuration tree: error texts, serial
 * camera types, unit and camera names, and the stored positions of a steered camera. Each test
 * fills the fixture's fresh tree by path, then calls the readers on it. The common rules are that
 * entries are found by their stored id and not by their list index, that the first entry of a
 * repeated id wins, and that a missing entry gives an empty text or -1 instead of an error.
 */
#include "services/device-family/device/device_config.h"

#include <gtest/gtest.h>

#include "framework/testing/values_fixture.h"

namespace tuvo {
namespace {

UtilTypedValue Long(int32_t v) {
  UtilTypedValue t(0, 0, kMakeOwning);
  t.SetLong(v);
  return t;
}
UtilTypedValue Text(const char* s) { return UtilTypedValue(s, 0, kMakeOwning); }

class DeviceConfigTest : public ::testing::Test {
 protected:
  // Members are constructed in declaration order, so this one has to stay above tree_; moved below
  // it, the setup would run too late for the tree's constructor.
  struct Setup {
    Setup() { test::EnsureValuesSetup(); }
  } setup_;  // the factories exist before the tree is made
  UtilValues tree_{0, 0, kMakeShared};
};

TEST_F(DeviceConfigTest, ErrorTextsAndSerialCameraTypes) {
  tree_.PutValue("/errorMessage/notConnect", Text("Disconnected"));
  tree_.PutValue("/errorMessage/notEncoded", Text("Not encoded"));
  const DeviceErrorTexts texts = ReadDeviceErrorTexts(tree_);
  EXPECT_EQ(texts.notConnect, "Disconnected");
  EXPECT_EQ(texts.notFound, "") << "a missing entry is empty";
  EXPECT_EQ(texts.notEncoded, "Not encoded");

  tree_.PutValue("/unitList/unit[0]/id", Long(4));
  tree_.PutValue("/unitList/unit[1]/id", Text("7"));  // ids may be stored as text
  tree_.PutValue("/unitList/unit[1]/serialChList/ch[0]/id", Long(0));
  tree_.PutValue("/unitList/unit[1]/serialChList/ch[0]/type", Text("KP-205"));
  tree_.PutValue("/unitList/unit[1]/serialChList/ch[1]/id", Long(1));
  tree_.PutValue("/unitList/unit[1]/serialChList/ch[1]/type", Text("KR-301"));
  tree_.PutValue("/unitList/unit[2]/id", Long(7));
  tree_.PutValue("/unitList/unit[2]/serialChList/ch[0]/id", Long(0));
  tree_.PutValue("/unitList/unit[2]/serialChList/ch[0]/type", Text("KP-201"));
  // Units 1 and 2 both carry id 7, the first as text and the second as a number. KP-205 shows that
  // the text id matched; had it been skipped, unit 2 would have answered KP-201.
  EXPECT_EQ(ReadSerialCameraType(tree_, 7, 0), "KP-205") << "the first unit of the id";
  EXPECT_EQ(ReadSerialCameraType(tree_, 7, 1), "KR-301");
  EXPECT_EQ(ReadSerialCameraType(tree_, 4, 0), "") << "no serialChList";
  // No unit has id 9, which gives the same empty result as a unit without the list, so a caller
  // can't tell the two apart.
  EXPECT_EQ(ReadSerialCameraType(tree_, 9, 0), "");
}

TEST_F(DeviceConfigTest, UnitAndCameraNames) {
  tree_.PutValue("/unitList/unit[0]/id", Long(3));
  tree_.PutValue("/unitList/unit[0]/name", Text("Warehouse"));
  tree_.PutValue("/unitList/unit[0]/jpegChList/ch[0]/id", Long(1));
  tree_.PutValue("/unitList/unit[0]/jpegChList/ch[0]/name", Text("Dock"));
  tree_.PutValue("/unitList/unit[0]/jpegChList/ch[1]/id", Text("2"));
  tree_.PutValue("/unitList/unit[0]/jpegChList/ch[1]/name", Text("Gate"));
  tree_.PutValue("/unitList/unit[1]/id", Long(3));
  tree_.PutValue("/unitList/unit[1]/name", Text("Later"));
  EXPECT_EQ(ReadUnitName(tree_, 3), "Warehouse") << "the first unit of the id";
  EXPECT_EQ(ReadUnitName(tree_, 4), "");
  EXPECT_EQ(ReadCameraName(tree_, 3, 1), "Dock");
  EXPECT_EQ(ReadCameraName(tree_, 3, 2), "Gate");
  // Channel id 0 is not stored, although list index 0 exists with id 1; a reader that went by
  // index would return "Dock" here.
  EXPECT_EQ(ReadCameraName(tree_, 3, 0), "");
  EXPECT_EQ(ReadCameraName(tree_, 5, 1), "");
}

TEST_F(DeviceConfigTest, StoredPositionsOfTheSteeredCamera) {
  const char* node = "tuvo.com.kd-109[0]/unit[2]/ch[1]";
  // Differs from the wanted node in the channel alone, so the whole node text has to match, not
  // just its unit.
  tree_.PutValue("/cameraList/camera[0]/live/control/targetNode", Text("tuvo.com.kd-109[0]/unit[2]/ch[0]"));
  tree_.PutValue("/cameraList/camera[1]/live/control/targetNode", Text(node));
  // The picture channel (3) is deliberately unlike the control channel (1), so the check on
  // videoChannel shows which of the two nodes it was read from.
  tree_.PutValue("/cameraList/camera[1]/live/video/targetNode", Text("tuvo.com.kd-109[0]/unit[2]/ch[3]"));
  const struct {
    const char* id;
    const char* name;
    int32_t pan;
    bool complete;
  } entries[] = {{"5", "Gate", 18000, true}, {"6", "Yard", 100, false}, {"5", "Later", 1, true}, {"x", "Bad", 2, true}};
  for (int i = 0; i < 4; ++i) {
    const std::string p = "/cameraList/camera[1]/positionList/position[" + std::to_string(i) + "]";
    tree_.PutValue((p + "/id").c_str(), Text(entries[i].id));
    tree_.PutValue((p + "/name").c_str(), Text(entries[i].name));
    tree_.PutValue((p + "/pan").c_str(), Long(entries[i].pan));
    tree_.PutValue((p + "/tilt").c_str(), Long(2000));
    // Leaving out the zoom alone makes an entry incomplete; its pan and tilt are still stored.
    if (entries[i].complete) tree_.PutValue((p + "/zoom").c_str(), Long(3000));
  }
  const SerialCameraPositions read = ReadStoredPositions(tree_, node);
  EXPECT_EQ(read.videoChannel, 3);
  ASSERT_EQ(read.positions.size(), 1U) << "incomplete entries and bad ids are left out";
  const StoredPosition& gate = read.positions.at(5);
  EXPECT_EQ(gate.name, "Gate") << "the first entry of an id wins";
  EXPECT_EQ(gate.pan, 18000);
  EXPECT_EQ(gate.tilt, 2000);
  EXPECT_EQ(gate.zoom, 3000);
  // No camera is steered through this node, so there is no video channel to report.
  EXPECT_EQ(ReadStoredPositions(tree_, "tuvo.com.kd-109[0]/unit[9]/ch[0]").videoChannel, -1);
}

}  // namespace
}  // namespace tuvo
