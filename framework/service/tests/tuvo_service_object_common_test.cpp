/*
 * Exercises the common object's whole configuration cycle on real files in a temporary root:
 * shipped files are loaded and overlaid, settings and patches are laid on top, and the result is
 * copied to an active tree, changed, saved and read back. The order is loadConfig, loadSetting,
 * then copyActive, and saveSetting writes the tree that getConfig shares out. Failures are checked
 * from three sides: the return value, the record in the captured log and the bytes left on disk.
 */
#include "framework/service/tuvo_service_object_common_imp.h"

#include <gtest/gtest.h>

#include <vector>

#include <filesystem>
#include <string>

#include "framework/base/object/program_identity.h"
#include "framework/testing/service_test_support.h"
#include "framework/values/config/config_file_io.h"
#include "platform/registry/registry.h"

namespace tuvo {
namespace {

namespace fs = std::filesystem;
using test::Doc;
using test::WriteConfig;

// A private TUVO_ROOT with the folders of the configuration files, and a
// common object in per-name mode on it.
class CommonObjectTest : public ::testing::Test {
 protected:
  // Creates the conf and setting folders only. The log folder is left out, which is why the
  // helpers that list it pass an error code and treat a missing folder as empty.
  void SetUp() override {
    folders_ = DefaultConfigFolders();
    fs::create_directories(folders_.conf);
    fs::create_directories(folders_.setting);
  }
  // Both files define settingPort, so the overlay order is visible: the common file says 0, the
  // one for tuvo.rec says 8000, and 8000 must win. groupNum is only in the common file and must
  // survive the overlay.
  void WriteShipped() {
    WriteConfig(folders_.conf / "tuvo_config.xml",
                Doc("\t<unit><groupNum type=\"long\" value=\"1\"/></unit>\r\n\t<settingPort type=\"long\" value=\"0\"/>\r\n"));
    WriteConfig(folders_.conf / "tuvo.rec_config.xml",
                Doc("\t<settingPort type=\"long\" value=\"8000\"/>\r\n\t<name value=\"出荷時\"/>\r\n"));
  }
  // The && chain keeps the required order and stops at the first step that fails, so a later step
  // does not run on a tree that was not loaded.
  bool LoadAll(const char* name) { return common_.loadConfig(name) && common_.loadSetting(name) && common_.copyActive(name); }
  // Needs the exact level and the exact message text. The subject in firstText is not compared; a
  // test that cares about it walks the records itself.
  bool Logged(int32_t level, const std::string& message) {
    for (const auto& r : log_.File().Records()) {
      if (r.level == level && r.secondText == message) return true;
    }
    return false;
  }
  // The "<missing>" marker keeps an absent path apart from an empty value, and avoids building a
  // string from a null pointer.
  static std::string Text(UtilValues& tree, const char* path) {
    bool ok = true;
    const char* text = tree.GetStringPtr(PathText(path), ok);
    return ok && text != nullptr ? text : "<missing>";
  }
  // Selects the form saveSetting writes: 1 gives the plain .xml, 0 the enciphered .cfg. The ASSERT
  // leaves only this helper when it fails, not the calling test.
  void SaveXml(uint32_t value) {
    ASSERT_TRUE(platform::SetDword(ProgramSettingsKey(), "TuvoServiceObjectCommon.saveXml", value).ok());
  }
  // Counts copies by the shape of their name: 17 characters for "tuvo.rec_setting-", 14 for the
  // stamp and 4 for the extension, 35 in all. The stamp is checked by length only.
  int DatedCopies(const std::string& extension) {
    int count = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folders_.log, ec)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("tuvo.rec_setting-") && name.ends_with(extension) && name.size() == 17 + 14 + 4) ++count;
    }
    return count;
  }

  // Members are built in the order declared, so this initializer runs the service setup before the
  // root, the log capture and the common object exist. common_ stands last and is therefore
  // destroyed first, while the root and the log are still there.
  bool setUp_ = (test::EnsureServiceSetup(), true);
  test::ScopedTuvoRoot root_;
  test::CapturedLog log_;
  ConfigFolders folders_;
  TuvoServiceObjectCommon common_{1, 0, kMakeShared};
};

