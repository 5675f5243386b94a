// The picture's command line made from the last one must be the bytes the
// SSP writer makes from the picture's values, picture after picture.
#include "services/device-family/device/picture_command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/testing/values_fixture.h"
#include "framework/transport/ssp/ssp_dialect.h"
#include "framework/transport/ssp/ssp_writer.h"
#include "framework/values/message/tuvo_factory_setup_win.h"
#include "services/device-family/device/picture_values.h"

namespace tuvo {
namespace {

struct Picture {
  PictureCommandLine::Marks marks;
  std::string time;
  int32_t length;
};

// The values of a picture, as the picture session fills them.
TuvoMessage PictureMessage(const Picture& p) {
  TuvoMessage message(0, 0, kMakeShared);
  message.SetValues(PictureValues().For(p.marks, p.time, p.length));
  return message;
}

// What the writer makes of the values alone; empty when it refuses them.
std::string WriterLine(TuvoMessage& message, int32_t length) {
  static const SspWriter writer(SspFramingDialect());
  std::string line;
  if (!writer.WriteCommandLine(message.GetValues(), length, line)) return "";
  return line;
}

std::string Text(BaseMemoryBlock block) {
  if (!block.HasImplementation()) return "";
  return std::string(reinterpret_cast<const char*>(block.GetData()), static_cast<size_t>(block.GetDataSize()));
}

// Each run of pictures goes through one line maker, as one stream's do.
// Returns how many of them the writer took.
int ExpectWriterBytes(const std::vector<Picture>& run) {
  test::EnsureValuesSetup();
  static TuvoFactorySetupWin messages;
  int accepted = 0;
  PictureCommandLine line;
  for (size_t i = 0; i < run.size(); ++i) {
    TuvoMessage message = PictureMessage(run[i]);
    const std::string expected = WriterLine(message, run[i].length);
    if (!expected.empty()) ++accepted;
    const std::string made = Text(line.For(run[i].marks, run[i].time, run[i].length, message.GetValues()));
    EXPECT_EQ(made, expected) << "picture " << i << " camera \"" << run[i].marks.camera << "\"";
  }
  return accepted;
}

TEST(PictureCommandLineTest, MarksPresentOrNotGiveTheWritersBytesPictureAfterPicture) {
  const std::vector<PictureCommandLine::Marks> table = {
      {"", "", "", false},
      {"cam1", "", "", false},
      {"cam1", "gate", "", false},
      {"cam1", "gate", "on", false},
      {"cam1", "gate", "on", true},
      {"", "", "", true},
      {"", "", "alarm 1", false},
      {"", "north", "", true},
  };
  for (const auto& marks : table) {
    // The same marks with times and lengths that change, the length's
    // digits too, then the first again.
    EXPECT_EQ(6, ExpectWriterBytes({{marks, "20261225181500000", 77000},
                       {marks, "20261225181500066", 76999},
                       {marks, "20261225181500133", 999},
                       {marks, "20261225181500200", 1000},
                       {marks, "20261225181500266", 4194304},
                       {marks, "20261225181500333", 77000}}));
  }
}

TEST(PictureCommandLineTest, OddTextsAreQuotedOrRefusedAsByTheWriter) {
  const struct {
    std::string name;
    bool taken;
  } table[] = {
      {"カメラ１", true},          // UTF-8 beyond ASCII
      {"gate 2 / east=1", true},  // separators inside the quotes
      {"a\"b", false},            // a quote
      {"tab\there", false},       // a control byte
      {std::string("\xff", 1), false},
      {std::string(996, 'x'), true},  // the longest token the writer takes
      {std::string(997, 'x'), false},
  };
  for (const auto& [name, taken] : table) {
    EXPECT_EQ(taken ? 3 : 0, ExpectWriterBytes({{{name, name, "", false}, "20261225181500000", 77000},
                                                {{name, name, "", false}, "20261225181500066", 77001},
                                                {{name, "", name, true}, "20261225181500133", 77002}}))
        << name;
  }
}

TEST(PictureCommandLineTest, ChangedMarksAndRefusedPicturesLeaveNoStaleLine) {
  const PictureCommandLine::Marks plain{"cam1", "gate", "", false};
  const PictureCommandLine::Marks refused{"cam\"1", "gate", "", false};
  EXPECT_EQ(9, ExpectWriterBytes({{plain, "20261225181500000", 77000},
                     {{"cam1", "gate", "on", false}, "20261225181500066", 77000},
                     {{"cam1", "gate", "on", true}, "20261225181500133", 77000},
                     {plain, "20261225181500200", 77000},
                     {refused, "20261225181500266", 77000},
                     {refused, "20261225181500333", 77000},
                     {plain, "20261225181500400", 77000},
                     // A time of another shape is not taken for the cached one.
                     {plain, "2026122518150040", 77000},
                     {plain, "2026122518150040x", 77000},
                     {plain, "20261225181500466", 0},
                     {plain, "20261225181500533", 77000}}));
}

}  // namespace
}  // namespace tuvo
