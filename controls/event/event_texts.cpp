/*
 * Turns the value tree of an event log REPORT into one flat text whose fields are known by
 * position. Each builder reads its values by path, appends them in a fixed order and passes the
 * time through ConvertTimeText. The order is the contract with the reader, so a field without a
 * value still gets a placeholder.
 */
#include "controls/event/event_texts.h"

#include <cctype>

#include "controls/common/record_text.h"
#include "framework/base/time/base_time.h"

namespace tuvo::controls {

std::string ConvertTimeText(const std::string& text, int32_t fromKind, int32_t toKind, bool emptyMeansNow) {
  if (text.empty() && !emptyMeansNow) return std::string();
  BaseTime time(0, 0, kMakeOwning);
  time.SetCurrentTime();
  // The current time is set first, so only a text of exactly 17 characters replaces it.
  if (text.size() == 17) time.SetString(BaseString(text), fromKind);
  return time.GetString(toKind).Str();
}

std::string AlarmTextOfReport(const UtilValues& values) {
  std::string text;
  AppendField(text, "0");
  for (const char* name : {"AlarmNode", "LiveNode", "CameraName", "PositionName", "AlarmString"}) {
    AppendField(text, TreeText(values, std::string("/param/") + name));
  }
  for (int i = 0; i < 5; ++i) AppendField(text, "0");  // Pan to PreAlarmRecTime are not cast
  AppendField(text, TreeText(values, "/param/AreaName"));
  AppendField(text, TreeText(values, "/param/ViewName"));
  AppendField(text, ConvertTimeText(TreeText(values, "/param/LocalTime"), kTimeLocalStandard, kTimeLocal, false));
  return text;
}

std::string ErrorTextOfReport(const UtilValues& values) {
  const std::string debugInfo = TreeText(values, "/param/debugInfo");
  size_t digits = 0;
  // At most nine leading digits are taken, so std::stol cannot overflow even a 32-bit long: "0042
  // disk" gives 42. Without a leading digit the field is "0", since std::stol would throw on an
  // empty string.
  while (digits < debugInfo.size() && digits < 9 && std::isdigit(static_cast<unsigned char>(debugInfo[digits]))) {
    ++digits;
  }
  std::string text;
  AppendField(text, "0");
  AppendField(text, digits == 0 ? "0" : std::to_string(std::stol(debugInfo.substr(0, digits))));
  AppendField(text, TreeText(values, "/param/level"));
  AppendField(text, TreeText(values, "/param/errorPath"));
  AppendField(text, "");
  AppendField(text, ConvertTimeText(TreeText(values, "/param/time"), kTimeLocalStandard, kTimeLocal, false));
  AppendField(text, "");
  AppendField(text, TreeText(values, "/param/pointName"));
  AppendField(text, TreeText(values, "/param/pointType"));
  AppendField(text, TreeText(values, "/param/serviceName"));
  return text;
}

}  // namespace tuvo::controls