// Covers one full round: shipped files plus a patch, a changed name, a save, and a second object
// that must find the change.
TEST_F(CommonObjectTest, LoadsInOrderAndSavesTheSettingWithADatedCopy) {
  WriteShipped();
  WriteConfig(folders_.setting / "tuvo.rec_patch.xml", Doc("\t<patched type=\"bool\" value=\"true\"/>\r\n"));
  ASSERT_TRUE(LoadAll("tuvo.rec"));
  EXPECT_TRUE(Logged(kLogInfo, "load default setting"));
  EXPECT_TRUE(Logged(kLogInfo, "load patch setting"));
  UtilValues active = common_.getActiveConfig("tuvo.rec");
  // groupNum 1 comes from the common file, settingPort 8000 from the overlay that replaced 0, and
  // patched from the patch file, so each layer leaves its trace in the active copy.
  EXPECT_EQ(active.GetLong("/unit/groupNum"), 1);
  EXPECT_EQ(active.GetLong("/settingPort"), 8000);
  EXPECT_EQ(Text(active, "/name"), "出荷時");
  EXPECT_TRUE(active.GetBool("/patched"));

  // saveXml 0: the enciphered form, and its dated copy in the log folder.
  UtilValues config = common_.getConfig("tuvo.rec");
  // The handle from getConfig shares the object's tree, so this edit is what saveSetting writes
  // although nothing is handed back.
  ASSERT_TRUE(config.SetString(PathText("/name"), PathText("録画")));
  ASSERT_TRUE(common_.saveSetting("tuvo.rec"));
  const fs::path saved = folders_.setting / "tuvo.rec_setting.cfg";
  ASSERT_TRUE(FileExists(saved));
  EXPECT_EQ(DatedCopies(".cfg"), 1);

  // The next start reads it back over the shipped files.
  TuvoServiceObjectCommon next(1, 0, kMakeShared);
  // The shipped name is loaded first and the saved setting is laid over it. Without the second
  // step the name would still be the shipped one.
  ASSERT_TRUE(next.loadConfig("tuvo.rec") && next.loadSetting("tuvo.rec"));
  EXPECT_TRUE(Logged(kLogInfo, "load setting file"));
  UtilValues reread = next.getConfig("tuvo.rec");
  EXPECT_EQ(Text(reread, "/name"), "録画");
}

// With both forms of the setting present the .cfg is the one loaded. The save then moves both
// away, so that no stale .cfg is left to win over the new .xml at the next load.
TEST_F(CommonObjectTest, CfgWinsAndASaveMovesBothFormsAside) {
  WriteShipped();
  WriteConfig(folders_.setting / "tuvo.rec_setting.cfg", Doc("\t<name value=\"cfg\"/>\r\n"));
  WriteConfig(folders_.setting / "tuvo.rec_setting.xml", Doc("\t<name value=\"xml\"/>\r\n"));
  // The old bytes are read before the save, to show afterwards that the _back files are the former
  // files unchanged.
  const std::string oldCfg = test::ReadAll(folders_.setting / "tuvo.rec_setting.cfg");
  const std::string oldXml = test::ReadAll(folders_.setting / "tuvo.rec_setting.xml");
  ASSERT_TRUE(LoadAll("tuvo.rec"));
  UtilValues config = common_.getConfig("tuvo.rec");
  EXPECT_EQ(Text(config, "/name"), "cfg");
  SaveXml(1);
  ASSERT_TRUE(common_.saveSetting("tuvo.rec"));
  EXPECT_EQ(test::ReadAll(folders_.setting / "tuvo.rec_setting_back.cfg"), oldCfg);
  EXPECT_EQ(test::ReadAll(folders_.setting / "tuvo.rec_setting_back.xml"), oldXml);
  EXPECT_FALSE(FileExists(folders_.setting / "tuvo.rec_setting.cfg"));
  // The text can be found in the file as it stands because this form is not enciphered; its value
  // came from the .cfg, not from the old .xml.
  EXPECT_NE(test::ReadAll(folders_.setting / "tuvo.rec_setting.xml").find("cfg"), std::string::npos);
  EXPECT_EQ(DatedCopies(".xml"), 1);
}

