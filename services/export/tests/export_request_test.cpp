// EXECUTE export requests read without acting: what is taken, and why a
// request is refused.
#include "services/export/export_request.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "framework/testing/values_fixture.h"

namespace tuvo::exportavi {
namespace {

using Params = std::map<std::string, std::string>;

// Both tests start from this set, which parses as it stands, and change a copy, so a refusal comes
// from the one entry a case altered. The times lie exactly one minute apart, and the empty path is
// accepted although leaving it out is not.
Params Full() {
  return {{"liveNode", "tuvo.com.kd-109[2]/unit[1]/ch[1]"},
          {"startTime", "20260417100000000"},
          {"endTime", "20260417100100000"},
          {"progress", "true"},
          {"path", ""},
          {"prefix", "cam1"}};
}

// Puts each pair under "/param/" plus its name. A name absent from the map gets no entry at all,
// which is how a missing parameter differs from one sent with empty text.
UtilValues Values(const Params& params) {
  UtilValues values(0, kValuesFlat, kMakeShared);
  for (const auto& [name, text] : params) {
    values.PutValue(PathText(("/param/" + name).c_str()), UtilTypedValue(text.c_str(), 0, kMakeOwning));
  }
  return values;
}

class ExportRequestTest : public ::testing::Test {
 protected:
  void SetUp() override { test::EnsureValuesSetup(); }
};

TEST_F(ExportRequestTest, AFullRequestIsTakenAsSent) {
  Params params = Full();
  // Parameter names count from 1 and the array from 0, so audioNode2 lands in audioNodes[1] while
  // slot 0 stays empty.
  params["audioNode2"] = "tuvo.com.kd-109[2]/unit[1]/audio[1]";
  params["progress"] = "0";
  // Filled beforehand to show that a successful parse clears the reason.
  std::string why = "left over";
  const auto request = ParseExportRequest(Values(params), why);
  ASSERT_TRUE(request);
  EXPECT_EQ(why, "");
  // The instance comes from the first brackets, the 2 of kd-109[2], not from the unit or channel
  // number.
  EXPECT_EQ(request->instance, 2);
  EXPECT_EQ(request->end - request->start, 60000);
  EXPECT_EQ(request->startText, "20260417100000000");
  EXPECT_FALSE(request->progress);
  EXPECT_EQ(request->prefix, "cam1");
  EXPECT_EQ(request->audioNodes[0], "");
  EXPECT_EQ(request->audioNodes[1], "tuvo.com.kd-109[2]/unit[1]/audio[1]");
  EXPECT_TRUE(request->AnyAudio());
}

TEST_F(ExportRequestTest, MissingOrUnreadableParametersAreRefusedWithTheirReason) {
  // Each row spoils one parameter. The end before the start misses it by a single millisecond,
  // 09:59:59.999 against 10:00:00.000.
  struct Case {
    const char* name;
    const char* key;
    const char* value;  // nullptr: left out
    const char* why;
  } cases[] = {
      {"no live node", "liveNode", nullptr, "get param error"},
      {"no start", "startTime", nullptr, "get param error"},
      {"no end", "endTime", nullptr, "get param error"},
      {"no progress", "progress", nullptr, "get param error"},
      {"no path", "path", nullptr, "get param error"},
      {"no prefix", "prefix", nullptr, "get param error"},
      {"progress neither true nor false", "progress", "yes", "get param error"},
      {"a node without an instance", "liveNode", "camera", "get param error"},
      {"an empty instance", "liveNode", "cam[]/ch[1]", "get param error"},
      {"an instance that is no number", "liveNode", "cam[x1]", "get param error"},
      {"a start that is no time", "startTime", "tomorrow", "get param error"},
      {"an end before the start", "endTime", "20260417095959999", "get param error"},
      {"a prefix with a folder", "prefix", "../x", "prefix is not a file name"},
      {"an empty prefix", "prefix", "", "prefix is not a file name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Params params = Full();
    // nullptr removes the key, whereas "" as in the empty prefix row is sent and refused with a
    // different reason.
    if (c.value == nullptr) {
      params.erase(c.key);
    } else {
      params[c.key] = c.value;
    }
    std::string why;
    EXPECT_FALSE(ParseExportRequest(Values(params), why));
    EXPECT_EQ(why, c.why);
  }
}

}  // namespace
}  // namespace tuvo::exportavi
