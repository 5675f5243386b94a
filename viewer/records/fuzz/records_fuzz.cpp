// The texts the controls hand over come from services and devices: any
// bytes must be read into the records without a crash, and a text that
// reads must keep every field within the text's own characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "viewer/records/alarm_records.h"
#include "viewer/records/app_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  using namespace tuvo::viewer;
  stAppSetData settings;
  ReadAppSetData(text, settings);
  ViewFps fps{};
  ReadViewFps(text, fps);
  stCamData camera;
  ReadCamText(text, camera);
  DeriveCamNodes(camera, 2, {"main", "second"});
  stUserData user;
  ReadAuthority(text, user);
  for (bool search : {false, true}) {
    stAlarmData alarm;
    alarm.Clear();
    const int32_t r = ParseAlarmText(text, alarm, search);
    if ((r == -1) != text.empty()) std::abort();
    if (alarm.AlarmNode.size() > size || alarm.CameraName.size() > size) std::abort();
  }
  stErrorData error;
  ParseErrorText(text, error, [](const std::string& key, const std::string&) { return key; });
  if (error.strErrorText.size() > size) std::abort();
  return 0;
}