// Each broken or missing file: the step that fails, its record, and no file
// of the set touched.
TEST_F(CommonObjectTest, MissingGarbledAndWronglyEncipheredFiles) {
  // The conf folder is still empty, so the load stops at the common file. Once that exists, the
  // next call stops at the file of the name, with a different message.
  EXPECT_FALSE(common_.loadConfig("tuvo.rec"));
  EXPECT_TRUE(Logged(kLogError, "tuvo-config file not found"));

  WriteConfig(folders_.conf / "tuvo_config.xml", Doc(""));
  EXPECT_FALSE(common_.loadConfig("tuvo.rec"));
  EXPECT_TRUE(Logged(kLogError, "****_config file not found"));

  // The inner element is never closed, so the file is found but cannot be parsed, which is
  // reported as an overload error and not as a missing file.
  test::WriteAll(folders_.conf / "tuvo.rec_config.xml", "<values><a value=\"1\"></values>");
  EXPECT_FALSE(common_.loadConfig("tuvo.rec"));
  EXPECT_TRUE(Logged(kLogError, "config overload error"));

  WriteShipped();
  // A ".cfg" that is not enciphered with the system's key.
  const fs::path setting = folders_.setting / "tuvo.rec_setting.cfg";
  const std::string foreign = "AAAABBBBCCCCDDDD not enciphered with our key";
  test::WriteAll(setting, foreign);
  ASSERT_TRUE(common_.loadConfig("tuvo.rec"));
  EXPECT_FALSE(common_.loadSetting("tuvo.rec"));
  EXPECT_TRUE(Logged(kLogError, "setting overload error"));
  // A failed load must leave the file's bytes alone.
  EXPECT_EQ(test::ReadAll(setting), foreign);

  // A patch that cannot be read is reported; the load still succeeds.
  fs::remove(setting);
  test::WriteAll(folders_.setting / "tuvo.rec_patch.xml", "<values><a></values>");
  EXPECT_TRUE(common_.loadSetting("tuvo.rec"));
  EXPECT_TRUE(Logged(kLogError, "patch overload error"));

  // A common file that is not XML at all.
  test::WriteAll(folders_.conf / "tuvo_config.cfg", std::string("\x01\x02garbage", 9));
  // The explicit length 9 is two control bytes plus the seven letters of "garbage". The good
  // tuvo_config.xml is still in the folder, so this failure also shows that the .cfg form is
  // preferred and that there is no fallback to the .xml.
  EXPECT_FALSE(common_.loadConfig("tuvo.rec"));
  EXPECT_TRUE(Logged(kLogError, "tuvo-config import error"));
}

// A setting file that does not load (garbage, cut short, enciphered with
// another key) is named in the record and left as it is; the first save over
// it keeps a copy in the log folder, so nothing an operator could still
// mend is lost, and later saves keep none.
TEST_F(CommonObjectTest, AnUnreadableSettingFileIsNamedAndKeptBeforeItIsReplaced) {
  WriteShipped();
  const fs::path setting = folders_.setting / "tuvo.rec_setting.cfg";
  const std::string garbage("\x01\x02 cut short <values><a value=");
  test::WriteAll(setting, garbage);
  ASSERT_TRUE(common_.loadConfig("tuvo.rec"));
  EXPECT_FALSE(common_.loadSetting("tuvo.rec"));
  bool named = false;
  // Logged ignores the subject, so the records are searched here for one that carries the full
  // path of the file as well as the message.
  for (const auto& r : log_.File().Records()) {
    named = named || (r.level == kLogError && r.secondText == "setting overload error" && r.firstText == setting.string());
  }
  EXPECT_TRUE(named) << "the record names the file";
  EXPECT_EQ(test::ReadAll(setting), garbage);

  // A save is still allowed after the failed load: loadConfig has filled the tree, and that tree
  // replaces the garbage once the copy has been made.
  ASSERT_TRUE(common_.saveSetting("tuvo.rec"));
  // Lists the kept copies by their name prefix; a log folder that does not exist gives an empty
  // list.
  const auto keptCopies = [this] {
    std::vector<fs::path> kept;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folders_.log, ec)) {
      if (entry.path().filename().string().starts_with("tuvo.rec_setting-unreadable-")) kept.push_back(entry.path());
    }
    return kept;
  };
  const std::vector<fs::path> kept = keptCopies();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(test::ReadAll(kept[0]), garbage);
  EXPECT_NE(test::ReadAll(setting), garbage);
  EXPECT_TRUE(common_.loadSetting("tuvo.rec")) << "the saved file loads";
  // Removing the first copy lets the next check be a plain test for none: the file now on disk
  // loads, so saving over it must not keep another.
  fs::remove(kept[0]);
  ASSERT_TRUE(common_.saveSetting("tuvo.rec"));
  EXPECT_TRUE(keptCopies().empty());
}

