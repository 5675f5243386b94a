#pragma once
// Date and time: one instant with millisecond resolution and the standard
// offset of the local zone when it was set. Its 17-digit text
// ("%04d%02d%02d%02d%02d%02d%03d", year to millisecond) travels in SSP
// parameters, recording file names and index records, so the text form and
// the comparison and arithmetic rules are a contract between programs.
//
// Seconds are 64-bit inside: no wrap in 2038, and differences are computed
// without overflow; results that the interface gives as 32 bits (Difference)
// are clamped to that range. Instants before 1970-01-01 00:00:00 UTC and
// after the last instant a four-digit year can show are refused.
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/base/lock/base_mutex_lock.h"
#include "framework/base/text/base_string.h"
#include "framework/base/time/time_text.h"
#include "framework/base/object/util_handle.h"

namespace tuvo {

// How fields given to SetTime/SetString are taken, and how GetString shows them.
enum TimeKind : int32_t {
  kTimeUtc = 0,
  kTimeLocalStandard = 1,   // local standard time: never a daylight-saving shift
  kTimeLocal = 2,           // local time by the zone's rules, daylight saving included
  kTimeLocalDaylight = 3,   // local standard time plus one hour when the zone has daylight saving
  kTimeCurrent = 4,         // stored by SetCurrentTime
  kTimeComputed = 5,        // stored by Assign and the add operations
};

class BaseTime : public UtilHandle<BaseTime> {
 public:
  BaseTime() : UtilHandle(0, 0, kMakeEmpty) {}
  // A value holding now plus `argument` milliseconds.
  BaseTime(int32_t argument, int32_t slot, int32_t mode) : UtilHandle(argument, slot, mode) {}
  BaseTime(const BaseTime&) = default;
  BaseTime(const BaseTime& other, int32_t copyMode) : UtilHandle(other, copyMode) {}
  BaseTime& operator=(const BaseTime&) = default;

  // On a handle: release and deep-copy the source. On a value: take the
  // source's instant and zone.
  virtual void Assign(const BaseTime& other) { UtilHandle::operator=(other); }
  virtual bool IsBefore(const BaseTime& other) { TUVO_FORWARD(IsBefore(other), false); }
  virtual bool IsAfter(const BaseTime& other) { TUVO_FORWARD(IsAfter(other), false); }
  virtual bool IsEqual(const BaseTime& other) { TUVO_FORWARD(IsEqual(other), false); }
  virtual bool IsBeforeOrEqual(const BaseTime& other) { TUVO_FORWARD(IsBeforeOrEqual(other), false); }
  virtual bool IsAfterOrEqual(const BaseTime& other) { TUVO_FORWARD(IsAfterOrEqual(other), false); }
  // The 17-digit text; a null string on a lock time-out, an unknown kind or
  // an instant whose year in that kind needs more than four digits.
  virtual BaseString GetString(int32_t kind) { TUVO_FORWARD(GetString(kind), BaseString()); }
  // Setters and adders: 0 success, 1 failure (the value is then unchanged).
  virtual int32_t SetCurrentTime() { TUVO_FORWARD(SetCurrentTime(), 1); }
  virtual int32_t SetString(const BaseString& text, int32_t kind) { TUVO_FORWARD(SetString(text, kind), 1); }
  virtual int32_t SetTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second,
                          int32_t millisecond, int32_t kind) {
    TUVO_FORWARD(SetTime(year, month, day, hour, minute, second, millisecond, kind), 1);
  }
  virtual int32_t AddMillisecond(int32_t count) { TUVO_FORWARD(AddMillisecond(count), 1); }
  virtual int32_t AddSecond(int32_t count) { TUVO_FORWARD(AddSecond(count), 1); }
  virtual int32_t AddMinute(int32_t count) { TUVO_FORWARD(AddMinute(count), 1); }
  virtual int32_t AddHour(int32_t count) { TUVO_FORWARD(AddHour(count), 1); }
  virtual int32_t AddDay(int32_t count) { TUVO_FORWARD(AddDay(count), 1); }
  // Milliseconds from `other` to this value, clamped to 32 bits.
  virtual int32_t Difference(const BaseTime& other) { TUVO_FORWARD(Difference(other), 1); }
  // Fields of the instant in local standard time.
  virtual int32_t GetYear() const { TUVO_FORWARD(GetYear(), 1); }
  virtual int32_t GetMonth() const { TUVO_FORWARD(GetMonth(), 1); }
  virtual int32_t GetDay() const { TUVO_FORWARD(GetDay(), 1); }
  virtual int32_t GetHour() const { TUVO_FORWARD(GetHour(), 1); }
  virtual int32_t GetMinute() const { TUVO_FORWARD(GetMinute(), 1); }
  virtual int32_t GetSecond() const { TUVO_FORWARD(GetSecond(), 1); }
  virtual int32_t GetMillisecond() const { TUVO_FORWARD(GetMillisecond(), 1); }
  virtual int32_t GetDayOfWeek() const { TUVO_FORWARD(GetDayOfWeek(), 1); }
  // Minutes west of UTC of local standard time (UTC+9 is -540).
  virtual int32_t GetTimeZone() const { TUVO_FORWARD(GetTimeZone(), 0); }
  // 0 standard time, 1 daylight-saving time, 2 its last hour, -2 the first
  // standard hour after it, -1 a local time that fell into a skipped hour.
  virtual int32_t GetDaylight() const { TUVO_FORWARD(GetDaylight(), 0); }
  // Seconds since 1970-01-01 00:00:00 UTC.
  virtual int64_t GetTime() const { TUVO_FORWARD(GetTime(), -1); }
  // -1, 0, 1 by the instants; -2 on a lock time-out.
  virtual int32_t Compare(const BaseTime& other) { TUVO_FORWARD(Compare(other), -1); }

