#include "framework/base/time/base_time.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>

#include "framework/base/time/civil_calendar.h"
#include "framework/base/time/time_text.h"
#include "platform/clock/clock.h"
#include "platform/sync/annotated_mutex.h"

namespace tuvo {
namespace {

// The last instant a four-digit year can show: 9999-12-31 23:59:59 UTC.
constexpr int64_t kLastSecond = civil::SecondsFromFields(9999, 12, 31, 23, 59, 59);

// The C library's zone state is process-wide; every use of it (tzset,
// mktime, localtime_r, the timezone and daylight variables) goes through
// this lock so conversions of different threads do not meet half-way.
Mutex& ZoneLock() {
  static Mutex lock;
  return lock;
}

struct Zone {
  int64_t westSeconds;  // local standard time's offset, seconds west of UTC
  bool hasDaylight;     // the zone has daylight-saving rules at all
};

void PublishZone(int64_t westSeconds, int64_t tick);

// The zone as the system has it now. Loading it looks at the zone file, so
// it is loaded again only when TZ changed or a second has passed: a time
// text per picture must not cost a file check, and a new zone still shows
// within a second.
Zone ReloadZone() {
  constexpr int64_t kRecheckMs = 1000;
  MutexLock lock(ZoneLock());
  // Guarded by ZoneLock, like the rest; never destroyed, as threads may
  // still convert times while the process exits.
  static std::string& loadedTz = *new std::string;
  static bool loadedTzSet = false;
  static int64_t loadedAt = 0;
  static bool loaded = false;
  const char* tz = std::getenv("TZ");
  const int64_t now = Clock::TickMs();
  const bool sameTz = (tz != nullptr) == loadedTzSet && (tz == nullptr || loadedTz == tz);
  if (!loaded || !sameTz || now < loadedAt || now - loadedAt >= kRecheckMs) {
    tzset();
    loadedTzSet = tz != nullptr;
    loadedTz = tz != nullptr ? tz : "";
    loadedAt = now;
    loaded = true;
  }
  // The library's variables as they are now (its conversions update them).
  const Zone zone{static_cast<int64_t>(timezone), daylight != 0};
  PublishZone(zone.westSeconds, loadedAt);
  return zone;
}

// The zone's offset as last loaded, for readers that may lag a second
// behind a change and take no lock: the offset is stored before the tick
// it was loaded at, so a reader that sees the tick sees that offset or a
// newer one.
std::atomic<int64_t> recentWestSeconds{0};
std::atomic<int64_t> recentLoadedAt{-1};  // -1: not loaded yet

void PublishZone(int64_t westSeconds, int64_t tick) {
  recentWestSeconds.store(westSeconds, std::memory_order_relaxed);
  recentLoadedAt.store(tick, std::memory_order_release);
}

int64_t RecentWestSeconds() {
  constexpr int64_t kRecheckMs = 1000;
  const int64_t at = recentLoadedAt.load(std::memory_order_acquire);
  const int64_t now = Clock::TickMs();
  if (at < 0 || now < at || now - at >= kRecheckMs) return ReloadZone().westSeconds;
  return recentWestSeconds.load(std::memory_order_relaxed);
}

// Local time by the zone's rules, daylight saving decided by the system.
bool LocalFieldsToSeconds(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second,
                          int64_t& seconds) {
  // Months carry into years in 64 bits first, so extreme fields cannot
  // overflow on their way into the broken-down form.
  const int64_t months = int64_t{year} * 12 + (int64_t{month} - 1);
  const int64_t fullYear = civil::FloorDiv(months, 12);
  if (fullYear - 1900 < std::numeric_limits<int>::min() || fullYear - 1900 > std::numeric_limits<int>::max()) {
    return false;
  }
  std::tm fields{};
  fields.tm_year = static_cast<int>(fullYear - 1900);
  fields.tm_mon = static_cast<int>(months - fullYear * 12);
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  fields.tm_isdst = -1;
  MutexLock lock(ZoneLock());
  const std::time_t made = std::mktime(&fields);
  if (made == static_cast<std::time_t>(-1)) return false;
  seconds = made;
  return true;
}

bool LocalFields(int64_t seconds, std::tm& out) {
  const auto t = static_cast<std::time_t>(seconds);
  MutexLock lock(ZoneLock());
  return localtime_r(&t, &out) != nullptr;
}

// True when the instant reads back as itself with daylight saving forced
// off: it lies in standard time.
bool IsStandardTime(int64_t seconds) {
  const auto t = static_cast<std::time_t>(seconds);
  MutexLock lock(ZoneLock());
  std::tm fields{};
  if (localtime_r(&t, &fields) == nullptr) return true;
  fields.tm_isdst = 0;
  return std::mktime(&fields) == t;
}

// A field of the text: leading blanks, an optional sign, digits up to the
// first other character; 0 when there are none.
int32_t FieldValue(std::string_view piece) {
  size_t i = 0;
  while (i < piece.size() && (piece[i] == ' ' || (piece[i] >= '\t' && piece[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < piece.size() && (piece[i] == '+' || piece[i] == '-')) negative = piece[i++] == '-';
  int32_t value = 0;
  for (; i < piece.size() && piece[i] >= '0' && piece[i] <= '9'; ++i) value = value * 10 + (piece[i] - '0');
  return negative ? -value : value;
}

BaseString NullString() { return BaseString(0, 0, kMakeEmpty); }

// The 17-digit text; a null string for a year it cannot show in four digits
// (the adders may carry an instant that far), never a longer text.
BaseString FormatText(int64_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second,
                      int32_t millisecond) {
  TimeTextBuffer text;
  const std::string_view shown = TimeTextOfFields({year, month, day, hour, minute, second, 0}, millisecond, text);
  return shown.empty() ? NullString() : BaseString(shown);
}

int32_t ClampTo32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

}  // namespace

BaseTimeWin::BaseTimeWin(int32_t argument) : BaseTime(ImplementationRole{}) { Reinit(argument); }

bool BaseTimeWin::Reinit(int32_t argument) {
  if (SetCurrentTime() != 0) return false;
  if (argument != 0) AddMillisecond(argument);
  return true;
}

BaseTime* BaseTimeWin::Clone() {
  auto* copy = new BaseTimeWin(0);
  copy->Assign(*this);
  return copy;
}

void BaseTimeWin::Assign(const BaseTime& other) {
  seconds_ = other.GetTime();
  milliseconds_ = static_cast<uint16_t>(other.GetMillisecond());
  zone_ = static_cast<int16_t>(other.GetTimeZone());
  kind_ = kTimeComputed;
}

int32_t BaseTimeWin::CompareLocked(const BaseTime& other) {
  const int64_t otherSeconds = other.GetTime();
  if (seconds_ != otherSeconds) return seconds_ < otherSeconds ? -1 : 1;
  const int32_t otherMs = other.GetMillisecond();
  if (milliseconds_ != otherMs) return milliseconds_ < otherMs ? -1 : 1;
  return 0;
}

int32_t BaseTimeWin::Compare(const BaseTime& other) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(0)) return -2;
  return CompareLocked(other);
}

bool BaseTimeWin::IsBefore(const BaseTime& other) { return Compare(other) == -1; }
bool BaseTimeWin::IsAfter(const BaseTime& other) { return Compare(other) == 1; }
bool BaseTimeWin::IsEqual(const BaseTime& other) { return Compare(other) == 0; }

// A lock time-out (-2) is no answer, so neither of these holds then.
bool BaseTimeWin::IsBeforeOrEqual(const BaseTime& other) {
  const int32_t c = Compare(other);
  return c == -1 || c == 0;
}
bool BaseTimeWin::IsAfterOrEqual(const BaseTime& other) {
  const int32_t c = Compare(other);
  return c == 1 || c == 0;
}

int32_t BaseTimeWin::SetCurrentTime() {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(0)) return 1;
  const Zone zone = ReloadZone();
  const int64_t wallMs = Clock::WallMs();
  seconds_ = civil::FloorDiv(wallMs, 1000);
  milliseconds_ = static_cast<uint16_t>(wallMs - seconds_ * 1000);
  zone_ = static_cast<int16_t>(zone.westSeconds / 60);
  kind_ = kTimeCurrent;
  return 0;
}

int32_t BaseTimeWin::SetTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                             int32_t second, int32_t millisecond, int32_t kind) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(0)) return 1;
  const Zone zone = ReloadZone();
  const int64_t asUtc = civil::SecondsFromFields(year, month, day, hour, minute, second);
  int64_t instant = 0;
  switch (kind) {
    case kTimeUtc: instant = asUtc; break;
    case kTimeLocalStandard: instant = asUtc + zone.westSeconds; break;
    case kTimeLocalDaylight: instant = asUtc + zone.westSeconds - (zone.hasDaylight ? 3600 : 0); break;
    case kTimeLocal:
      if (!LocalFieldsToSeconds(year, month, day, hour, minute, second, instant)) return 1;
      break;
    default: return 1;
  }
  if (instant < 0 || instant > kLastSecond) return 1;
  seconds_ = instant;
  milliseconds_ = static_cast<uint16_t>(millisecond);
  zone_ = static_cast<int16_t>(zone.westSeconds / 60);
  kind_ = kind;
  givenHour_ = hour;
  return 0;
}

