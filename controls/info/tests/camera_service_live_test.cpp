// The information control against a running tuvo.camera.sorn (two
// recorders merged) and one of its recorders' tuvo.camera.maral, whose
// ports the calling script gives (tests/camera_service_live_test.py);
// skipped when run alone.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "controls/common/tests/hosted_control_test.h"
#include "controls/info/qel_info_ctrl.h"
#include "platform/desktop/tests/desktop_test_support.h"

namespace tuvo::controls {
namespace {

namespace fs = std::filesystem;

// The merged list: recorder 1's two cameras, then recorder 2's, their
// nodes carrying the recorder's group number.
const char* const kGate = "0,Gate\\, north,tuvo.com.kd-113[1]/unit[3]/ch[0],5,,,,tuvo.com.kd-113[1]/unit[3]/ch[0],"
                          "KD-113,-1,0,,,0,";
const char* const kEntrance = "1,Entrance,tuvo.com.kd-109[1]/unit[1]/ch[0],5,,,,,,-1,0,,,0,";
const char* const kYard = "2,Yard,tuvo.com.kd-109[2]/unit[1]/ch[0],5,,,,,,-1,0,,,0,";

std::string FileText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

size_t DatedCopies() {
  const fs::path log = fs::path(CMPropertyMngWnd::CacheFileName()).parent_path().parent_path() / "log";
  size_t n = 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(log, error)) {
    n += entry.path().filename().string().starts_with("tuvo.camera.sorn_cache-") ? 1 : 0;
  }
  return n;
}

class QelInfoCameraServiceLiveTest : public HostedControlTest<CQelInfoCtrl> {
 protected:
  void SetUp() override {
    const char* sorn = std::getenv("TUVO_INFO_SORN_PORT");
    const char* maral = std::getenv("TUVO_INFO_MARAL_PORT");
    if (sorn == nullptr || maral == nullptr) GTEST_SKIP() << "started by camera_service_live_test.py";
    sornPort_ = std::atoi(sorn);
    maralPort_ = std::atoi(maral);
    RegisterQelInfoControl();
    ASSERT_NO_FATAL_FAILURE(HostControl(kQelInfoProgId, 412));
    cache_ = CMPropertyMngWnd::CacheFileName();
    fs::remove(cache_);
  }
  void TearDown() override {
    if (!cache_.empty()) fs::remove(cache_);
  }

  void ExpectMergedCameras(const char* entrance = kEntrance) {
    ASSERT_EQ(control->GetCamCount(), 3);
    EXPECT_EQ(control->GetCamData(1), kGate);
    EXPECT_EQ(control->GetCamData(2), entrance);
    EXPECT_EQ(control->GetCamData(3), kYard);
    EXPECT_EQ(control->GetCamPosCount(1), 2);
    EXPECT_EQ(control->GetCamPosData(1, 2), "2,Road,");
    EXPECT_EQ(control->GetCamPosDataNext(1, 1, 1), "2,Road,");
    EXPECT_EQ(control->GetCamPosCount(2), -7004);  // no later camera has positions
  }

  // Known once the control has started the framework.
  fs::path cache_;
  int sornPort_ = 0;
  int maralPort_ = 0;
};

TEST_F(QelInfoCameraServiceLiveTest, CamerasFromTheServiceOrTheCacheFileAsTheTargetAsks) {
  ASSERT_EQ(control->InitializeOCX(), 0);
  // No cache file at start: "/localCache" asks the service, writes the
  // file and leaves a dated copy.
  ASSERT_EQ(control->StartDataGettingCamera("127.0.0.1", sornPort_, "tuvo.camera.sorn[0]/localCache"), 0);
  ExpectMergedCameras();
  ASSERT_TRUE(fs::exists(cache_));
  EXPECT_NE(FileText(cache_).find("Gate, north"), std::string::npos);
  EXPECT_GE(DatedCopies(), 1U);

  // With the file known, "/localCache" reads the file alone: no one
  // listens on port 1.
  std::string text = FileText(cache_);
  const size_t at = text.find("\"Entrance\"");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 10, "\"Entrance (file)\"");
  std::ofstream(cache_, std::ios::binary) << text;
  ASSERT_EQ(control->StartDataGettingCamera("127.0.0.1", 1, "tuvo.camera.sorn[0]/localCache"), 0);
  const std::string fromFile = "1,Entrance (file),tuvo.com.kd-109[1]/unit[1]/ch[0],5,,,,,,-1,0,,,0,";
  ExpectMergedCameras(fromFile.c_str());

