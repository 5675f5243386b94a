/*
 * Turns the comma-separated texts of the event control into alarm and error records. Each parser
 * has Fields cut the text and then assigns the pieces by position, numbers through DecimalPrefix
 * and times through ReadTimeField, which fills a display string and a checked value together. A
 * text that ends early leaves the later members as they were, so the record's state before the
 * call matters.
 */
#include "viewer/records/alarm_records.h"

#include <vector>

#include "viewer/records/list_text.h"

namespace tuvo::viewer {

namespace {

// Splits up to `count` fields; missing fields are left out, so the caller's
// cleared values stay.
std::vector<std::string> Fields(std::string_view text, size_t count) {
  std::vector<std::string> fields;
  while (fields.size() < count) {
    std::string field;
    text = GetNextString(text, field);
    fields.push_back(std::move(field));
    // The rest is also empty after a closing comma, so "7,cam," gives two fields, not three.
    if (text.empty()) break;
  }
  return fields;
}

// string_view::substr throws when pos lies beyond the end; a short time text must give empty parts
// instead.
std::string_view Sub(std::string_view s, size_t pos, size_t len) {
  if (pos >= s.size()) return {};
  return s.substr(pos, len);
}

}  // namespace

void stAlarmData::Clear() {
  nNo = 0;
  AlarmNode.clear();
  LiveNode.clear();
  CameraName.clear();
  PositionName.clear();
  AlarmString.clear();
  Pan = Tilt = Zoom = PostAlarmRecTime = PreAlarmRecTime = 0;
  strDateTime.clear();
  dtDateTime.SetNull();
}

// "20240131235959" becomes "2024/01/31 23:59:59". The slashed form is built even when the moment
// is invalid, so an empty field yields "// ::".
void ReadTimeField(std::string_view f, std::string& slashed, DateTimeValue& value) {
  const std::string_view y = Sub(f, 0, 4), mo = Sub(f, 4, 2), d = Sub(f, 6, 2), h = Sub(f, 8, 2), mi = Sub(f, 10, 2),
                         s = Sub(f, 12, 2);
  slashed.clear();
  slashed.append(y).append("/").append(mo).append("/").append(d).append(" ");
  slashed.append(h).append(":").append(mi).append(":").append(s);
  // A part that is not all digits makes the moment invalid rather than 0.
  auto number = [](std::string_view part, size_t width, int32_t& out) {
    if (part.size() != width) return false;
    for (char c : part)
      if (c < '0' || c > '9') return false;
    out = DecimalPrefix(part);
    return true;
  };
  int32_t v[6] = {};
  const bool digits = number(y, 4, v[0]) && number(mo, 2, v[1]) && number(d, 2, v[2]) && number(h, 2, v[3]) &&
                      number(mi, 2, v[4]) && number(s, 2, v[5]);
  // Digits alone do not make a date: February 30 passes here and is marked invalid by Set.
  if (digits) {
    value.Set(v[0], v[1], v[2], v[3], v[4], v[5]);
  } else {
    value = DateTimeValue{};
    // A fresh value is null, so the status is set by hand to tell an unreadable time from a
    // missing one.
    value.status = DateTimeValue::Status::kInvalid;
  }
}

int32_t ParseAlarmText(std::string_view text, stAlarmData& r, bool isSearchResult) {
  if (text.empty()) return -1;
  // Both layouts agree up to position 10. A search row then ends with its time at 11, while an
  // event text has area and view first and its time at 13.
  const size_t count = isSearchResult ? 12 : 14;
  const auto f = Fields(text, count);
  for (size_t i = 0; i < f.size(); ++i) {
    const std::string& v = f[i];
    switch (i) {
      case 0: r.nNo = DecimalPrefix(v); break;
      case 1: r.AlarmNode = v; break;
      case 2: r.LiveNode = v; break;
      case 3: r.CameraName = v; break;
      case 4: r.PositionName = v; break;
      case 5: r.AlarmString = v; break;
      case 6: r.Pan = DecimalPrefix(v); break;
      case 7: r.Tilt = DecimalPrefix(v); break;
      case 8: r.Zoom = DecimalPrefix(v); break;
      case 9: r.PostAlarmRecTime = DecimalPrefix(v); break;
      case 10: r.PreAlarmRecTime = DecimalPrefix(v); break;
      case 11:
        if (isSearchResult) ReadTimeField(v, r.strDateTime, r.dtDateTime);
        else r.AreaName = v;
        break;
      case 12: r.ViewName = v; break;
      case 13: ReadTimeField(v, r.strDateTime, r.dtDateTime); break;
      default: break;
    }
  }
  return 0;
}

std::string ErrorTextKey(std::string_view path) {
  const size_t end = path.find_last_not_of(' ');
  return std::string(path.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

int32_t ParseErrorText(std::string_view text, stErrorData& r, const SysStringLookup& lookup) {
  if (text.empty()) return -1;
  const auto f = Fields(text, 10);
  for (size_t i = 0; i < f.size(); ++i) {
    const std::string& v = f[i];
    switch (i) {
      case 0: r.nNo = DecimalPrefix(v); break;
      case 1: r.nCode = DecimalPrefix(v); break;
      case 2: r.strLevel = v; break;
      case 3:
        r.strErrorPath = v;
        if (!v.empty()) {
          r.strErrorText = v;
          if (v.front() == '/' && lookup) {
            // "ERR_STR" doubles as the marker for "no text found": if it comes back, the path
            // stays as the display text.
            const std::string localized = lookup(ErrorTextKey(v), "ERR_STR");
            if (localized != "ERR_STR") r.strErrorText = localized;
          }
        }
        break;
      case 4: r.strSpare = v; break;
      case 5:
        // Skipping an empty field keeps a fresh record's time null instead of invalid.
        if (!v.empty()) ReadTimeField(v, r.strDateTime, r.dtDateTime);
        break;
      // Position 6 is dropped but still counted, which keeps the fields after it in place.
      case 6: break;
      case 7: r.strPointName = v; break;
      case 8: r.strPointType = v; break;
      case 9: r.strServiceName = v; break;
      default: break;
    }
  }
  return 0;
}

}  // namespace tuvo::viewer
