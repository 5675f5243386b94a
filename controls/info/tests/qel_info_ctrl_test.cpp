/*
 * Tests the information control by hosting it as a viewer would and reading its answers, either
 * straight from its methods or through dispatch ids. Most tests put a cache file in place, start
 * the control with InitializeOCX, load a list with a StartDataGetting call, and then compare the
 * comma-separated records and the error code left by each read. The order matters, because the
 * control looks for the cache file at its start and later loads choose between file and service on
 * that basis. The cache file is one fixed path shared by the tests, so it has to be removed after
 * use. The last test needs a running user service and is skipped without one.
 */
#include "controls/info/qel_info_ctrl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "controls/common/record_text.h"
#include "controls/common/tests/hosted_control_test.h"
#include "framework/base/object/program_identity.h"
#include "framework/testing/framework_fixture.h"
#include "platform/registry/registry.h"
#include "platform/desktop/tests/desktop_test_support.h"

namespace tuvo::controls {
namespace {

using desk::Args;
using desk::DispStatus;
using desk::DispValue;
using desk::HostedControl;
using desk::Rect;

// A camera cache file as the group camera service writes it: camera 1 has a
// comma in its name and no positions, camera 2 has three positions.
const char* const kCacheXml = R"(<?xml version="1.0" encoding="Shift_JIS"?>
<values>
  <cameraList type="list" class="camera">
    <camera type="long" value="0">
      <name value="Gate, north"/>
      <live>
        <video><targetNode value="tuvo.com.kd-109[1]/unit[0]/ch[0]"/><framerate type="long" value="15"/></video>
        <audio><targetNode value="a\in"/></audio>
        <control><targetNode value="c0"/><type value="KD-109"/><id type="long" value="3"/>
          <exControl type="bool" value="true"/><exName value=""/><exCommand value=""/></control>
      </live>
      <recording><preRecPeriod type="long" value="5"/></recording>
    </camera>
    <camera type="long" value="1">
      <name value="Gate"/>
      <live><video><targetNode value="v1"/><framerate type="long" value="30"/></video></live>
      <positionList type="list" class="position">
        <position><id type="long" value="10"/><name value="door"/></position>
        <position><id type="long" value="20"/><name value="yard"/></position>
        <position><id value="30"/><name value="road"/></position>
      </positionList>
    </camera>
  </cameraList>
  <map>
    <allMapFileName value="all.bmp"/>
    <mapAreaList type="list" class="mapArea">
      <mapArea><no type="long" value="1"/><name value="Hall"/></mapArea>
    </mapAreaList>
    <mapViewList type="list" class="mapView">
      <mapView><name value="East"/><areaNo type="long" value="1"/><areaViewName value="HallEast"/>
        <mapViewCameraList type="list" class="mapViewCamera">
          <mapViewCamera><cameraNo type="long" value="2"/><positionNo type="long" value="10"/>
            <positionName value="door"/><targetNodeName value="c1"/></mapViewCamera>
        </mapViewCameraList>
      </mapView>
    </mapViewList>
    <mapCameraList type="list" class="mapCamera">
      <mapCamera><no type="long" value="1"/><maralName value="unit A"/><cameraName value="Gate, north"/>
        <targetNode value="tuvo.com.kd-109[1]/unit[0]/ch[0]"/></mapCamera>
    </mapCameraList>
    <pointList type="list" class="point"><point><x value="12"/><y value="34"/></point></pointList>
  </map>
</values>
)";

// Each field is written with a comma after it, and a comma or backslash inside a value gets a
// backslash in front. The value made of comma, backslash, comma therefore grows from three
// characters to six. Since the comma ends a field and does not merely separate two, the last one
// adds no empty field on splitting. A text without that final comma still yields its last field,
// and an empty text yields no fields at all.
TEST(RecordTextTest, FieldsWithCommasAndBackslashesComeBackWhole) {
  const std::vector<std::string> values = {"plain", "a,b", "back\\slash", "", ",\\,", "end\\"};
  std::string record;
  for (const auto& v : values) AppendField(record, v);
  EXPECT_EQ(record, "plain,a\\,b,back\\\\slash,,\\,\\\\\\,,end\\\\,");
  EXPECT_EQ(SplitFields(record), values);
  EXPECT_EQ(SplitFields("x,y"), (std::vector<std::string>{"x", "y"}));
  EXPECT_TRUE(SplitFields("").empty());
}

class QelInfoCtrlTest : public HostedControlTest<CQelInfoCtrl> {
 protected:
  // HostControl looks the control up by its program id, so registration has to come before the
  // first SetUp. Once is enough for the suite.
  static void SetUpTestSuite() { RegisterQelInfoControl(); }
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(HostControl(kQelInfoProgId, 410)); }
  // A file left behind would change the next test's start: the test without a cache file relies on
  // finding none. Removing a file that does not exist is no error, so tests that wrote nothing
  // pass through here too.
  void TearDown() override { std::filesystem::remove(CMPropertyMngWnd::CacheFileName()); }
  // Call this before InitializeOCX, so that the control finds the file at its start. The temporary
  // stream is closed at the end of its statement, which means the whole text is on disk when this
  // returns.
  static void WriteCache(const std::string& text) {
    const std::filesystem::path file = CMPropertyMngWnd::CacheFileName();
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }

};

