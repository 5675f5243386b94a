#pragma once
// A calendar date-time with a status: valid, invalid (an impossible date was
// given) or null (not set). Seconds resolution, local time as the operator
// reads it.
#include <cstdint>
#include <string>

namespace tuvo::viewer {

struct DateTimeValue {
  enum class Status { kValid, kInvalid, kNull };
  Status status = Status::kNull;
  int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;

  bool IsValid() const { return status == Status::kValid; }
  bool IsNull() const { return status == Status::kNull; }
  // Sets the moment; an impossible date or time leaves the value invalid.
  void Set(int32_t y, int32_t mo, int32_t d, int32_t h, int32_t mi, int32_t s);
  void SetNull() { *this = DateTimeValue{}; }
  // Seconds since 1970-01-01 00:00:00 of the same calendar (valid values only).
  int64_t EpochSeconds() const;
  static DateTimeValue FromEpochSeconds(int64_t seconds);
  // "%04d%02d%02d%02d%02d%02d" (14 digits); empty unless valid.
  std::string Digits14() const;
  bool operator==(const DateTimeValue&) const = default;
};

}  // namespace tuvo::viewer
