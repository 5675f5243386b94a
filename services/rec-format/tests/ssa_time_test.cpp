/*
 * Checks that 17-digit time texts and millisecond counts convert both ways, and that five-second
 * spans and file paths follow from them. Expected instants are written as text and parsed by At,
 * so a parser fault also surfaces in the span and path tests.
 */
#include "services/rec-format/ssa_time.h"

#include <gtest/gtest.h>

namespace tuvo::rec {
namespace {

// A failed parse is reported with its text but does not stop the test; the caller then gets
// whatever ms holds.
int64_t At(const char* text) {
  int64_t ms = 0;
  EXPECT_TRUE(ParseTimeText(text, ms)) << text;
  return ms;
}

TEST(SsaTimeTest, TextRoundTripsAndNamesTheInstant) {
  for (const char* text :
       {"19700101000000000", "20260417014025000", "20240229235959999", "99991231235959999"}) {
    EXPECT_EQ(TimeText(At(text)), text);
    TimeTextBuffer buffer;
    // Prefilled so that any position left unwritten shows up as an x.
    buffer.fill('x');
    EXPECT_EQ(TimeTextInto(At(text), buffer), text) << "the buffer form gives the same digits";
  }
  EXPECT_EQ(At("19700101000001002"), 1002);
  // Needs rounding down: -1 ms is second -1 plus 999 ms, while plain division would give second 0.
  EXPECT_EQ(TimeText(-1), "19691231235959999");
  EXPECT_EQ(TimeText(At("99991231235959999") + 1), "") << "year 10000 has no text";
}

TEST(SsaTimeTest, ParseRefusesAnythingButARealInstant) {
  // A sentinel: refused texts must leave the output untouched.
  int64_t ms = 7;
  for (const char* text :
       {"", "2026041701402500", "202604170140250000", "2026041701402500x", "20261317014025000",
        "20260431014025000", "20250229000000000", "20260417244025000", "20260417016025000",
        "20260417014060000", "00000101000000000", "2026-04-17014025"}) {
    EXPECT_FALSE(ParseTimeText(text, ms)) << text;
  }
  EXPECT_EQ(ms, 7);
}

TEST(SsaTimeTest, SpanStartIsTheFiveSecondFloor) {
  struct Case {
    const char* time;
    const char* span;
  } cases[] = {
      {"20260417014025000", "20260417014025000"},  // exactly S
      {"20260417014029999", "20260417014025000"},  // last millisecond of the span
      {"20260417014030000", "20260417014030000"},  // exactly S + 5 s: the next span
      {"20260417100007300", "20260417100005000"},
  };
  for (const Case& c : cases) EXPECT_EQ(TimeText(SpanStartOf(At(c.time))), c.span) << c.time;
}

TEST(SsaTimeTest, FilePathFollowsTheDayAndHourOfTheSpanStart) {
  EXPECT_EQ(SpanFilePath("/rec", At("20260417014025000")), "/rec/20260417/01/20260417014025000.ssa");
  EXPECT_EQ(SpanFilePath("/rec/", At("20261231235955000")), "/rec/20261231/23/20261231235955000.ssa");
  // 23:59:55 plus five seconds crosses hour, day and year at once.
  EXPECT_EQ(SpanFilePath("/rec", At("20261231235955000") + kSpanMs),
            "/rec/20270101/00/20270101000000000.ssa");
  EXPECT_EQ(DayFolderName(At("20270101000000000")), "20270101");
  EXPECT_EQ(HourFolderName(At("20270101000000000")), "00");
  // Roughly 3,169 years before 1970, so there is no time text to build a path from.
  EXPECT_EQ(SpanFilePath("/rec", -100000000000000), "");
}

}  // namespace
}  // namespace tuvo::rec
