// A picture's values are its own: the tree reused from the last picture
// must carry exactly what a new one would, and a tree that a message or a
// reader still holds must never change under it.
#include "services/device-family/device/picture_values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/testing/values_fixture.h"
#include "framework/transport/ssp/ssp_dialect.h"
#include "framework/transport/ssp/ssp_writer.h"
#include "framework/values/message/tuvo_factory_setup_win.h"

namespace tuvo {
namespace {

// What the SSP writer makes of the values: every value, in order.
std::string Line(const UtilValues& values, int32_t length) {
  static const SspWriter writer(SspFramingDialect());
  std::string line;
  if (!writer.WriteCommandLine(values, length, line)) return "refused";
  return line;
}

// Who keeps a picture's values to the end of the run: a message, a reader
// of the tree, or a reader of one value object taken out of it.
enum class Holder { kNone, kMessage, kReader, kTimeReader, kLengthReader };

struct Step {
  PictureCommandLine::Marks marks;
  int32_t length;
  Holder holder;
};

TEST(PictureValuesTest, EveryPictureCarriesItsOwnValuesWhetherEarlierOnesAreHeldOrNot) {
  test::EnsureValuesSetup();
  static TuvoFactorySetupWin messages;
  const PictureCommandLine::Marks plain{"cam1", "", "", false};
  const PictureCommandLine::Marks marked{"cam1", "gate", "alarm 1", true};
  const struct {
    const char* name;
    std::vector<Step> steps;
  } runs[] = {
      {"none held",
       {{plain, 77000, Holder::kNone}, {plain, 76999, Holder::kNone}, {plain, 999, Holder::kNone},
        {plain, 1000, Holder::kNone}}},
      {"all held by messages",
       {{plain, 77000, Holder::kMessage}, {plain, 76999, Holder::kMessage}, {plain, 999, Holder::kMessage}}},
      {"every other held, by a message or a reader",
       {{plain, 77000, Holder::kMessage}, {plain, 76999, Holder::kNone}, {plain, 999, Holder::kReader},
        {plain, 1000, Holder::kNone}, {plain, 1001, Holder::kReader}}},
      {"value objects kept by readers of the tree",
       {{plain, 77000, Holder::kTimeReader}, {plain, 76999, Holder::kNone}, {plain, 999, Holder::kLengthReader},
        {plain, 1000, Holder::kNone}, {plain, 1001, Holder::kTimeReader}, {plain, 1002, Holder::kNone}}},
      {"marks come and go",
       {{plain, 77000, Holder::kNone}, {marked, 77001, Holder::kNone}, {marked, 77002, Holder::kMessage},
        {plain, 77003, Holder::kNone}, {PictureCommandLine::Marks{}, 77004, Holder::kNone},
        {plain, 77005, Holder::kNone}}},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.name);
    PictureValues maker;
    struct Held {
      UtilValues values;
      int32_t length;
      std::string line;
    };
    std::vector<TuvoMessage> messages;
    std::vector<Held> held;
    struct HeldValue {
      UtilTypedValue value;
      std::string expected;
    };
    std::vector<HeldValue> values;
    for (std::size_t i = 0; i < run.steps.size(); ++i) {
      const Step& step = run.steps[i];
      const std::string time = "20261225181500" + std::to_string(100 + i);
      const std::string expected = Line(PictureValues().For(step.marks, time, step.length), step.length);
      TuvoMessage picture(0, 0, kMakeShared);
      picture.SetValues(maker.For(step.marks, time, step.length));
      EXPECT_EQ(Line(picture.GetValues(), step.length), expected) << "picture " << i;
      if (step.holder == Holder::kMessage) messages.push_back(picture);
      // The reader's handle outlives the message.
      if (step.holder == Holder::kReader) held.push_back({picture.GetValues(), step.length, expected});
      if (step.holder == Holder::kMessage) held.push_back({UtilValues(), step.length, expected});
      if (step.holder == Holder::kTimeReader) values.push_back({picture.GetValues().GetValue(PathText("/param/time")), time});
      if (step.holder == Holder::kLengthReader) {
        values.push_back({picture.GetValues().GetValue(PathText("/data/length")), std::to_string(step.length)});
      }
    }
    std::size_t m = 0;
    for (Held& h : held) {
      const UtilValues now = h.values.IsValid() ? h.values : messages[m++].GetValues();
      EXPECT_EQ(Line(now, h.length), h.line);
    }
    for (const HeldValue& v : values) EXPECT_EQ(v.value.GetString().Str(), v.expected);
  }
}

}  // namespace
}  // namespace tuvo
