#pragma once
// Trees of the group camera tests: the service's shipped configuration (its
// list templates) and small documents written inline.
#include <gtest/gtest.h>

#include <string>

#include "framework/testing/values_fixture.h"
#include "framework/values/tree/util_values_io.h"

namespace tuvo::camerasorn::test {

inline UtilValues TreeOf(const std::string& body) {
  tuvo::test::EnsureValuesSetup();
  UtilValues tree(0, kValuesTree, kMakeShared);
  UtilValuesIO io(0, 0, kMakeOwning);
  const std::string text = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<values>" + body + "</values>\r\n";
  EXPECT_TRUE(io.LoadMemory(tree, text)) << body;
  return tree;
}

// The sample's configuration: the templates the merge makes entries from.
inline UtilValues SampleConfig() {
  tuvo::test::EnsureValuesSetup();
  UtilValues tree(0, kValuesTree, kMakeShared);
  UtilValuesIO io(0, 0, kMakeOwning);
  EXPECT_TRUE(io.Import(tree, BaseString(TUVO_CAMERA_SORN_SAMPLE "/conf/tuvo.camera.sorn_config.xml")));
  return tree;
}

inline std::string Text(const UtilValues& tree, const std::string& path) {
  bool ok = true;
  const char* text = tree.GetStringPtr(PathText(path), ok);
  return ok && text != nullptr ? std::string(text) : std::string("<none>");
}

inline int32_t Long(const UtilValues& tree, const std::string& path) {
  bool ok = true;
  const int32_t value = tree.GetLong(PathText(path), ok);
  return ok ? value : -999;
}

// One camera element of a recorder's list.
inline std::string Camera(const std::string& name, const std::string& video, const std::string& extra = "") {
  return "<camera type=\"long\" value=\"0\"><name value=\"" + name + "\"/><live><video><targetNode value=\"" + video +
         "\"/><framerate type=\"long\" value=\"5\"/></video></live>" + extra + "</camera>";
}

}  // namespace tuvo::camerasorn::test
