/*
 * Runs the merge of the service object against a fake source of camera lists, without any
 * recorder. A discovery list names the recorders, the object asks the source for each group's
 * list, and the result is read from a tree that shares its data with the one handed to the merge.
 * The first test looks at where a merge ends, the second at what repeated failures write to the
 * log over many passes of one object.
 */
#include "services/camera-sorn/camera_sorn_service_object.h"

#include <gtest/gtest.h>

#include <map>

#include "framework/testing/framework_fixture.h"
#include "services/camera-sorn/tests/sorn_trees.h"

namespace tuvo::camerasorn {
namespace {

using test::Camera;
using test::Text;
using test::TreeOf;

// Lists by target, as a recorder's registry would answer them.
class FakeSource final : public CameraListSource {
 public:
  std::map<std::string, CameraListFetch> answers;
  std::vector<std::string> asked;
  CameraListFetch Fetch(const std::string& target) override {
    // Noted before the look-up, so targets without an answer count as asked too; they get a
    // default-constructed fetch.
    asked.push_back(target);
    const auto it = answers.find(target);
    return it != answers.end() ? it->second : CameraListFetch{};
  }
};

// A successful answer with a single camera, whose name later tells which recorder it came from.
CameraListFetch Copied(const std::string& name) {
  return {CameraListFetch::Result::kCopied,
          TreeOf("<cameraList type=\"list\">" + Camera(name, "tuvo.com.kd-109[0]/unit[1]/ch[0]") + "</cameraList>")};
}

std::string Entry(int group) {
  return "<discovery><ip value=\"198.18.0." + std::to_string(group) + "\"/><status value=\"READY\"/><name value=\"r" +
         std::to_string(group) + "\"/><modelName value=\"Maral\"/><groupNum type=\"long\" value=\"" +
         std::to_string(group) + "\"/></discovery>";
}

// Names in list order, so that comparing them checks the order of the merge as well as its
// content.
std::vector<std::string> Names(const UtilValues& active) {
  std::vector<std::string> names;
  const int32_t list = active.GetId(PathText("/cameraList"));
  for (int32_t i = 0; i < active.GetSizeOfChildlen(list); ++i) {
    names.push_back(Text(active, "/cameraList/camera[" + std::to_string(i) + "]/name"));
  }
  return names;
}

// A recorder that does not answer, or whose copy comes back empty, ends the
// merge there: what was merged before it is kept; each group is asked once.
TEST(CameraSornObjectTest, TheMergeStopsAtAFailedRecorderAndAsksEachGroupOnce) {
  const struct {
    CameraListFetch::Result second;
    std::vector<std::string> want;
  } cases[] = {
      {CameraListFetch::Result::kCopied, {"one", "two", "three"}},
      {CameraListFetch::Result::kNoList, {"one"}},
      {CameraListFetch::Result::kEmpty, {"one"}},
  };
  for (const auto& c : cases) {
    auto source = std::make_shared<FakeSource>();
    source->answers["tuvo.camera.maral[1]"] = Copied("one");
    source->answers["tuvo.camera.maral[2]"] = Copied("two");
    // Only the result changes and the tree still holds the camera "two". The merge must therefore
    // go by the result, not by what the tree contains.
    source->answers["tuvo.camera.maral[2]"].result = c.second;
    source->answers["tuvo.camera.maral[3]"] = Copied("three");
    CameraSornServiceObject object(1);
    object.SetListSource(source);
    UtilValues active = test::SampleConfig();
    UtilValues shared;
    // The merge gets the sharing tree, and the checks read its additions through the first one.
    shared.Share(active);
    // Four entries for three groups: group 2 stands twice and must lead to one request only.
    object.MergeForTest(test::SampleConfig(), shared,
                        TreeOf("<discoveryList type=\"list\">" + Entry(1) + Entry(2) + Entry(2) + Entry(3) +
                               "</discoveryList>"));
    EXPECT_EQ(Names(active), c.want);
    // With every copy good, groups 1, 2 and 3 are asked. When group 2 fails the merge ends there,
    // so group 3 is never asked and the count is 2.
    const size_t asked = c.second == CameraListFetch::Result::kCopied ? 3 : 2;
    EXPECT_EQ(source->asked.size(), asked);
    // A merge that ended early still reports isStart as true; a name the object does not know
    // gives false.
    EXPECT_EQ(object.GetValue(BaseString("isStart")).GetBool(), true);
    EXPECT_EQ(object.GetValue(BaseString("other")).GetBool(), false);
  }
}

// A recorder that stays away, or whose registry answers without cameras,
// is asked again every pass (every five seconds): its failure is written
// once for the burst, and the number of repeats when it answers again.
TEST(CameraSornObjectTest, ARecorderThatFailsEveryPassIsLoggedOncePerBurst) {
  const struct {
    CameraListFetch::Result failure;
    int32_t level;
    const char* text;
  } kinds[] = {{CameraListFetch::Result::kNoList, kLogError, "get cameraList error"},
               {CameraListFetch::Result::kEmpty, kLogWarn, "get tuvo.camera.maral proprty error"}};
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.text);
    // A new capture for each kind of failure, so the counts of the first do not run into the
    // second.
    tuvo::test::CapturedLog log;
    auto source = std::make_shared<FakeSource>();
    CameraSornServiceObject object(1);
    object.SetListSource(source);
    const UtilValues discovery = TreeOf("<discoveryList type=\"list\">" + Entry(1) + "</discoveryList>");
    // Each pass starts from a fresh configuration but uses the same object, because a burst of
    // failures stretches over several passes.
    auto pass = [&] {
      UtilValues active = test::SampleConfig();
      UtilValues shared;
      shared.Share(active);
      object.MergeForTest(test::SampleConfig(), shared, discovery);
    };
    auto count = [&](int32_t level, const std::string& text) {
      int n = 0;
      // Texts are compared by their beginning. The record of the repeats begins with the same
      // words as the failure, and only its level keeps it out of the failure count.
      for (const auto& r : log.File().Records()) n += r.level == level && r.secondText.rfind(text, 0) == 0 ? 1 : 0;
      return n;
    };
    auto fail = [&] { source->answers["tuvo.camera.maral[1]"] = CameraListFetch{kind.failure, {}}; };
    fail();
    for (int i = 0; i < 10; ++i) pass();
    // Only the log is held back: the source is still asked in each of the ten passes.
    EXPECT_EQ(source->asked.size(), 10U);
    EXPECT_EQ(count(kind.level, kind.text), 1);
    source->answers["tuvo.camera.maral[1]"] = Copied("one");
    pass();
    // Ten failures less the one already written leave 9 repeats, reported by the pass that
    // succeeds.
    EXPECT_EQ(count(kLogInfo, std::string(kind.text) + " repeated\t9"), 1);
    fail();
    pass();
    // The captured log still holds the record of the first burst, so one more makes 2.
    EXPECT_EQ(count(kind.level, kind.text), 2) << "a new burst is written again";
  }
}

}  // namespace
}  // namespace tuvo::camerasorn