  // "/autoCache": the service's tree is not newer than the file (the file
  // took the service's time when it was written): the file answers.
  ASSERT_EQ(control->StartDataGettingCamera("127.0.0.1", sornPort_, "tuvo.camera.sorn[0]/autoCache"), 0);
  ExpectMergedCameras(fromFile.c_str());

  // A stale file: at the next start its time is long before the
  // service's tree, which "/autoCache" then reads and writes over it.
  fs::last_write_time(cache_, fs::last_write_time(cache_) - std::chrono::hours(24 * 365 * 10));
  EXPECT_EQ(control->CloseOCX(), 0);
  ASSERT_EQ(control->InitializeOCX(), 0);
  ASSERT_EQ(control->StartDataGettingCamera("127.0.0.1", sornPort_, "tuvo.camera.sorn[0]/autoCache"), 0);
  ExpectMergedCameras();
  EXPECT_EQ(FileText(cache_).find("Entrance (file)"), std::string::npos);

  // No suffix: the service, whatever the file says.
  std::ofstream(cache_, std::ios::binary) << text;
  ASSERT_EQ(control->StartDataGettingCamera("127.0.0.1", sornPort_, "tuvo.camera.sorn[0]"), 0);
  ExpectMergedCameras();
}

TEST_F(QelInfoCameraServiceLiveTest, ARecordersOwnListIsNeverCached) {
  ASSERT_EQ(control->InitializeOCX(), 0);
  ASSERT_EQ(control->StartDataGettingCamera("127.0.0.1", maralPort_, "tuvo.camera.maral[0]/localCache"), 0);
  ASSERT_EQ(control->GetCamCount(), 2);
  // The recorder's own nodes, without a group number.
  EXPECT_EQ(control->FindCamDataByName("Gate, north").substr(0, 48),
            std::string("0,Gate\\, north,tuvo.com.kd-113[0]/unit[3]/ch[0],"));
  EXPECT_FALSE(fs::exists(cache_));
}

TEST_F(QelInfoCameraServiceLiveTest, MapRecordsFromTheServiceAndThenFromItsCacheFile) {
  ASSERT_EQ(control->InitializeOCX(), 0);
  for (int port : {sornPort_, 1}) {  // the second load finds the file written by the first
    SCOPED_TRACE(port);
    auto args = desk::Args(std::string("127.0.0.1"), port, std::string("tuvo.camera.sorn[0]/localCache"),
                           std::string("unused"));
    desk::DispValue result;
    ASSERT_EQ(host.Invoke(37, args, &result), desk::DispStatus::kOk);
    EXPECT_EQ(result, desk::DispValue(int32_t{0}));
    EXPECT_EQ(control->GetMapAllMapFileName(), "all.bmp");
    EXPECT_EQ(control->GetMapAreaCount(), 1);
    EXPECT_EQ(control->GetMapAreaData(1), "1,Hall,");
    ASSERT_EQ(control->GetMapViewCount(), 1);
    // The service wrote the area's and the view's names together, the
    // preset's name and the camera's control node into the view.
    EXPECT_EQ(control->GetMapViewData(1), "East,1,HallEast,");
    ASSERT_EQ(control->GetMapViewCamCount(1), 1);
    EXPECT_EQ(control->GetMapViewCamData(1, 1), "10,2,Road,tuvo.com.kd-113[1]/unit[3]/ch[0],");
    ASSERT_EQ(control->GetMapCamCount(), 1);
    EXPECT_EQ(control->GetMapCamData(1), "10,rec-1,Gate\\, north,tuvo.com.kd-113[1]/unit[3]/ch[0],");
    EXPECT_EQ(control->GetMapCamPointCount(), 1);
    EXPECT_EQ(control->GetMapCamPointData(1), "12,34,");
  }
}

}  // namespace
}  // namespace tuvo::controls
