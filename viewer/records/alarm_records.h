#pragma once
// One alarm and one system error as the event control reports them, and the
// readers of the control's texts (alarm event, search row, error event).
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "viewer/records/date_time_value.h"

namespace tuvo::viewer {

struct stAlarmData {
  int32_t nNo = 0;
  std::string AlarmNode;
  std::string LiveNode;
  std::string CameraName;
  std::string PositionName;
  std::string AlarmString;
  int32_t Pan = 0;
  int32_t Tilt = 0;
  int32_t Zoom = 0;
  int32_t PostAlarmRecTime = 0;
  int32_t PreAlarmRecTime = 0;
  std::string AreaName;
  std::string ViewName;
  std::string strDateTime;
  DateTimeValue dtDateTime;

  // Clears all but the area and view names.
  void Clear();
};

struct stErrorData {
  int32_t nNo = 0;
  int32_t nCode = 0;
  std::string strLevel;
  std::string strErrorPath;
  std::string strSpare;
  std::string strDateTime;
  std::string strErrorText;
  std::string strPointName;
  std::string strPointType;
  std::string strServiceName;
  DateTimeValue dtDateTime;
};

// Localized text of a key with a default (the main dialog's GetSysString).
using SysStringLookup = std::function<std::string(const std::string& key, const std::string& fallback)>;

// Fills `record` (cleared by the caller) from an alarm event text (14
// fields) or a search row (12 fields). 0, or -1 for an empty text.
int32_t ParseAlarmText(std::string_view text, stAlarmData& record, bool isSearchResult);
// The text key of a reported error path: the path without trailing blanks
// (one service reports a path that ends in a blank, and no name in a text
// tree can end in one).
std::string ErrorTextKey(std::string_view path);
// Fills a fresh `record` from an error event text (10 fields); the error
// path's display text comes from `lookup`. 0, or -1 for an empty text.
int32_t ParseErrorText(std::string_view text, stErrorData& record, const SysStringLookup& lookup);

// The slashed form "YYYY/MM/DD hh:mm:ss" of a time text's first 14
// characters, and the same moment as a value (invalid for an impossible one).
void ReadTimeField(std::string_view field, std::string& slashed, DateTimeValue& value);

}  // namespace tuvo::viewer
