// Client request values on their way into device paths: whatever a client
// sends, the path stays one printable request target and adds no
// parameter of its own.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/testing/values_fixture.h"
#include "services/device-family/control/camera_request.h"
#include "services/device-family/control/control_values.h"
#include "services/device-family/control/http_param_request.h"
#include "services/device-family/wire/device_text.h"

namespace {

const char* const kPaths[] = {"/param/key",   "/param/duration", "/param/status", "/param/input", "/param/trigger",
                              "/param/start", "/param/end",      "/param/limit",  "/param/sort",  "/param/startId",
                              "/param/endId", "/param/target",   "/param/response", "/param/pseudo", "/param/option",
                              "/param/encode", "/param/number"};

// The number of "name=value" items of a path.
std::size_t Items(const std::string& path) { return static_cast<std::size_t>(std::count(path.begin(), path.end(), '=')); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    tuvo::test::EnsureValuesSetup();
    return true;
  }();
  (void)ready;
  // The name, then one part for each path at the most.
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      if (parts.size() == std::size(kPaths) + 1) break;
      parts.emplace_back();
    } else {
      parts.back().push_back(static_cast<char>(data[i]));
    }
  }
  tuvo::UtilValues values(0, tuvo::kValuesFlat, tuvo::kMakeShared);
  for (std::size_t i = 1; i < parts.size(); ++i) tuvo::PutText(values, kPaths[i - 1], parts[i]);
  const std::string& name = parts[0];

  // Each row's path has a fixed number of items, whatever the values hold.
  if (const auto r = tuvo::TranslateHttpSet(name, values)) {
    if (!tuvo::IsSendablePath(r->text)) __builtin_trap();
    const std::size_t items = Items(r->text);
    if ((name == "key" && items != 1) || (name == "outputPin" && items != 2) || (name == "copyToDisc" && items < 6) ||
        (name.find("log") != std::string::npos && items != 0)) {
      __builtin_trap();
    }
  }
  if (const auto r = tuvo::TranslateHttpGet(name)) {
    if (!tuvo::IsSendablePath(r->text)) __builtin_trap();
  }

  // Camera requests: numbers as clients give them, every model group.
  tuvo::CameraCommand c;
  c.command = parts.size() > 1 && !parts[1].empty() ? (parts[1][0] % 3 == 0 ? "GET" : parts[1][0] % 3 == 1 ? "SET" : "EXECUTE") : "SET";
  c.name = name;
  c.pan = tuvo::ReadInt(values, "/param/duration", 0);
  c.tilt = tuvo::ReadInt(values, "/param/status", 0);
  c.zoom = tuvo::ReadInt(values, "/param/input", 0);
  c.num = tuvo::ReadInt(values, "/param/trigger", 0);
  c.autoMode = tuvo::ReadText(values, "/param/start");
  c.alarmOut = tuvo::ReadInt(values, "/param/end", -1);
  c.panMove = tuvo::ReadText(values, "/param/limit");
  c.zoomMove = tuvo::ReadText(values, "/param/sort");
  if (parts.size() > 10) c.speed = tuvo::ReadInt(values, "/param/startId", 0);
  tuvo::CameraPresetTable presets;
  presets[c.num] = tuvo::StoredPosition{"p", c.pan, c.tilt, c.zoom};
  for (const char* service : {"tuvo.com.kd-109", "tuvo.com.kd-113", "tuvo.com.kd-115", "tuvo.com.kd-116", "tuvo.com.kd-110"}) {
    const auto d = tuvo::TranslateCameraRequest(tuvo::CameraGroupOf(service), c, tuvo::TriggerSpeeds{}, presets,
                                                tuvo::TranslateOptions{});
    if (!d) continue;
    if (d->speed < 0 || d->speed > 10) __builtin_trap();
    if (!d->text.empty() && !tuvo::IsSendablePath(d->text)) __builtin_trap();
  }
  return 0;
}
