// The group merge of 8 recorders with 64 cameras each: its length and the
// longest hold of the object lock, against the design's merge measured in
// the same run: every leaf written by its path into the list, with the
// object lock held for the whole merge, fetches included. A fetch is the
// recorder's list written as XML and read back (what the property
// session's copy costs here, without the network).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/base/object/util_factory_setup_core.h"
#include "framework/values/message/util_factory_setup_win.h"
#include "framework/values/tree/util_values_io.h"
#include "services/camera-sorn/camera_sorn_service_object.h"

namespace {

using tuvo::UtilValues;
namespace sorn = tuvo::camerasorn;

constexpr int kRecorders = 8;
constexpr int kCameras = 64;
// Odd, so there is a true middle: of 9 sorted values Median takes index 4, the fifth.
constexpr int kRuns = 9;

UtilValues Parse(const std::string& text) {
  UtilValues tree(0, tuvo::kValuesTree, tuvo::kMakeShared);
  tuvo::UtilValuesIO io(0, 0, tuvo::kMakeOwning);
  io.LoadMemory(tree, text);
  return tree;
}

// Builds one recorder's camera list as XML text. The names carry the recorder number, so the lists
// differ between recorders while their shape and number of leaves stay the same.
std::string RecorderList(int recorder) {
  std::string text = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<values><cameraList type=\"list\" class=\"camera\">";
  for (int c = 0; c < kCameras; ++c) {
    // Four channels to a unit, with units counted from 1 and channels from 0: camera 5 gives
    // unit[2]/ch[1], and camera 63 gives unit[16]/ch[3].
    const std::string node = "tuvo.com.kd-109[0]/unit[" + std::to_string(1 + c / 4) + "]/ch[" + std::to_string(c % 4) + "]";
    text += "<camera type=\"long\" value=\"" + std::to_string(c) + "\"><name value=\"r" + std::to_string(recorder) +
            "-cam" + std::to_string(c) + "\"/><maral><no type=\"long\" value=\"0\"/><name value=\"x\"/></maral><live>"
            "<video><targetNode value=\"" + node + "\"/><framerate type=\"long\" value=\"5\"/></video>"
            "<audio><targetNode value=\"" + node + "0\"/></audio><control><targetNode value=\"" + node +
            "\"/><type value=\"KD-113\"/><id type=\"long\" value=\"-1\"/></control></live>"
            "<recording><preRecPeriod type=\"long\" value=\"5\"/></recording><positionList type=\"list\" class=\"position\">";
    // Values run from 0 to 3 but ids and names from 1 to 4: the first position has value 0, id 1
    // and "preset 1".
    for (int p = 0; p < 4; ++p) {
      text += "<position type=\"long\" value=\"" + std::to_string(p) + "\"><id type=\"long\" value=\"" +
              std::to_string(p + 1) + "\"/><name value=\"preset " + std::to_string(p + 1) + "\"/></position>";
    }
    text += "</positionList></camera>";
  }
  return text + "</cameraList></values>";
}

class XmlSource final : public sorn::CameraListSource {
 public:
  std::vector<std::string> lists;
  sorn::CameraListFetch Fetch(const std::string& target) override {
    // The number after the bracket counts from 1: "tuvo.camera.maral[3]" leaves "3]", stoi stops
    // at the bracket, and lists[2] is used. A target without a number there makes stoi throw.
    const int group = std::stoi(target.substr(target.find('[') + 1));
    // This parse runs inside the fetch as well, so a fetch costs two parses and one save.
    UtilValues sent = Parse(lists[static_cast<size_t>(group - 1)]);
    std::string wire;
    tuvo::UtilValuesIO io(0, 0, tuvo::kMakeOwning);
    io.SaveMemory(sent, wire, true);
    return {sorn::CameraListFetch::Result::kCopied, Parse(wire)};
  }
};

// Walks depth first and calls `each` for nodes without children. A node that has children is only
// passed through, so a value of its own is not reported.
void Leaves(const UtilValues& tree, int32_t id, const std::function<void(int32_t)>& each) {
  const int32_t count = tree.GetSizeOfChildlen(id);
  if (count == 0) each(id);
  for (int32_t i = 0; i < count; ++i) Leaves(tree, tree.GetChildId(id, i), each);
}

// The design: fetch and copy under one lock, each leaf put by its path.
double DesignMergeMs(XmlSource& source, UtilValues& active) {
  // The clock starts before the old list is deleted and runs across all fetches, since the design
  // holds its lock for that whole time.
  const auto start = std::chrono::steady_clock::now();
  const int32_t list = active.GetId(tuvo::PathText("/cameraList"));
  active.DeleteChildNodes(list);
  for (int r = 1; r <= kRecorders; ++r) {
    const UtilValues copy = source.Fetch("tuvo.camera.maral[" + std::to_string(r) + "]").copy;
    const int32_t cameras = copy.GetId(tuvo::PathText("/cameraList"));
    for (int32_t c = 0; c < copy.GetSizeOfChildlen(cameras); ++c) {
      active.NewChildNode(list, -1);
      // The count is read after the new node was added, so the index runs on across recorders: the
      // first camera of recorder 2 gets 64.
      const int32_t index = active.GetSizeOfChildlen(list) - 1;
      // The source path is a prefix that gets cut off each leaf's path. For the fourth camera of
      // recorder 2, what follows the prefix, such as /name, is put behind /cameraList/camera[67].
      const std::string from = copy.GetFullPathName(copy.GetChildId(cameras, c)).Str();
      const std::string to = "/cameraList/camera[" + std::to_string(index) + "]";
      Leaves(copy, copy.GetChildId(cameras, c), [&](int32_t leaf) {
        const std::string path = copy.GetFullPathName(leaf).Str();
        active.PutValue(tuvo::PathText(to + path.substr(from.size())), copy.GetValue(leaf));
      });
    }
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Sorts its own copy, so the caller's order stays. Needs at least one value; with an even count it
// would take the upper of the two middle ones.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

// Builds the recorder lists and the discovery tree once, then times both merges in every run on
// fresh copies of the same configuration. Returns 1 when the configuration cannot be imported and
// 2 when a merge gives the wrong number of cameras.
int main() {
  // Static, so both outlive the trees in main, which are destroyed on return.
  static tuvo::UtilFactorySetupCore core;
  static tuvo::UtilFactorySetupWin values;
  auto source = std::make_shared<XmlSource>();
  std::string discovery = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<values><unit><cameraLimitSorn "
                          "type=\"long\" value=\"64\"/></unit><discoveryList>";
  // The group number pairs an entry with its list: groupNum r belongs to lists[r - 1], the same
  // step Fetch makes.
  for (int r = 1; r <= kRecorders; ++r) {
    source->lists.push_back(RecorderList(r));
    discovery += "<discovery><ip value=\"198.18.0." + std::to_string(r) + "\"/><status value=\"READY\"/><name value=\"r" +
                 std::to_string(r) + "\"/><modelName value=\"Maral\"/><groupNum type=\"long\" value=\"" +
                 std::to_string(r) + "\"/></discovery>";
  }
  const UtilValues discoveryTree = Parse(discovery + "</discoveryList></values>");
  UtilValues config(0, tuvo::kValuesTree, tuvo::kMakeShared);
  tuvo::UtilValuesIO io(0, 0, tuvo::kMakeOwning);
  if (!io.Import(config, tuvo::BaseString(TUVO_CAMERA_SORN_SAMPLE "/conf/tuvo.camera.sorn_config.xml"))) return 1;

  std::vector<double> design, merge, hold;
  for (int run = 0; run < kRuns; ++run) {
    UtilValues designActive(0, tuvo::kValuesTree, tuvo::kMakeShared);
    config.CopyTo(0, designActive, 0);
    // The copy has no list attributes: the design's NewChildNode needs them.
    designActive.GetNode(designActive.GetId(tuvo::PathText("/cameraList"))).InsertAttributeText("type", "list");
    designActive.GetNode(designActive.GetId(tuvo::PathText("/cameraList"))).InsertAttributeText("class", "camera");
    design.push_back(DesignMergeMs(*source, designActive));

    UtilValues active(0, tuvo::kValuesTree, tuvo::kMakeShared);
    config.CopyTo(0, active, 0);
    // A new object for each run, so the longest hold read below belongs to this merge alone.
    sorn::CameraSornServiceObject object(1);
    object.SetListSource(source);
    // Started after the configuration is copied and the object made, so that setup is left out, as
    // it is for the design.
    const auto start = std::chrono::steady_clock::now();
    object.MergeForTest(config, active, discoveryTree);
    merge.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    hold.push_back(static_cast<double>(object.LongestHoldUs()) / 1000.0);
    // All 8 x 64 = 512 cameras must be there; a merge that lost some would do less work and its
    // time would mean nothing.
    if (active.GetSizeOfChildlen(active.GetId(tuvo::PathText("/cameraList"))) != kRecorders * kCameras) return 2;
  }
  // The medians are taken separately, so the merge time and the lock hold shown may come from
  // different runs.
  const double d = Median(design), m = Median(merge), h = Median(hold);
  std::printf("%d recorders x %d cameras, %d runs, medians\n", kRecorders, kCameras, kRuns);
  // The same number stands twice because the design's hold is its whole duration.
  std::printf("design merge (path writes, lock held throughout)  %8.2f ms   lock held %8.2f ms\n", d, d);
  std::printf("merge                                              %8.2f ms   lock held %8.2f ms\n", m, h);
  // Below 1 the merge is faster than the design: 20 ms against 80 ms prints 0.25.
  std::printf("ratio merge / design merge      %.2f\n", m / d);
  std::printf("ratio lock hold / design hold   %.2f\n", h / d);
  return 0;
}
