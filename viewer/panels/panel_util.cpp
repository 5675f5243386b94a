/*
 * Sets up skinned buttons and labels in one call and converts between clock time, date-time values
 * and text. The MakeButton and MakeStatic calls create the widget only if it has no window yet and
 * then apply the looks, so they can be repeated on an existing widget.
 */
#include "viewer/panels/panel_util.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/clock/clock.h"

namespace tuvo::viewer {

bool MakeButton(CKColorBtn& button, desk::Window& parent, int id, const desk::Rect& rect, const BtnSkin& skin,
                const std::string& caption, bool visible) {
  // For an existing button rect, id and visible are ignored. A failed creation returns before any
  // skin is applied.
  if (!button.Exists() && !button.Create(&parent, rect, id, visible)) return false;
  button.SetType(skin.type);
  button.SetBitmaps(skin.bitmaps[0], skin.bitmaps[1], skin.bitmaps[2], skin.bitmaps[3], skin.bitmaps[4]);
  if (skin.colours) {
    button.SetTextColorOn(skin.on.r, skin.on.g, skin.on.b, 0, 0, 0);
    button.SetTextColorOff(skin.off.r, skin.off.g, skin.off.b, 0, 0, 0);
    button.SetTextColorDisable(skin.disabled.r, skin.disabled.g, skin.disabled.b, 0, 0, 0);
  }
  button.SetNotify(1, &parent);
  button.SetCaption(caption);
  return true;
}

bool MakeStatic(CKColorStatic& label, desk::Window& parent, int id, const desk::Rect& rect, Rgb3 colour, int bitmap,
                const std::string& text, bool visible) {
  if (!label.Exists() && !label.Create(&parent, rect, id, visible)) return false;
  label.SetTextColor(colour.r, colour.g, colour.b, 0, 0, 0);
  // Picture 0 and an empty text leave the label as it is, whereas MakeButton sets its caption even
  // when empty.
  if (bitmap != 0) label.SetBitmap(bitmap);
  if (!text.empty()) label.SetText(text, 1);
  return true;
}

DateTimeValue NowLocal() {
  const std::time_t now = static_cast<std::time_t>(Clock::WallMs() / 1000);
  std::tm fields{};
  localtime_r(&now, &fields);
  DateTimeValue value;
  // tm_year counts from 1900 and tm_mon from 0, hence the two corrections.
  value.Set(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec);
  return value;
}

DateTimeValue AddSeconds(const DateTimeValue& time, int64_t seconds) {
  if (!time.IsValid()) return time;
  // Going through epoch seconds carries over into the next minute, day or month: 23:59:50 plus 20
  // gives 00:00:10 of the following day.
  return DateTimeValue::FromEpochSeconds(time.EpochSeconds() + seconds);
}

std::string FormatTime(const DateTimeValue& time, const std::string& format) {
  if (!time.IsValid()) return {};
  std::string out;
  char part[16];
  for (size_t i = 0; i < format.size(); ++i) {
    // A percent sign at the very end has no letter after it and is copied as it stands.
    if (format[i] != '%' || i + 1 == format.size()) {
      out += format[i];
      continue;
    }
    switch (format[++i]) {
      case 'Y': std::snprintf(part, sizeof part, "%04d", time.year); break;
      case 'm': std::snprintf(part, sizeof part, "%02d", time.month); break;
      case 'd': std::snprintf(part, sizeof part, "%02d", time.day); break;
      case 'H': std::snprintf(part, sizeof part, "%02d", time.hour); break;
      case 'M': std::snprintf(part, sizeof part, "%02d", time.minute); break;
      case 'S': std::snprintf(part, sizeof part, "%02d", time.second); break;
      // An unknown letter is kept together with its percent sign, so %y stays %y.
      default: std::snprintf(part, sizeof part, "%%%c", format[i]); break;
    }
    out += part;
  }
  return out;
}

// strtol clamps a number that is too large, where atol leaves the result undefined; AddError then
// sees a value at its limit and restarts at 1.
long AtoL(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }

}  // namespace tuvo::viewer