TEST_F(QelInfoCtrlTest, CamerasAndPositionsFromTheCacheFileWithoutAnyConnection) {
  WriteCache(kCacheXml);
  ASSERT_EQ(control->InitializeOCX(), 0);
  // The address names a port nobody listens on: only the file may answer.
  EXPECT_EQ(control->StartDataGettingCamera("127.0.0.1", 1, "tuvo.camera.sorn[0]/camera/localCache"), 0);
  ASSERT_EQ(control->GetCamCount(), 2);
  // All parts of the record keep their place even when empty. Camera 1 gives its number, escaped
  // name, video node, rate 15, the audio node with its backslash doubled, and so on up to the
  // recording period 5.
  EXPECT_EQ(control->GetCamData(1),
            "0,Gate\\, north,tuvo.com.kd-109[1]/unit[0]/ch[0],15,a\\\\in,,,c0,KD-109,3,1,,,5,");
  // What the file leaves out still fills its field: camera 2 has no control or recording part, so
  // its id and period read -1, its flag 0 and its texts empty.
  EXPECT_EQ(control->GetCamData(2), "1,Gate,v1,30,,,,,,-1,0,,,-1,");
  EXPECT_EQ(SplitFields(control->GetCamData(1))[1], "Gate, north");
  EXPECT_EQ(control->GetErrorCode(), 0);

  struct Read {
    int32_t index;
    const char* text;
    int32_t error;
  };
  // Indexes count from 1. Index 0 gives an empty text without an error, while 3 and -1 lie outside
  // the two cameras and give -7004. The valid read comes last to show that a good answer clears
  // the error before it.
  for (const Read& r : {Read{0, "", 0}, Read{3, "", -7004}, Read{-1, "", -7004}, Read{2, "1,Gate,v1,30,,,,,,-1,0,,,-1,", 0}}) {
    EXPECT_EQ(control->GetCamData(r.index), r.text) << r.index;
    EXPECT_EQ(control->GetErrorCode(), r.error) << r.index;
  }

  // Positions: camera 1 has none, camera 2 three (one id stored as text).
  EXPECT_EQ(control->GetCamPosCount(1), 0);
  // The third position's id has no type attribute and must still be counted and found as the
  // number 30.
  EXPECT_EQ(control->GetCamPosCount(2), 3);
  EXPECT_EQ(control->GetCamPosCount(3), -7004);
  // The second argument is the position's own id, not its place in the list. An unknown id such as
  // 99 gives an empty text.
  EXPECT_EQ(control->GetCamPosData(2, 30), "30,road,");
  EXPECT_EQ(control->GetCamPosData(2, 99), "");
  // Direction 1 steps to the following position in the list and 0 to the one before, starting from
  // the given id.
  EXPECT_EQ(control->GetCamPosDataNext(2, 10, 1), "20,yard,");
  EXPECT_EQ(control->GetCamPosDataNext(2, 20, 0), "10,door,");
  EXPECT_EQ(control->GetCamPosDataNext(2, 10, 0), "");  // no wrap-around
  EXPECT_EQ(control->GetCamPosDataNext(2, 30, 1), "");
  EXPECT_EQ(control->GetCamPosDataNext(3, 10, 1), "");
  // Left by the call for camera 3, which is outside the list.
  EXPECT_EQ(control->GetErrorCode(), -7004);

  // Finding: "Gate" is part of both names; by name only the exact one.
  EXPECT_EQ(control->GetCamId("Gate"), 1);
  EXPECT_EQ(control->FindCamData("v1"), control->GetCamData(2));
  // Here the number is a place in the list counted from 1, unlike the id taken by GetCamPosData: 2
  // picks the second position, whose id is 20, and 4 is past the end.
  EXPECT_EQ(control->FindCamPosData("v1", 2), "20,yard,");
  EXPECT_EQ(control->FindCamPosData("v1", 4), "");
  // The error code is read before another call sets it again (the two
  // sides of one EXPECT_EQ run in an order of the compiler's choosing).
  const std::string gate = control->FindCamDataByName("Gate");
  // After this search the error code is no error but the number of the camera found, counted from
  // 1, and 0 when none matches. A caller that treats every value other than 0 as a failure would
  // misread a hit.
  EXPECT_EQ(control->GetErrorCode(), 2);
  EXPECT_EQ(gate, control->GetCamData(2));
  const std::string gateNorth = control->FindCamDataByName("Gate, north");
  EXPECT_EQ(control->GetErrorCode(), 1);
  EXPECT_EQ(gateNorth, control->GetCamData(1));
  EXPECT_EQ(control->FindCamDataByName("Gat"), "");
  EXPECT_EQ(control->GetErrorCode(), 0);
}