int32_t BaseTimeWin::SetString(const BaseString& text, int32_t kind) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(0)) return 1;
  const std::string_view t = text.View();
  if (t.size() != 17) return 1;
  return SetTime(FieldValue(t.substr(0, 4)), FieldValue(t.substr(4, 2)), FieldValue(t.substr(6, 2)),
                 FieldValue(t.substr(8, 2)), FieldValue(t.substr(10, 2)), FieldValue(t.substr(12, 2)),
                 FieldValue(t.substr(14, 3)), kind);
}

BaseString BaseTimeWin::GetString(int32_t kind) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(0)) return NullString();
  const int32_t ms = milliseconds_;
  if (kind == kTimeLocal) {
    std::tm local{};
    if (!LocalFields(seconds_, local)) return NullString();
    return FormatText(local.tm_year + 1900LL, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                      local.tm_sec, ms);
  }
  int64_t shown = seconds_;
  if (kind == kTimeLocalStandard) {
    shown -= static_cast<int64_t>(zone_) * 60;
  } else if (kind == kTimeLocalDaylight) {
    shown -= static_cast<int64_t>(zone_) * 60;
    if (ReloadZone().hasDaylight) shown += 3600;
  } else if (kind != kTimeUtc) {
    return NullString();
  }
  const civil::Fields f = civil::FieldsFromSeconds(shown);
  return FormatText(f.year, f.month, f.day, f.hour, f.minute, f.second, ms);
}

