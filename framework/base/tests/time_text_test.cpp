/*
 * Pins the text form of a time, seventeen digits from year to millisecond, both from calendar
 * fields and from a millisecond count since 1970. The caller supplies the buffer, and an empty
 * result means the year does not fit in four digits.
 */
#include "framework/base/time/time_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tuvo {
namespace {

TEST(TimeTextTest, FieldsGiveSeventeenZeroPaddedDigits) {
  struct Case {
    civil::Fields fields;
    int32_t millisecond;
    const char* text;
  } cases[] = {
      {{0, 1, 1, 0, 0, 0, 0}, 0, "00000101000000000"},       // the first year four digits show
      {{7, 2, 3, 4, 5, 6, 0}, 8, "00070203040506008"},       // every field padded
      {{2026, 12, 31, 23, 59, 59, 0}, 999, "20261231235959999"},
      {{9999, 12, 31, 23, 59, 59, 0}, 1500, "99991231235959999"},  // milliseconds above 999 show 999
      {{2026, 4, 17, 1, 40, 25, 0}, -3, "20260417014025000"},
  };
  for (const Case& c : cases) {
    TimeTextBuffer buffer;
    // Filled with x beforehand, so a position the call failed to write would show up in the
    // comparison.
    buffer.fill('x');
    EXPECT_EQ(TimeTextOfFields(c.fields, c.millisecond, buffer), c.text) << c.text;
  }
}

TEST(TimeTextTest, YearsBeyondFourDigitsGiveNothingAndLeaveTheBuffer) {
  for (int64_t year : {-1LL, 10000LL, 123456LL}) {
    TimeTextBuffer buffer;
    buffer.fill('x');
    EXPECT_TRUE(TimeTextOfFields({year, 1, 1, 0, 0, 0, 0}, 0, buffer).empty()) << year;
    // Comparing against kTimeTextLength x characters checks the buffer's size as well as its
    // untouched content.
    EXPECT_EQ(std::string(buffer.data(), buffer.size()), std::string(kTimeTextLength, 'x')) << year;
  }
}

TEST(TimeTextTest, MillisecondCountsSplitAtTheFloorOfTheSecond) {
  struct Case {
    int64_t ms;
    const char* text;
  } cases[] = {
      {0, "19700101000000000"},
      {1002, "19700101000001002"},
      {-1, "19691231235959999"},  // before 1970 the second is the one below, not toward zero
      {civil::SecondsFromFields(2024, 2, 29, 23, 59, 59) * 1000 + 999, "20240229235959999"},
      {civil::SecondsFromFields(10000, 1, 1, 0, 0, 0) * 1000, ""},
  };
  // For -1 the floor gives second -1 with 999 ms left over, hence 23:59:59.999 on the last day of
  // 1969.
  for (const Case& c : cases) {
    TimeTextBuffer buffer;
    EXPECT_EQ(TimeTextOfMs(c.ms, buffer), c.text) << c.ms;
  }
}

}  // namespace
}  // namespace tuvo