TEST_F(QelInfoCtrlTest, MapRecordsFromTheCacheFile) {
  WriteCache(kCacheXml);
  ASSERT_EQ(control->InitializeOCX(), 0);
  // With an empty address and port 0 no service can be reached, so the records below can only come
  // from the file.
  auto args = Args(std::string(), 0, std::string("tuvo.camera.sorn[0]/camera/localCache"), std::string("unused"));
  DispValue result;
  // Id 37 is the map load. It takes four arguments, and the last has no effect on the result.
  ASSERT_EQ(host.Invoke(37, args, &result), DispStatus::kOk);
  EXPECT_EQ(result, DispValue(int32_t{0}));
  EXPECT_EQ(control->GetMapAllMapFileName(), "all.bmp");
  EXPECT_EQ(control->GetMapAreaCount(), 1);
  EXPECT_EQ(control->GetMapAreaData(1), "1,Hall,");
  EXPECT_EQ(control->GetMapViewCount(), 1);
  EXPECT_EQ(control->GetMapViewData(1), "East,1,HallEast,");
  EXPECT_EQ(control->GetMapViewCamCount(1), 1);
  // The first number picks the view and the second the camera within it, both from 1. The record's
  // own 2 and 10 are the camera and position numbers stored in the file.
  EXPECT_EQ(control->GetMapViewCamData(1, 1), "2,10,door,c1,");
  EXPECT_EQ(control->GetMapViewCamData(1, 2), "");
  EXPECT_EQ(control->GetErrorCode(), -7004);
  // A count has no empty text to return, so a view outside the list gives the error code itself as
  // the result. Callers must check for a negative count before looping.
  EXPECT_EQ(control->GetMapViewCamCount(2), -7004);
  EXPECT_EQ(control->GetMapCamCount(), 1);
  EXPECT_EQ(control->GetMapCamData(1), "1,unit A,Gate\\, north,tuvo.com.kd-109[1]/unit[0]/ch[0],");
  EXPECT_EQ(control->GetMapCamPointCount(), 1);
  EXPECT_EQ(control->GetMapCamPointData(1), "12,34,");
  EXPECT_EQ(control->GetMapCamPointData(2), "");
  EXPECT_EQ(control->GetErrorCode(), -7004);
}

TEST_F(QelInfoCtrlTest, ACacheFileThatCannotBeReadFailsTheLoad) {
  // The camera element is never closed, so the XML is not well formed.
  WriteCache("<values><cameraList><camera></values>");
  ASSERT_EQ(control->InitializeOCX(), 0);
  EXPECT_EQ(control->StartDataGettingCamera("", 0, "tuvo.camera.sorn[0]/camera/localCache"), -7204);
  // The failed load leaves an empty list, which puts even camera 1 out of range below.
  EXPECT_EQ(control->GetCamCount(), 0);
  EXPECT_EQ(control->GetCamData(1), "");
  EXPECT_EQ(control->GetErrorCode(), -7004);
}

