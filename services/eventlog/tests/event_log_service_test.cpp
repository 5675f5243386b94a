// The event log's root, manager and service object in one process: what
// the manager makes of "/eventlog/logSavePeriod", and which records sound.
#include "services/eventlog/event_log_service.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/clock/clock.h"
#include "framework/testing/service_app_fixture.h"
#include "framework/values/message/tuvo_message.h"
#include "platform/audio/recording_audio.h"
#include "platform/audio/tests/wav_test_files.h"
#include "services/eventlog/event_log_object_manager.h"
#include "services/eventlog/event_log_service_object.h"
#include "services/eventlog/tests/eventlog_test_wait.h"

namespace tuvo::eventlog {
namespace {

constexpr const char* kName = "tuvo.eventlog.local";

// The common configuration is written in the constructor, so it is in place before a test adds its
// service configuration and starts the service.
class EventLogServiceTest : public test::ServiceAppTest {
 protected:
  EventLogServiceTest() { WriteCommon(); }

  // The cast gives null when the implementation is of another type, so the result is checked
  // before it is used.
  static EventLogObjectManager* Manager() {
    return dynamic_cast<EventLogObjectManager*>(TuvoServiceObjectManager(0).GetImplementation());
  }

  // A SET of the record's parameters, as a session hands it to the object.
  static TuvoMessage SetRequest(const std::vector<std::pair<std::string, std::string>>& params) {
    TuvoMessage message(0, 0, kMakeShared);
    UtilValues values(0, kValuesFlat, kMakeShared);
    values.PutValue(PathText("/command"), UtilTypedValue("SET", 0, kMakeOwning));
    values.PutValue(PathText("/interface"), UtilTypedValue("control.eventlog", 0, kMakeOwning));
    for (const auto& [name, value] : params) {
      values.PutValue(PathText(("/param/" + name).c_str()), UtilTypedValue(value.c_str(), 0, kMakeOwning));
    }
    message.SetValues(values);
    return message;
  }
  // Gives back only the result code. The answer that Recv writes into the message is lost with the
  // local copy; a test that reads it has to keep its own request.
  static int32_t Set(TuvoServiceObject& object,
                     const std::vector<std::pair<std::string, std::string>>& params) {
    TuvoMessage message = SetRequest(params);
    return object.Recv(message, 0);
  }
};

// A log eraser exists only for a period above zero: 0 and -3 both keep the logs for good, while a
// missing setting still deletes. Each case writes its configuration before a new root starts, and
// stops that root before the next case.
TEST_F(EventLogServiceTest, TheSavePeriodDecidesWhetherTheLogFolderIsKept) {
  const struct {
    const char* setting;
    bool deleting;
  } cases[] = {
      {"", true},  // missing: 60 days
      {"<logSavePeriod type=\"long\" value=\"0\"/>", false},
      {"<logSavePeriod type=\"long\" value=\"-3\"/>", false},
      {"<logSavePeriod type=\"long\" value=\"5\"/>", true},
  };
  for (const auto& c : cases) {
    WriteServiceConfig(kName, std::string("<eventlog>") + c.setting + "</eventlog>");
    EventLogService root(kName);
    ASSERT_TRUE(root.Start(test::FreeLoopbackPort())) << c.setting;
    ASSERT_NE(Manager(), nullptr);
    EXPECT_EQ(Manager()->GetLogEracer() != nullptr, c.deleting) << c.setting;
    root.Stop();
  }
}

TEST_F(EventLogServiceTest, EventsAndErrorsPlayTheirSoundsButCameraControlDoesNot) {
  const std::filesystem::path sounds = conf_ / "sounds";
  std::filesystem::create_directories(sounds);
  // The sounds differ in length and content, 100 bytes of 1 against 200 bytes of 2, so the
  // recorded playbacks show which one was played.
  test::WriteFile((sounds / "event.wav").string(), test::MakeWav(std::vector<uint8_t>(100, 1)));
  test::WriteFile((sounds / "error.WAV").string(), test::MakeWav(std::vector<uint8_t>(200, 2)));
  WriteServiceConfig(kName, "<eventlog><dbNode value=\"\"/><nextEventlogNode value=\"\"/><sound>"
                            "<playFileEvent value=\"" + (sounds / "event.wav").string() + "\"/>"
                            "<playFileError value=\"" + (sounds / "error.WAV").string() + "\"/>"
                            "</sound></eventlog>");
  // Installed before the service starts, so that its playbacks go to the recording and not to a
  // real device.
  auto backend = std::make_shared<RecordingAudioBackend>();
  SetDefaultAudioBackend(backend);
  {
    EventLogService root(kName);
    ASSERT_TRUE(root.Start(test::FreeLoopbackPort()));
    TuvoServiceObject object = TuvoServiceObjectManager(0).GetServiceObject(0);
    ASSERT_EQ(Set(object, {{"name", "event"}, {"AlarmNode", "tuvo.com.kd-109[0]/unit[1]/in[0]"},
                           {"AlarmString", "ALARM_1"}}),
              kMessageReply);
    // Waiting for each sound to drain before the next request keeps the playbacks in the order of
    // the requests.
    ASSERT_TRUE(backend->WaitForDrained(1, kHangMs));
    // A camera-control event without an alarm node is not sounded; with one it is.
    ASSERT_EQ(Set(object, {{"name", "event"}, {"AlarmString", "CAMERA_CONTROL_ON_1"}}), kMessageReply);
    ASSERT_EQ(Set(object, {{"name", "error"}, {"level", "ERROR"}, {"time", "20241031101112123"},
                           {"pointName", "p"}, {"errorPath", "/e"}}),
              kMessageReply);
    ASSERT_TRUE(backend->WaitForDrained(2, kHangMs));
    ASSERT_EQ(Set(object, {{"name", "event"}, {"AlarmNode", "x[0]/in"}, {"AlarmString", "CAMERA_CONTROL_OFF_1"}}),
              kMessageReply);
    ASSERT_TRUE(backend->WaitForDrained(3, kHangMs));
    root.Stop();
  }
  // Reset after the inner block, when the service object handle and the root are gone; the shared
  // pointer held here keeps the recording readable.
  SetDefaultAudioBackend(nullptr);
  const auto played = backend->Playbacks();
  ASSERT_EQ(played.size(), 3u);
  EXPECT_EQ(played[0].bytes, std::vector<uint8_t>(100, 1));
  EXPECT_EQ(played[1].bytes, std::vector<uint8_t>(200, 2)) << "the error sound, not the camera-control event's";
  EXPECT_EQ(played[2].bytes, std::vector<uint8_t>(100, 1));
}

// A client pairs answers with its requests by their order: a request the
// object cannot take its lock for is refused, never left unanswered.
TEST_F(EventLogServiceTest, ARequestWhileTheLockIsHeldTooLongIsRefused) {
  WriteServiceConfig(kName, "<eventlog><dbNode value=\"\"/><nextEventlogNode value=\"\"/></eventlog>");
  EventLogService root(kName);
  ASSERT_TRUE(root.Start(test::FreeLoopbackPort()));
  TuvoServiceObject object = TuvoServiceObjectManager(0).GetServiceObject(0);
  // The cast reaches the concrete object behind the handle, whose lock the test has to hold.
  auto* working = dynamic_cast<EventLogServiceObject*>(object.GetImplementation());
  ASSERT_NE(working, nullptr);
  TuvoMessage request = SetRequest({{"name", "event"}, {"AlarmString", "ALARM_1"}});
  // The request is passed in while that lock is held. The refusal shows in two places: the result
  // code, and the request itself, whose command turns from "SET" into "ERROR.SET" as the answer.
  EXPECT_EQ(test::RecvWhileLocked(object, working->LockForTest(), request), kMessageReplyError);
  EXPECT_EQ(request.GetValues().GetValue(PathText("/command")).GetString().Str(), "ERROR.SET");
  root.Stop();
}

}  // namespace
}  // namespace tuvo::eventlog
