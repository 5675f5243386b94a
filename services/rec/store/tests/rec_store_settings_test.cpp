/*
 * Checks how the purge threshold follows from two settings, and that a writer and a purge which
 * were given no folder report the same default one.
 */
#include "services/rec/store/rec_store_settings.h"

#include <gtest/gtest.h>

#include "services/rec/store/rec_storage_manager.h"
#include "services/rec/store/tests/rec_test_support.h"

namespace tuvo::rec::test {
namespace {

TEST(RecStoreSettingsTest, PurgeStartsBeforeWritingStops) {
  tuvo::test::EnsureCoreSetup();
  tuvo::test::CapturedLog captured;
  BaseLog log(kLogInfo, 0, kMakeOwning);
  log.SetName("RecServiceObjectManager");
  // The expected value is the larger of deleteStart and recStop + 1: 3/8 gives 9, 5/1 stays 5. A
  // raised value is logged, except for 1/1, which becomes 2 silently.
  struct Case {
    int32_t deleteStart, recStop, expected;
    bool warned;
  } cases[] = {{1, 1, 2, false}, {5, 1, 5, false}, {2, 2, 3, true}, {3, 8, 9, true}, {9, 8, 9, false}};
  for (const Case& c : cases) {
    // The capture keeps the records of earlier cases, so only growth counts.
    const size_t before = captured.File().Records().size();
    EXPECT_EQ(PurgeThresholdFor(c.deleteStart, c.recStop, log), c.expected)
        << c.deleteStart << "/" << c.recStop;
    EXPECT_EQ(captured.File().Records().size() > before, c.warned) << c.deleteStart << "/" << c.recStop;
  }
}

TEST(RecStoreSettingsTest, WriterAndPurgeShareTheDefaultFolderBelowTheDataFolder) {
  tuvo::test::EnsureCoreSetup();
  const std::string folder = DefaultRecDir();
  // rfind limited to position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(folder.rfind(tuvo::test::TestRoot().string(), 0), 0u) << folder;
  auto buffer = std::make_shared<MultiStreamBufferImp>(false);
  FileCreatorWin writer(buffer, nullptr, FileCreatorWin::Seams{false, nullptr, nullptr, nullptr, nullptr});
  std::string writerDir;
  writer.GetRecDir(writerDir);
  EXPECT_EQ(writerDir, folder);
  RecStorageManagerWin purge(nullptr, RecStorageManagerWin::Seams{false, nullptr, nullptr});
  std::string purgeDir;
  purge.GetRecDir(purgeDir);
  EXPECT_EQ(purgeDir, folder);
}

}  // namespace
}  // namespace tuvo::rec::test