// Two names live side by side in one object, each with its own working tree and its own active
// copy. The port numbers 8000, 8100 and 8001 tell which tree a handle is looking at.
TEST_F(CommonObjectTest, TreesPerNameAndTheActiveCopy) {
  WriteShipped();
  WriteConfig(folders_.conf / "tuvo.play_config.xml", Doc("\t<settingPort type=\"long\" value=\"8100\"/>\r\n"));
  ASSERT_TRUE(LoadAll("tuvo.rec"));
  ASSERT_TRUE(LoadAll("tuvo.play"));
  UtilValues rec = common_.getConfig("tuvo.rec");
  UtilValues play = common_.getConfig("tuvo.play");
  EXPECT_EQ(rec.GetLong("/settingPort"), 8000);
  EXPECT_EQ(play.GetLong("/settingPort"), 8100);

  // Holders share one tree per name.
  ASSERT_TRUE(rec.SetLong(PathText("/settingPort"), 8001));
  EXPECT_EQ(common_.getConfig("tuvo.rec").GetLong("/settingPort"), 8001);
  // The active copy is a copy: it follows the tree only when copied again,
  // and then getActiveConfig hands out the new copy.
  UtilValues oldActive = common_.getActiveConfig("tuvo.rec");
  // The active copy was taken in LoadAll, before the port became 8001, so it still holds 8000.
  EXPECT_EQ(oldActive.GetLong("/settingPort"), 8000);
  ASSERT_TRUE(common_.copyActive("tuvo.rec"));
  EXPECT_EQ(common_.getActiveConfig("tuvo.rec").GetLong("/settingPort"), 8001);
  // copyActive puts a new tree in place and does not write into the old one, so a holder of the
  // earlier copy keeps a steady view of 8000.
  EXPECT_EQ(oldActive.GetLong("/settingPort"), 8000);

  // Loading a name again keeps the first tree in the map.
  ASSERT_TRUE(common_.loadConfig("tuvo.rec"));
  // A reload that replaced the tree would bring back the shipped 8000 and cut off the handles
  // already given out; 8001 shows that the edited tree stayed.
  EXPECT_EQ(common_.getConfig("tuvo.rec").GetLong("/settingPort"), 8001);

  // Unknown names: an empty tree and a record naming them.
  UtilValues unknown = common_.getActiveConfig("tuvo.user");
  // The tree for an unknown name is valid and has no children, so a caller can read from it
  // without a check for null.
  EXPECT_TRUE(unknown.IsValid());
  EXPECT_EQ(unknown.GetSizeOfChildlen(0), 0);
  EXPECT_TRUE(Logged(kLogError, "active config not found:tuvo.user"));
  EXPECT_EQ(common_.getConfig("tuvo.user").GetSizeOfChildlen(0), 0);
  EXPECT_TRUE(Logged(kLogError, "config not found:tuvo.user"));
  EXPECT_FALSE(common_.loadSetting("tuvo.user"));
  EXPECT_FALSE(common_.saveSetting("tuvo.user"));
  // The refused save must not create a setting file for a name that was never loaded.
  EXPECT_FALSE(FileExists(folders_.setting / "tuvo.user_setting.cfg"));
}