// A cache file that is there but cannot be opened (here a link to itself)
// is told in the log, and the start goes on.
TEST_F(QelInfoCtrlTest, ACacheFileThatCannotBeOpenedIsLogged) {
  const std::filesystem::path file = CMPropertyMngWnd::CacheFileName();
  std::filesystem::create_directories(file.parent_path());
  std::filesystem::remove(file);
  // The link's relative target resolves in its own directory, back to the link. Opening it then
  // fails for any user, root included, which taking away read permission would not achieve. The
  // old file is removed first because creating a link over an existing name throws.
  std::filesystem::create_symlink(file.filename(), file);
  // Capturing has to begin before InitializeOCX, which writes the expected entry.
  test::CapturedLog log;
  EXPECT_EQ(control->InitializeOCX(), 0);
  int opened = 0;
  for (const auto& r : log.File().Records()) {
    opened += r.level == kLogError && r.firstText == "Start" && r.secondText == "cache File open error";
  }
  EXPECT_EQ(opened, 1);
}

TEST_F(QelInfoCtrlTest, WithoutACacheFileTheServiceIsAskedAndUnreachableMeansStatus) {
  ASSERT_EQ(control->InitializeOCX(), 0);
  // No cache file at start: "/localCache" falls back to the service, which
  // is not there; no cache file appears.
  const int32_t status = control->StartDataGettingCamera("127.0.0.1", 1, "camera/localCache");
  EXPECT_TRUE(status == -7101 || status == -7204) << status;
  // A file written after a failed load would be taken for a valid cache by a later start.
  EXPECT_FALSE(std::filesystem::exists(CMPropertyMngWnd::CacheFileName()));
  EXPECT_EQ(control->GetCamCount(), 0);
}

TEST_F(QelInfoCtrlTest, RegistrySettingsOfTheProgramClampedToTheRange) {
  ASSERT_TRUE(platform::SetDword(ProgramSettingsKey(), "QelInfoTestHigh", 500).ok());
  ASSERT_TRUE(platform::SetDword(ProgramSettingsKey(), "QelInfoTestMid", 42).ok());
  struct Case {
    const char* name;
    int32_t def, minimum, maximum, result;
  };
  // The stored 500 is cut to the maximum 100, 42 passes unchanged within 0 to 100 but is raised to
  // 50 when that is the minimum, and a missing name gives the default 7.
  for (const Case& c : {Case{"QelInfoTestHigh", 1, 0, 100, 100}, Case{"QelInfoTestMid", 1, 0, 100, 42},
                        Case{"QelInfoTestMid", 1, 50, 100, 50}, Case{"QelInfoTestAbsent", 7, 0, 100, 7}}) {
    auto args = Args(std::string(c.name), c.def, c.minimum, c.maximum);
    DispValue result;
    ASSERT_EQ(host.Invoke(43, args, &result), DispStatus::kOk);
    EXPECT_EQ(result, DispValue(c.result)) << c.name << " " << c.minimum;
  }
}

TEST_F(QelInfoCtrlTest, LifecycleAndFrameMethodsByDispatchId) {
  DispValue result;
  auto none = Args();
  ASSERT_EQ(host.Invoke(4, none, &result), DispStatus::kOk);
  EXPECT_EQ(result, DispValue(std::string("QelInfo  Version 3.101")));
  ASSERT_EQ(host.Invoke(9, none, &result), DispStatus::kOk);
  // Reading before InitializeOCX is allowed and finds empty lists.
  EXPECT_EQ(result, DispValue(int32_t{0}));  // nothing loaded yet
  auto one = Args(1);
  ASSERT_EQ(host.Invoke(8, one, &result), DispStatus::kOk);
  EXPECT_EQ(result, DispValue(std::string()));
  EXPECT_EQ(control->GetErrorCode(), -7004);
  ASSERT_EQ(host.Invoke(1, none, &result), DispStatus::kOk);
  EXPECT_EQ(result, DispValue(int32_t{0}));
  EXPECT_TRUE(control->IsInitialised());
  EXPECT_EQ(control->CloseOCX(), 0);
  // Closing twice must succeed, because OnDestroy calls CloseOCX again for a control that the
  // viewer has already closed.
  EXPECT_EQ(control->CloseOCX(), 0);
  EXPECT_FALSE(control->IsInitialised());
  EXPECT_EQ(control->GetUserAuthority("admin"), "");
  // Id 12 belongs to no member, and the host must be told so instead of reaching a neighbouring
  // method.
  EXPECT_EQ(host.Invoke(12, none, &result), DispStatus::kUnknownMember);
}

}  // namespace
}  // namespace tuvo::controls

