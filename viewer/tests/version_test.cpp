/*
 * Pins the fixed texts a default-built CFileVersionInfo returns and the about line
 * AboutVersionText builds from it.
 */
#include <gtest/gtest.h>

#include "viewer/shell/file_version_info.h"

namespace tuvo::viewer {
namespace {

TEST(FileVersionInfo, KindsOutsideTheTableAreEmpty) {
  // Const and used without any load step, so the getters must stay const.
  const CFileVersionInfo info;
  EXPECT_EQ(info.GetVersionString(0), "");
  EXPECT_EQ(info.GetVersionString(13), "");
  EXPECT_EQ(info.GetVersionString(9), "Maral");
  EXPECT_EQ(info.GetOSMajorVersion(), 5);
  // "3, 1, 0, 1" -> "3.1.0.1" -> "3.101"
  EXPECT_EQ(AboutVersionText(info), "Maral  Version 3.101");
}

}  // namespace
}  // namespace tuvo::viewer