TEST_F(CommonObjectTest, ReadOnlySettingsFolderKeepsTheOldFile) {
  WriteShipped();
  WriteConfig(folders_.setting / "tuvo.rec_setting.cfg", Doc("\t<name value=\"old\"/>\r\n"));
  const std::string before = test::ReadAll(folders_.setting / "tuvo.rec_setting.cfg");
  ASSERT_TRUE(LoadAll("tuvo.rec"));
  ASSERT_TRUE(common_.getConfig("tuvo.rec").SetString(PathText("/name"), PathText("new")));
  // Without write permission on the folder its files can still be listed and read, but none can be
  // created, renamed or removed, so the save fails while writing.
  fs::permissions(folders_.setting, fs::perms::owner_read | fs::perms::owner_exec);
  bool saved = true;
  {
    // Root passes over permission bits, so the save is tried only while this guard makes them
    // count; where it cannot, the test is skipped.
    test::FilePermissionsEnforced enforced;
    if (!enforced.Active()) GTEST_SKIP() << "cannot drop the file capabilities of root";
    saved = common_.saveSetting("tuvo.rec");
  }
  // Write access comes back before the checks, and the temporary root can be cleaned up again.
  fs::permissions(folders_.setting, fs::perms::owner_all);
  EXPECT_FALSE(saved);
  EXPECT_TRUE(Logged(kLogError, "setting export error"));
  EXPECT_EQ(test::ReadAll(folders_.setting / "tuvo.rec_setting.cfg"), before);
  // A failed save leaves the set as it was: the old file keeps its name, and neither a _back file
  // nor a dated copy appears.
  EXPECT_FALSE(FileExists(folders_.setting / "tuvo.rec_setting_back.cfg"));
  EXPECT_EQ(DatedCopies(".cfg"), 0);
}

// Two different answers are told apart: 0 when there is no discovery file at all, and -1 when the
// file is there but gives no usable port for the name.
TEST_F(CommonObjectTest, ServicePortFromTheDiscoveryConfiguration) {
  EXPECT_EQ(common_.getServicePort("tuvo.rec"), 0) << "no discovery file";
  EXPECT_TRUE(Logged(kLogError, "tuvo.discovery_config file not found"));

  TuvoServiceObjectCommon fresh(1, 0, kMakeShared);
  WriteConfig(folders_.conf / "tuvo.discovery_config.xml",
              Doc("\t<serviceList>\r\n"
                  "\t\t<_service><name value=\"tuvo.rec\"/><group type=\"long\" value=\"2\"/><port type=\"long\" value=\"7000\"/></_service>\r\n"
                  "\t\t<_service><name value=\"tuvo.rec\"/><group type=\"long\" value=\"0\"/><port type=\"long\" value=\"7100\"/></_service>\r\n"
                  "\t\t<_service><name value=\"tuvo.play\"/><group type=\"long\" value=\"1\"/><port type=\"long\" value=\"7200\"/></_service>\r\n"
                  "\t\t<_service><name value=\"tuvo.user\"/><group type=\"long\" value=\"0\"/></_service>\r\n"
                  "\t</serviceList>\r\n"));
  // tuvo.rec is listed twice and the entry of group 0 is taken, hence 7100 and not 7000. tuvo.play
  // exists only in group 1, tuvo.user has no port, and tuvo.schedule is not listed, so all three
  // give -1.
  struct Case {
    const char* name;
    int32_t port;
  } const cases[] = {{"tuvo.rec", 7100}, {"tuvo.play", -1}, {"tuvo.user", -1}, {"tuvo.schedule", -1}};
  for (const Case& c : cases) EXPECT_EQ(fresh.getServicePort(c.name), c.port) << c.name;
  EXPECT_TRUE(Logged(kLogError, "get port error"));
  EXPECT_TRUE(Logged(kLogError, "get ip error"));
  // The one child at the top level is serviceList; the four entries lie below it.
  EXPECT_EQ(fresh.getDiscoveryConfig().GetSizeOfChildlen(0), 1);
}

// A default-constructed handle has nothing behind it, yet its calls may be made and answer false
// or -1. Its getConfig gives a tree without an implementation, unlike the valid empty tree a real
// object returns for an unknown name.
TEST_F(CommonObjectTest, WithoutAnObjectEveryOperationAnswersItsDefault) {
  TuvoServiceObjectCommon empty;
  EXPECT_TRUE(empty.IsNull());
  EXPECT_FALSE(empty.loadConfig("x"));
  EXPECT_FALSE(empty.saveSetting("x"));
  EXPECT_EQ(empty.getServicePort("x"), -1);
  EXPECT_FALSE(empty.getConfig("x").HasImplementation());
}

}  // namespace
}  // namespace tuvo