namespace tuvo::controls {
namespace {

// Against a running tuvo.user whose port the calling script gives; skipped
// when run alone.
class QelInfoUserLiveTest : public HostedControlTest<CQelInfoCtrl> {};

TEST_F(QelInfoUserLiveTest, UsersRightsAndPasswordCheckFromTheUserService) {
  const char* port = std::getenv("TUVO_INFO_USER_PORT");
  if (port == nullptr) GTEST_SKIP() << "started by user_live_test.py";
  RegisterQelInfoControl();
  ASSERT_NO_FATAL_FAILURE(HostControl(kQelInfoProgId, 411));
  // A stale cache file: written long before the service's tree.
  const std::filesystem::path cache = CMPropertyMngWnd::CacheFileName();
  std::filesystem::create_directories(cache.parent_path());
  std::ofstream(cache, std::ios::binary) << kCacheXml;
  // The time is set back ten years before the control starts, so that the service's tree counts as
  // the newer one in the "/autoCache" load below.
  std::filesystem::last_write_time(cache, std::filesystem::last_write_time(cache) - std::chrono::hours(24 * 365 * 10));
  ASSERT_EQ(control->InitializeOCX(), 0);
  // The password check goes to the service named by the last user load, so it cannot work before
  // StartDataGettingUser.
  EXPECT_EQ(control->CheckUser("admin", "s3cret"), -7101);  // no user list loaded: no service known
  ASSERT_EQ(control->StartDataGettingUser("127.0.0.1", std::atoi(port), "tuvo.user[0]"), 0);
  ASSERT_EQ(control->GetUserCount(), 2);
  // The password's field stays, empty: the service's hash never reaches the viewer.
  EXPECT_EQ(control->GetUserData(1), "admin,,true,true,false,");
  EXPECT_EQ(control->GetUserData(2), "op\\, night,,false,true,true,");
  EXPECT_EQ(control->GetUserData(3), "");
  EXPECT_EQ(control->GetErrorCode(), -7004);
  // After a leading 1 come the user's three flags from the record as digits: true, true, false
  // becomes 1,1,0, and the second user's false, true, true becomes 0,1,1.
  EXPECT_EQ(control->GetUserAuthority("admin"), "1,1,1,0,");
  EXPECT_EQ(control->GetUserAuthority("op, night"), "1,0,1,1,");
  EXPECT_EQ(control->GetUserAuthority("adm"), "");
  struct Check {
    const char* name;
    const char* password;
    int32_t status;
  };
  // The second password contains a comma and must reach the service whole. A wrong password and an
  // unknown name give the same status.
  for (const Check& c : {Check{"admin", "s3cret", 0}, Check{"op, night", "pw,2", 0}, Check{"admin", "wrong", -7501},
                         Check{"nobody", "s3cret", -7501}}) {
    EXPECT_EQ(control->CheckUser(c.name, c.password), c.status) << c.name << " " << c.password;
  }
  // The service's tree is newer than the stale file: it is read and
  // replaces the file (with a dated copy); the file then answers alone.
  const std::string autoCache = "tuvo.user[0]/autoCache";
  ASSERT_EQ(control->StartDataGettingCamera("127.0.0.1", std::atoi(port), autoCache), 0);
  // The load succeeds although this service's tree holds users and no cameras; a missing list
  // counts as empty.
  EXPECT_EQ(control->GetCamCount(), 0);
  std::ifstream written(cache);
  const std::string text((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("userList"), std::string::npos);
  // The new tree replaces the old file completely, so the cameras of the stale one are gone and
  // nothing is merged.
  EXPECT_EQ(text.find("cameraList"), std::string::npos);
  bool copied = false;
  for (const auto& entry : std::filesystem::directory_iterator(cache.parent_path().parent_path() / "log")) {
    copied |= entry.path().filename().string().starts_with("tuvo.camera.sorn_cache-");
  }
  EXPECT_TRUE(copied);
  EXPECT_EQ(control->StartDataGettingCamera("127.0.0.1", 1, "tuvo.user[0]/localCache"), 0);
  // This fixture has no TearDown of its own to remove the file, so the test does it here.
  std::filesystem::remove(cache);

  // A shorter list later leaves no former user behind.
  const char* again = std::getenv("TUVO_INFO_USER_PORT_ONE");
  if (again != nullptr) {
    // The second service holds one user, so a count of 1 shows that a load replaces the earlier
    // list and does not add to it.
    ASSERT_EQ(control->StartDataGettingUser("127.0.0.1", std::atoi(again), "tuvo.user[0]"), 0);
    EXPECT_EQ(control->GetUserCount(), 1);
  }
}

}  // namespace
}  // namespace tuvo::controls