 protected:
  explicit BaseTime(ImplementationRole) {}
};

class BaseTimeWin final : public BaseTime {
 public:
  explicit BaseTimeWin(int32_t argument = 0);
  BaseTime* NewInstance(int32_t argument) override { return new BaseTimeWin(argument); }
  BaseTime* Clone() override;

  void Assign(const BaseTime& other) override;
  bool IsBefore(const BaseTime& other) override;
  bool IsAfter(const BaseTime& other) override;
  bool IsEqual(const BaseTime& other) override;
  bool IsBeforeOrEqual(const BaseTime& other) override;
  bool IsAfterOrEqual(const BaseTime& other) override;
  BaseString GetString(int32_t kind) override;
  int32_t SetCurrentTime() override;
  int32_t SetString(const BaseString& text, int32_t kind) override;
  int32_t SetTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second,
                  int32_t millisecond, int32_t kind) override;
  int32_t AddMillisecond(int32_t count) override;
  int32_t AddSecond(int32_t count) override { return AddSeconds(count, 1); }
  int32_t AddMinute(int32_t count) override { return AddSeconds(count, 60); }
  int32_t AddHour(int32_t count) override { return AddSeconds(count, 3600); }
  int32_t AddDay(int32_t count) override { return AddSeconds(count, 86400); }
  int32_t Difference(const BaseTime& other) override;
  int32_t GetYear() const override;
  int32_t GetMonth() const override;
  int32_t GetDay() const override;
  int32_t GetHour() const override;
  int32_t GetMinute() const override;
  int32_t GetSecond() const override;
  int32_t GetMillisecond() const override { return milliseconds_; }
  int32_t GetDayOfWeek() const override;
  int32_t GetTimeZone() const override { return zone_; }
  int32_t GetDaylight() const override;
  int64_t GetTime() const override { return seconds_; }
  int32_t Compare(const BaseTime& other) override;
  // Sets the value to now plus `argument` milliseconds.
  virtual bool Reinit(int32_t argument);

 private:
  int32_t AddSeconds(int32_t count, int64_t unit);
  int32_t CompareLocked(const BaseTime& other);

  BaseMutexHolder lock_;
  int64_t seconds_ = 0;
  uint16_t milliseconds_ = 0;
  int16_t zone_ = 0;
  int32_t kind_ = kTimeCurrent;
  int32_t givenHour_ = 0;
};

// The 17-digit local standard time text of a wall instant (milliseconds
// since the epoch), the text BaseTime::GetString(kTimeLocalStandard) gives
// for it; empty for a year past four digits. Made once per picture sent, so
// it takes no lock and formats only the milliseconds within a second it has
// shown before; a change of the zone shows within a second.
std::string LocalStandardTimeText(int64_t wallMs);
// The same digits into the caller's buffer, without a new text (a picture
// takes one); the view is into `out`, empty where the text above is.
std::string_view LocalStandardTimeTextInto(int64_t wallMs, TimeTextBuffer& out);

// Local standard time of a wall instant, in milliseconds since the epoch:
// the wall time less the zone's standard offset in whole minutes, as
// BaseTime keeps it. Taken per picture, so like the text above it takes no
// lock and looks at no environment: a change of the zone shows within a
// second, or at once after ReloadTimeZone.
int64_t LocalStandardMs(int64_t wallMs);
// Loads the zone now: for a process that changed its own TZ and wants the
// lock-free readers above to follow at once.
void ReloadTimeZone();

}  // namespace tuvo
