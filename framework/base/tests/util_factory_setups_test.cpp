/*
 * Runs the process's setups through a whole life and checks what they leave behind. One test
 * starts them, writes a record through an ordinary logger, lets them go and then reads the log
 * file back. The other registers layers and watches the order in which their destructors run.
 */
#include "framework/base/object/util_factory_setups.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "framework/testing/framework_fixture.h"

namespace tuvo {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Messages(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) {
    // subject and message: the last two fields
    const auto last = line.rfind('\t');
    // In "a\tb\tc\td" the last tab is at 5 and the one before it at 3, so "c\td" is kept. With a
    // single tab the inner search gives npos, which plus 1 wraps to 0 and keeps the whole line.
    out.push_back(line.substr(line.rfind('\t', last - 1) + 1));
  }
  return out;
}

std::string Today() {
  const std::time_t now = static_cast<std::time_t>(Clock::WallMs() / 1000);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y%m%d", &local);
  return text;
}

// A holder made in the test stands in for the process's setups while it lives.
TEST(FactorySetupsTest, StartWritesTheBannerOnceAndEndClosesTheLog) {
  test::EnsureCoreSetup();
  ClockOverride clock;
  // The file name holds the day, so time must stand still between building the expected path and
  // writing the log.
  Clock::SetManual(true);
  const fs::path log = test::TestRoot() / "var/opt/tuvo/log" / ("tuvo_base_tests-QelView-" + Today() + ".log");
  {
    // Lives in an inner block because its destructor writes the closing record, which must be in
    // the file before it is read.
    UtilFactorySetups setups;
    EXPECT_NE(UtilObjectFactory<BaseLogWriter>::Instance()->Get(kWriterDebug), nullptr);
    EXPECT_NE(UtilObjectFactory<BaseLogWriter>::Instance()->Get(kWriterFile), nullptr);
    EXPECT_EQ(UtilObjectFactory<BaseLogWriter>::Instance()->Get(kWriterEvent), nullptr);
    EXPECT_NE(UtilObjectFactory<UtilSystemInfo>::Instance()->Get(0), nullptr);
    EXPECT_NE(UtilObjectFactory<BaseThreadTrace>::Instance()->Get(0), nullptr);
    EXPECT_NE(UtilObjectFactory<BaseTime>::Instance()->Get(0), nullptr);
    setups.Start("QelView", "qv5hw");
    setups.Start("Other", nullptr);  // the first prefix stays; no second banner
    EXPECT_STREQ(UtilSystemInfo(0).GetSystemName(), "qv5hw");
    BaseLog log(0, 0, kMakeOwning);
    log.Info(0, BaseString("between"), BaseString("records"));
  }
  EXPECT_EQ(Messages(log), (std::vector<std::string>{"Start Program Tuvo Lib \t3.1.0.1", "between\trecords",
                                                      "End Program.\t"}));
  EXPECT_FALSE(fs::exists(test::TestRoot() / "var/opt/tuvo/log" / ("tuvo_base_tests-Other-" + Today() + ".log")));
  EXPECT_STREQ(getTuvoLibVersion(), "3.1.0.1");
}

TEST(FactorySetupsTest, LayersEndInReverseBeforeTheCore) {
  test::EnsureCoreSetup();
  std::vector<int> ended;
  struct Layer {
    Layer(std::vector<int>* e, int i) : ended(e), id(i) {}
    // Records the moment the last reference goes, not merely a call to End.
    ~Layer() { ended->push_back(id); }
    std::vector<int>* ended;
    int id;
  };
  {
    UtilFactorySetups setups;
    // The test keeps no reference of its own, so letting go of the layer inside setups destroys it
    // at once.
    setups.AddLayer(std::make_shared<Layer>(&ended, 1));
    setups.AddLayer(std::make_shared<Layer>(&ended, 2));
    setups.End();
    EXPECT_EQ(ended, (std::vector<int>{2, 1}));
    setups.End();  // a second end does nothing
  }
  // Checked again after the destructor, which must not end the layers another time.
  EXPECT_EQ(ended, (std::vector<int>{2, 1}));
}

}  // namespace
}  // namespace tuvo
