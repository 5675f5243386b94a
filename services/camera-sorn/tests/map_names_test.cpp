/*
 * Tests how names from the merged camera list reach the map data, and how numbers are read from
 * the tree. The map in the test pairs each entry that can be resolved with one that cannot, so
 * every update is checked next to a value that must stay. The same map runs twice, once with
 * preset ids stored as numbers and once as text.
 */
#include "services/camera-sorn/map_names.h"

#include <gtest/gtest.h>

#include "services/camera-sorn/tests/sorn_trees.h"

namespace tuvo::camerasorn {
namespace {

using test::Text;
using test::TreeOf;

// Two cameras of the merged list: Gate with two presets (ids as numbers or,
// as a cache file may hold them, as text) and a control node.
std::string ActiveList(const char* idType) {
  // The attribute text is put straight into the id elements; an empty one leaves the ids as plain
  // text. The second id has blanks around it, so reading it must allow for them.
  const std::string type = idType;
  return "<cameraList type=\"list\" class=\"camera\">"
         "<camera type=\"long\" value=\"0\"><name value=\"Gate\"/><maral><no type=\"long\" value=\"2\"/><name "
         "value=\"rec-b\"/></maral><live><video><targetNode value=\"tuvo.com.kd-113[2]/unit[3]/ch[0]\"/></video>"
         "<control><targetNode value=\"tuvo.com.kd-113[2]/unit[3]/ch[0]\"/></control></live>"
         "<positionList type=\"list\" class=\"position\">"
         "<position><id" + type + " value=\"1\"/><name value=\"Gate view\"/></position>"
         "<position><id" + type + " value=\" 2 \"/><name value=\"Road\"/></position></positionList></camera>"
         "<camera type=\"long\" value=\"1\"><name value=\"Lobby\"/><live><video><targetNode "
         "value=\"tuvo.com.kd-109[1]/unit[1]/ch[1]\"/></video></live></camera></cameraList>";
}

// Map camera 7 carries the node of Gate, while camera 8 has index [9], which no camera of the list
// has. The three view entries all point to camera 7: one with preset 2, one with preset 9, which
// Gate lacks, and one with no preset number. The first view's area 5 exists, the second's area 6
// does not.
constexpr const char* kMap =
    "<map><mapAreaList type=\"list\"><mapArea><no type=\"long\" value=\"5\"/><name value=\"Ground floor\"/></mapArea>"
    "</mapAreaList>"
    "<mapViewList type=\"list\">"
    "<mapView><name value=\"Front\"/><areaNo type=\"long\" value=\"5\"/><areaViewName value=\"\"/>"
    "<mapViewCameraList type=\"list\">"
    "<mapViewCamera><cameraNo type=\"long\" value=\"7\"/><positionNo type=\"long\" value=\"2\"/>"
    "<positionName value=\"\"/><targetNodeName value=\"\"/></mapViewCamera>"
    "<mapViewCamera><cameraNo type=\"long\" value=\"7\"/><positionNo type=\"long\" value=\"9\"/>"
    "<positionName value=\"kept\"/><targetNodeName value=\"kept\"/></mapViewCamera>"
    "<mapViewCamera><cameraNo type=\"long\" value=\"7\"/>"
    "<positionName value=\"no number\"/><targetNodeName value=\"kept\"/></mapViewCamera>"
    "</mapViewCameraList></mapView>"
    "<mapView><name value=\"Back\"/><areaNo type=\"long\" value=\"6\"/><areaViewName value=\"kept\"/></mapView>"
    "</mapViewList>"
    "<mapCameraList type=\"list\">"
    "<mapCamera><no type=\"long\" value=\"7\"/><maralName value=\"\"/><cameraName value=\"old\"/>"
    "<targetNode value=\"tuvo.com.kd-113[2]/unit[3]/ch[0]\"/></mapCamera>"
    "<mapCamera><no type=\"long\" value=\"8\"/><maralName value=\"kept\"/><cameraName value=\"kept\"/>"
    "<targetNode value=\"tuvo.com.kd-109[9]/unit[1]/ch[1]\"/></mapCamera>"
    "</mapCameraList></map>";

TEST(MapNamesTest, NamesComeFromTheListAndASecondPassChangesNothing) {
  for (const char* idType : {" type=\"long\"", ""}) {
    SCOPED_TRACE(idType);
    UtilValues config = TreeOf(kMap);
    const UtilValues active = TreeOf(ActiveList(idType));
    BaseLog log(0, 0, kMakeOwning);
    EXPECT_TRUE(UpdateMapNames(config, active, log));
    // The number 7 does not occur in the camera list, whose cameras are 0 and 1. The two sides
    // meet through the targetNode text.
    EXPECT_EQ(Text(config, "/map/mapCameraList/mapCamera[0]/maralName"), "rec-b");
    EXPECT_EQ(Text(config, "/map/mapCameraList/mapCamera[0]/cameraName"), "Gate");
    const std::string entries = "/map/mapViewList/mapView[0]/mapViewCameraList/";
    // The way to this name goes over several steps: cameraNo 7 leads to the map camera, its node
    // to Gate, and positionNo 2 to the preset with id " 2 ", which is Road.
    EXPECT_EQ(Text(config, entries + "mapViewCamera[0]/positionName"), "Road");
    EXPECT_EQ(Text(config, entries + "mapViewCamera[0]/targetNodeName"), "tuvo.com.kd-113[2]/unit[3]/ch[0]");
    EXPECT_EQ(Text(config, entries + "mapViewCamera[1]/positionName"), "kept") << "no such preset";
    // The camera is known here, yet with an unknown preset the control node is left alone together
    // with the position name.
    EXPECT_EQ(Text(config, entries + "mapViewCamera[1]/targetNodeName"), "kept");
    EXPECT_EQ(Text(config, entries + "mapViewCamera[2]/positionName"), "no number");
    // Area name and view name are joined without a separator: "Ground floor" and "Front".
    EXPECT_EQ(Text(config, "/map/mapViewList/mapView[0]/areaViewName"), "Ground floorFront");
    EXPECT_EQ(Text(config, "/map/mapViewList/mapView[1]/areaViewName"), "kept") << "no such area";
    EXPECT_EQ(Text(config, "/map/mapCameraList/mapCamera[1]/cameraName"), "kept") << "no such camera";
    // The names already match after the first pass, so nothing is set and the result is false. A
    // caller can rely on this to see whether there is a change.
    EXPECT_FALSE(UpdateMapNames(config, active, log));
  }
}

TEST(MapNamesTest, NumbersAreReadFromLongsAndPlainDecimalTextOnly) {
  const UtilValues tree = TreeOf(
      "<a type=\"long\" value=\"-1\"/><b value=\" 12 \"/><c value=\"1x\"/><d value=\"\"/><e value=\"99999999999\"/>"
      "<f type=\"bool\" value=\"true\"/>");
  const struct {
    const char* path;
    std::optional<int32_t> want;
  } cases[] = {{"/a", -1}, {"/b", 12}, {"/c", std::nullopt}, {"/d", std::nullopt}, {"/e", std::nullopt},
               {"/f", std::nullopt}, {"/missing", std::nullopt}};
  // Blanks around the digits are accepted, as in " 12 ". A trailing letter, an empty text, a bool
  // and a path that does not exist give no number, and neither does 99999999999, which is beyond
  // the int32 limit of 2147483647.
  for (const auto& c : cases) EXPECT_EQ(NumberOf(tree, tree.GetId(PathText(c.path))), c.want) << c.path;
}

}  // namespace
}  // namespace tuvo::camerasorn