int32_t BaseTimeWin::AddMillisecond(int32_t count) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(0)) return 1;
  seconds_ += count / 1000;
  int32_t rest = count % 1000 + milliseconds_;
  if (rest >= 1000) {
    rest -= 1000;
    ++seconds_;
  } else if (rest < 0) {
    rest += 1000;
    --seconds_;
  }
  milliseconds_ = static_cast<uint16_t>(rest);
  if (milliseconds_ > 1000) return 1;
  kind_ = kTimeComputed;
  return 0;
}

int32_t BaseTimeWin::AddSeconds(int32_t count, int64_t unit) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(0)) return 1;
  seconds_ += count * unit;
  kind_ = kTimeComputed;
  return 0;
}

int32_t BaseTimeWin::Difference(const BaseTime& other) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(0)) return 1;
  const int64_t ms = (seconds_ - other.GetTime()) * 1000 + milliseconds_ - other.GetMillisecond();
  return ClampTo32(ms);
}

namespace {
civil::Fields StandardFields(int64_t seconds, int32_t zone) {
  return civil::FieldsFromSeconds(seconds - static_cast<int64_t>(zone) * 60);
}
}  // namespace

int32_t BaseTimeWin::GetYear() const { return static_cast<int32_t>(StandardFields(seconds_, zone_).year); }
int32_t BaseTimeWin::GetMonth() const { return StandardFields(seconds_, zone_).month; }
int32_t BaseTimeWin::GetDay() const { return StandardFields(seconds_, zone_).day; }
int32_t BaseTimeWin::GetHour() const { return StandardFields(seconds_, zone_).hour; }
int32_t BaseTimeWin::GetMinute() const { return StandardFields(seconds_, zone_).minute; }
int32_t BaseTimeWin::GetSecond() const { return StandardFields(seconds_, zone_).second; }
int32_t BaseTimeWin::GetDayOfWeek() const { return StandardFields(seconds_, zone_).dayOfWeek; }

int32_t BaseTimeWin::GetDaylight() const {
  const Zone zone = ReloadZone();
  if (kind_ == kTimeLocalDaylight && !zone.hasDaylight) return 0;
  if (IsStandardTime(seconds_)) {
    if (!IsStandardTime(seconds_ - 3600)) return -2;
    if (kind_ == kTimeLocal) {
      std::tm local{};
      if (LocalFields(seconds_, local) && local.tm_hour != givenHour_) return -1;
    }
    return 0;
  }
  return IsStandardTime(seconds_ + 3600) ? 2 : 1;
}

int64_t LocalStandardMs(int64_t wallMs) { return wallMs - RecentWestSeconds() / 60 * 60000; }

void ReloadTimeZone() { (void)ReloadZone(); }

std::string_view LocalStandardTimeTextInto(int64_t wallMs, TimeTextBuffer& out) {
  // As BaseTime keeps it: the offset in whole minutes.
  const int64_t westMinutes = RecentWestSeconds() / 60;
  const int64_t seconds = civil::FloorDiv(wallMs, 1000);
  const auto millisecond = static_cast<int32_t>(wallMs - seconds * 1000);
  const int64_t shown = seconds - westMinutes * 60;
  // The text of the second this thread showed last; only its milliseconds change within it.
  thread_local int64_t cachedShown = std::numeric_limits<int64_t>::min();
  thread_local TimeTextBuffer cached;
  if (shown != cachedShown) {
    if (TimeTextOfFields(civil::FieldsFromSeconds(shown), 0, cached).empty()) return {};
    cachedShown = shown;
  }
  cached[14] = static_cast<char>('0' + millisecond / 100);
  cached[15] = static_cast<char>('0' + millisecond / 10 % 10);
  cached[16] = static_cast<char>('0' + millisecond % 10);
  out = cached;
  return {out.data(), out.size()};
}

std::string LocalStandardTimeText(int64_t wallMs) {
  TimeTextBuffer buffer;
  return std::string(LocalStandardTimeTextInto(wallMs, buffer));
}

}  // namespace tuvo
