/*
 * Tests the steps that turn a discovery list into one camera list: choosing the recorders, reading
 * the camera limit, rewriting node texts and appending recorders and cameras. The append calls
 * take a target tree and a tree with the templates; mostly both are the same one, and one test
 * separates them to show where the templates are read. Indexes run on from call to call, so the
 * order of the calls decides the numbers.
 */
#include "services/camera-sorn/group_camera_merge.h"

#include <gtest/gtest.h>

#include "services/camera-sorn/tests/sorn_trees.h"

namespace tuvo::camerasorn {
namespace {

using test::Camera;
using test::Long;
using test::Text;
using test::TreeOf;

// An empty group leaves out the groupNum element altogether and puts 9 into the address, which
// makes a recorder that belongs to no group.
std::string Entry(const std::string& group, const std::string& model, const std::string& status = "READY",
                  const std::string& name = "rec") {
  return "<discovery><ip value=\"198.18.0." + (group.empty() ? std::string("9") : group) + "\"/><status value=\"" +
         status + "\"/><name value=\"" + name + "\"/><modelName value=\"" + model + "\"/>" +
         (group.empty() ? "" : "<groupNum type=\"long\" value=\"" + group + "\"/>") + "</discovery>";
}

TEST(GroupRecordersTest, OnlyMaralRecordersOfAGroupTakePartAndEachGroupOnce) {
  // The first four entries drop out one by one: group 0, no group, status NOT_FOUND, and another
  // model. What remains is group 2, group 1 with status CHANGE, and group 2 again.
  const UtilValues discovery = TreeOf(
      "<discoveryList type=\"list\" class=\"discovery\">" + Entry("0", "Maral-16") + Entry("", "Maral-16") +
      Entry("3", "Maral-16", "NOT_FOUND") + Entry("4", "Tuvo") + Entry("2", "Maral-8", "READY", "second") +
      Entry("1", "Maral-16", "CHANGE", "first") + Entry("2", "Maral-8", "READY", "again") + "</discoveryList>");
  const RecorderWalk walk = GroupRecorders(discovery);
  ASSERT_EQ(walk.recorders.size(), 2U);
  // The order is that of the discovery list, not of the group numbers, so 2 comes before 1. The
  // first entry of a group wins: the name stays "second", and the later one only shows up in
  // repeatedGroups.
  EXPECT_EQ(walk.recorders[0].group, 2);
  EXPECT_EQ(walk.recorders[0].name, "second");
  EXPECT_EQ(walk.recorders[0].ip, "198.18.0.2");
  EXPECT_EQ(walk.recorders[1].group, 1);
  EXPECT_EQ(walk.repeatedGroups, std::vector<int32_t>{2});
}

TEST(GroupRecordersTest, TheCameraLimitDefaultsTo64) {
  EXPECT_EQ(CameraLimit(TreeOf("<unit/>")), 64);
  EXPECT_EQ(CameraLimit(TreeOf("<unit><cameraLimitSorn type=\"long\" value=\"4\"/></unit>")), 4);
  // A negative limit in the configuration counts as none and gives the default.
  EXPECT_EQ(CameraLimit(TreeOf("<unit><cameraLimitSorn type=\"long\" value=\"-3\"/></unit>")), 64);
}

// Only the first bracket changes, and only when a name stands before it and it is closed: with
// group 3, unit[1] and ch[2] keep their numbers. The whole number is replaced, so x[12] becomes
// x[3] and not x[32]. Other texts come back as they were.
TEST(RewriteTargetNodeTest, TheInstanceIndexBecomesTheGroup) {
  const struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"tuvo.com.kd-109[0]/unit[1]/ch[2]", "tuvo.com.kd-109[3]/unit[1]/ch[2]"},
      {"[0]/unit[1]/ch[1]", "[0]/unit[1]/ch[1]"},
      {"tuvo.com.kd-109", "tuvo.com.kd-109"},
      {"tuvo.com.kd-109[0", "tuvo.com.kd-109[0"},
      {"", ""},
      {"x[12]", "x[3]"},
  };
  for (const auto& c : cases) EXPECT_EQ(RewriteTargetNode(c.text, 3), c.want) << c.text;
}

class AppendCamerasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tree holds both the lists to fill and the templates under "/_class", which is why the
    // tests can pass it as target and as template source.
    active_.Share(test::SampleConfig());
    // ASSERT ends the set-up here, since without the templates the later checks would fail for a
    // reason that is hard to see.
    ASSERT_GT(active_.GetId(PathText("/_class/maral")), 0);
    ASSERT_GT(active_.GetId(PathText("/maralList")), 0);
  }
  UtilValues active_;
};

TEST_F(AppendCamerasTest, CamerasFollowEachOtherWithIndexesRewrittenNodesAndTheirRecorder) {
  // The first camera brings a recorder element with number 0 and name "old" as well as two
  // positions; the second brings neither. So both overwriting and filling in are covered.
  const UtilValues first = TreeOf(
      "<cameraList type=\"list\" class=\"camera\">" +
      Camera("Entrance", "tuvo.com.kd-109[0]/unit[1]/ch[0]",
             "<maral><no type=\"long\" value=\"0\"/><name value=\"old\"/></maral>"
             "<positionList type=\"list\" class=\"position\"><position type=\"long\" value=\"0\"><id type=\"long\" "
             "value=\"1\"/><name value=\"Door\"/></position><position type=\"long\" value=\"1\"><id type=\"long\" "
             "value=\"2\"/><name value=\"Yard\"/></position></positionList>") +
      Camera("Lobby", "[0]/unit[1]/ch[1]") + "</cameraList>");
  const UtilValues second = TreeOf("<cameraList type=\"list\" class=\"camera\">" +
                                   Camera("Gate", "tuvo.com.kd-113[0]/unit[3]/ch[0]") + "</cameraList>");
  ASSERT_TRUE(AppendRecorder(active_, active_, 1, "rec-a", "198.18.0.1"));
  // Starts as true so that the check below proves the call itself sets it to false.
  bool limited = true;
  EXPECT_EQ(AppendCameras(active_, active_, first, CameraCopyRule{1, "rec-a", true, 64}, limited), 2);
  EXPECT_FALSE(limited);
  ASSERT_TRUE(AppendRecorder(active_, active_, 2, "rec-b", "198.18.0.2"));
  EXPECT_EQ(AppendCameras(active_, active_, second, CameraCopyRule{2, "rec-b", true, 64}, limited), 1);

  EXPECT_EQ(active_.GetSizeOfChildlen(active_.GetId(PathText("/cameraList"))), 3);
  // Every camera in the source lists carries the value 0. The merged list numbers them anew across
  // recorders: 0 and 1 from the first, 2 from the second.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Long(active_, "/cameraList/camera[" + std::to_string(i) + "]"), i);
  EXPECT_EQ(Text(active_, "/cameraList/camera[0]/live/video/targetNode"), "tuvo.com.kd-109[1]/unit[1]/ch[0]");
  // This node begins with its bracket, so there is no name before it and the index stays 0
  // although the group is 1.
  EXPECT_EQ(Text(active_, "/cameraList/camera[1]/live/video/targetNode"), "[0]/unit[1]/ch[1]");
  EXPECT_EQ(Text(active_, "/cameraList/camera[2]/live/video/targetNode"), "tuvo.com.kd-113[2]/unit[3]/ch[0]");
  // The recorder's number and name, also where the recorder's list had none.
  EXPECT_EQ(Long(active_, "/cameraList/camera[0]/maral/no"), 1);
  EXPECT_EQ(Text(active_, "/cameraList/camera[0]/maral/name"), "rec-a");
  EXPECT_EQ(Text(active_, "/cameraList/camera[2]/maral/name"), "rec-b");
  EXPECT_EQ(Long(active_, "/cameraList/camera[2]/maral/no"), 2);
  // Repeated elements keep their order and values; template keys stay.
  EXPECT_EQ(Text(active_, "/cameraList/camera[0]/positionList/position[1]/name"), "Yard");
  EXPECT_EQ(Long(active_, "/cameraList/camera[0]/positionList/position[1]/id"), 2);
  EXPECT_EQ(Long(active_, "/cameraList/camera[0]/live/video/framerate"), 5);
  // The recorder's list has no control element for this camera, so the value can only come from
  // the template.
  EXPECT_EQ(Text(active_, "/cameraList/camera[1]/live/control/interface"), "control.camera");
  EXPECT_EQ(Long(active_, "/maralList/maral[1]/no"), 2);
  EXPECT_EQ(Text(active_, "/maralList/maral[1]/ipAddress"), "198.18.0.2");

  ClearGroupLists(active_);
  EXPECT_EQ(active_.GetSizeOfChildlen(active_.GetId(PathText("/cameraList"))), 0);
  EXPECT_EQ(active_.GetSizeOfChildlen(active_.GetId(PathText("/maralList"))), 0);
}

// The limit counts a recorder's cameras, not its entry in "/maralList".
TEST_F(AppendCamerasTest, TheLimitCountsCamerasOnly) {
  std::string list = "<cameraList type=\"list\" class=\"camera\">";
  for (int i = 0; i < 10; ++i) list += Camera("c" + std::to_string(i), "tuvo.com.kd-109[0]/unit[1]/ch[" + std::to_string(i) + "]");
  const UtilValues ten = TreeOf(list + "</cameraList>");
  bool limited = false;
  // Ten cameras against a limit of 4: four are added and the flag reports that the rest were left
  // out.
  EXPECT_EQ(AppendCameras(active_, active_, ten, CameraCopyRule{1, "a", true, 4}, limited), 4);
  EXPECT_TRUE(limited);
  // A limit of -1 means no limit. The flag still holds true from the call before and has to be set
  // back.
  EXPECT_EQ(AppendCameras(active_, active_, ten, CameraCopyRule{0, "a", false, -1}, limited), 10);
  EXPECT_FALSE(limited);
  // Four cameras and then ten make fourteen, so the last index is 13.
  EXPECT_EQ(Long(active_, "/cameraList/camera[13]"), 13);
  // Local mode leaves the nodes as they are.
  EXPECT_EQ(Text(active_, "/cameraList/camera[4]/live/video/targetNode"), "tuvo.com.kd-109[0]/unit[1]/ch[0]");
}

TEST_F(AppendCamerasTest, ListsWithoutCamerasOrTemplatesAddNothing) {
  bool limited = false;
  EXPECT_EQ(AppendCameras(active_, active_, TreeOf("<other/>"), CameraCopyRule{}, limited), 0);
  EXPECT_EQ(AppendCameras(active_, active_, TreeOf("<cameraList type=\"list\"/>"), CameraCopyRule{}, limited), 0);
  // The active copy keeps no list attributes: the templates come from the
  // configuration, and the entries keep their types for the cache file.
  UtilValues plain = TreeOf("<cameraList/><maralList/>");
  EXPECT_TRUE(AppendRecorder(plain, active_, 1, "a", "b"));
  // The source list has no type attribute either; its camera is still found and completed from the
  // template.
  EXPECT_EQ(AppendCameras(plain, active_, TreeOf("<cameraList>" + Camera("x", "y[0]/z") + "</cameraList>"),
                          CameraCopyRule{}, limited),
            1);
  EXPECT_EQ(Text(plain, "/cameraList/camera[0]/live/control/interface"), "control.camera");
  for (const char* path : {"/cameraList/camera[0]", "/cameraList/camera[0]/live/video/framerate",
                           "/cameraList/camera[0]/maral/no", "/maralList/maral[0]/no"}) {
    // Reads the stored attribute itself, since a number kept as plain text could otherwise pass
    // unnoticed.
    EXPECT_EQ(plain.GetNode(plain.GetId(PathText(path))).ViewAttribute("type").text, "long") << path;
  }
  // These lists name their class, but the tree has no "/_class" templates to make entries from, so
  // nothing is added.
  UtilValues bare = TreeOf("<cameraList type=\"list\" class=\"camera\"/><maralList type=\"list\" class=\"maral\"/>");
  EXPECT_FALSE(AppendRecorder(bare, bare, 1, "a", "b"));
  EXPECT_EQ(AppendCameras(bare, bare, TreeOf("<cameraList>" + Camera("x", "y[0]/z") + "</cameraList>"), CameraCopyRule{},
                          limited),
            0);
}

}  // namespace
}  // namespace tuvo::camerasorn
