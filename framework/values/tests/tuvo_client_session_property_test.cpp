/*
 * Drives a property client against real files in a private root and checks what it loads, logs and
 * writes back. Most tests write XML or enciphered files into the conf and setting folders, point
 * the client at a target, start it, and then compare tree values, log records and the bytes on
 * disk. The target must be set before the start, and a save succeeds only for the target the tree
 * was loaded for. The last tests cover service restarts and the failure answers of remote and
 * empty clients.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>

#include "framework/base/object/program_identity.h"
#include "framework/values/config/config_file_io.h"
#include "framework/values/config/service_control.h"
#include "framework/values/xml/shift_jis_text.h"
#include "framework/testing/values_fixture.h"
#include "framework/testing/values_test_support.h"
#include "framework/values/property/tuvo_client_session_property.h"
#include "framework/values/tree/util_value_codec.h"
#include "platform/folders/folders.h"
#include "platform/registry/registry.h"

namespace tuvo {
namespace {

namespace fs = std::filesystem;

// The body must consist of complete elements. An empty body still gives a well-formed document
// with a bare root, which the tests use for a file that is present but sets nothing.
std::string Doc(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<values>\r\n" + body + "</values>\r\n";
}

// A service's configuration set in a private TUVO_ROOT, and a client on it.
class PropertyClientTest : public ::testing::Test {
 protected:
  // The fixture's members are built before SetUp runs, so the private root is already in place
  // when the default folders are looked up.
  void SetUp() override {
    folders_ = DefaultConfigFolders();
    fs::create_directories(folders_.conf);
    fs::create_directories(folders_.setting);
  }
  // Files are Shift_JIS, as they declare.
  void Write(const fs::path& file, const std::string& utf8) {
    std::string text;
    // A failed ASSERT leaves only this helper, not the test that called it, so the test goes on
    // without the file.
    ASSERT_TRUE(Utf8ToShiftJis(utf8, text));
    // The extension selects the form: ".cfg" files are enciphered by the codec after the
    // conversion, all others are written as plain Shift_JIS.
    if (file.extension() == ".cfg") {
      test::WriteAll(file, UtilValueCodec(0, 0, kMakeOwning).Encode(text));
    } else {
      test::WriteAll(file, text);
    }
  }
  // The four files overlap on purpose. settingPort is 0 in the common file and 8000 in the
  // configuration, and the name is "shipped" until the setting file replaces it. The runtime node
  // is marked save="false", and the patch adds a node found nowhere else. Several tests rely on
  // exactly these values.
  void WriteStandardSet() {
    Write(folders_.conf / "tuvo_config.xml",
          Doc("\t<unit><groupNum type=\"long\" value=\"1\"/></unit>\r\n\t<settingPort type=\"long\" value=\"0\"/>\r\n"));
    Write(folders_.conf / "tuvo.rec_config.xml",
          Doc("\t<settingPort type=\"long\" value=\"8000\"/>\r\n\t<name value=\"shipped\"/>\r\n"
              "\t<runtime save=\"false\" value=\"temp\"/>\r\n\t<password value=\"\"/>\r\n"));
    Write(folders_.setting / "tuvo.rec_setting.xml", Doc("\t<name value=\"録画サーバ\"/>\r\n"));
    Write(folders_.setting / "tuvo.rec_patch.xml", Doc("\t<patched type=\"bool\" value=\"true\"/>\r\n"));
  }
  // A test may call this repeatedly: the same client is pointed at the target again and loads
  // whatever the files hold by then.
  bool Start(const char* node = "localSetting") {
    client_.SetTargetNode(BaseString("tuvo.rec"), 0, BaseString(node), BaseString(""), BaseString(""), 300, -1);
    return client_.StartProperty(false, false, -1);
  }
  // The marker keeps a failed read apart from a node that holds an empty text.
  std::string Text(const char* path) {
    bool ok = true;
    const char* text = client_.GetStringPtr(PathText(path), ok);
    return ok && text != nullptr ? text : "<missing>";
  }
  int32_t Long(const char* path) {
    bool ok = true;
    const int32_t value = client_.GetLong(PathText(path), ok);
    // -999 and not -1, because -1 is already what the client's getter returns on failure.
    return ok ? value : -999;
  }
  // Searches all captured records for the exact text. Neither order nor count matters, so a
  // message from an earlier start in the same test also satisfies it.
  bool Logged(int32_t level, const std::string& message) {
    for (const auto& r : log_.File().Records()) {
      if (r.level == level && r.secondText == message) return true;
    }
    return false;
  }
  // Selects the form of later saves: 1 for plain ".xml", 0 for enciphered ".cfg". The key contains
  // the name of the running test program. The tests change the value between saves without a new
  // start.
  void SaveXml(uint32_t value) {
    ASSERT_TRUE(platform::SetDword("SOFTWARE\\Orvane\\Tuvo\\" + platform::ExecutableBaseName() + "\\conf",
                                   "TuvoServiceObjectCommon.saveXml", value)
                    .ok());
  }

  // Members are built in the order of declaration, so this dummy flag makes the shared setup run
  // before the root, the log and the client exist. On the way out the client goes first, while its
  // log and root are still there.
  bool setUp_ = (test::EnsureValuesSetup(), true);
  test::ScopedTuvoRoot root_;
  test::CapturedLog log_;
  ConfigFolders folders_;
  TuvoClientSessionProperty client_{0, 0, kMakeShared};
};

TEST_F(PropertyClientTest, LoadsTheSetInOrderAndPrefersCfg) {
  WriteStandardSet();
  // The ".cfg" form wins over the ".xml" form of the same file.
  Write(folders_.conf / "tuvo.rec_config.cfg", Doc("\t<settingPort type=\"long\" value=\"9000\"/>\r\n"));
  ASSERT_TRUE(Start());
  EXPECT_EQ(Long("/unit/groupNum"), 1);        // common file
  // 8000 here would mean that the ".xml" form was read, 0 that the common file had won.
  EXPECT_EQ(Long("/settingPort"), 9000);       // configuration (cfg) over common
  EXPECT_EQ(Text("/name"), "録画サーバ");      // setting over configuration
  bool ok = true;
  EXPECT_TRUE(client_.GetBool(PathText("/patched"), ok));  // patch over all
  EXPECT_TRUE(ok);
  EXPECT_TRUE(Logged(kLogInfo, "load setting file -tuvo.rec"));
  EXPECT_TRUE(Logged(kLogInfo, "load patch file -tuvo.rec"));
  EXPECT_EQ(client_.GetLastWriteTime().GetLength(), 17);
  // Ids resolve in the loaded tree.
  const int32_t id = client_.GetId(PathText("/name"));
  ASSERT_GE(id, 0);
  // The path leads to an id and the id back to the same path, which shows that both lookups work
  // on one tree.
  EXPECT_EQ(client_.GetFullPathName(id).Str(), "/name");
}

// The set is built up one file at a time, so each failed start stops at the next file that is
// missing. All starts use the same client, which shows that a failed start does not prevent a
// later one.
TEST_F(PropertyClientTest, MissingAndBrokenFiles) {
  EXPECT_FALSE(Start());
  EXPECT_TRUE(Logged(kLogError, "tuvo-config file not found"));

  Write(folders_.conf / "tuvo_config.xml", Doc(""));
  EXPECT_FALSE(Start());
  EXPECT_TRUE(Logged(kLogError, "file not found -" + (folders_.conf / "tuvo.rec_config.xml").string()));

  Write(folders_.conf / "tuvo.rec_config.xml", Doc("\t<a value=\"1\"/>\r\n"));
  ASSERT_TRUE(Start());
  EXPECT_TRUE(Logged(kLogInfo, "load default setting -tuvo.rec"));
  // Only configuration files exist at this point. Without a setting file the start succeeds on the
  // defaults, and the last write time is an empty text.
  EXPECT_EQ(client_.GetLastWriteTime().Str(), "");

  // A patch that cannot be read is reported, and the start still succeeds.
  test::WriteAll(folders_.setting / "tuvo.rec_patch.xml", "<values><a></values>");
  EXPECT_TRUE(Start());
  EXPECT_TRUE(Logged(kLogError, "patch overload error -" + (folders_.setting / "tuvo.rec_patch.xml").string()));

  // Local direct mode reads only the configuration file.
  EXPECT_TRUE(Start("localDirect"));
  EXPECT_EQ(Text("/a"), "1");
}

TEST_F(PropertyClientTest, CorruptSettingFileIsReportedAndNeverReplaced) {
  WriteStandardSet();
  const fs::path setting = folders_.setting / "tuvo.rec_setting.cfg";
  const std::string corrupt = "AAAABBBBCCCC this is not what was saved";
  test::WriteAll(setting, corrupt);
  // The standard set also holds a readable ".xml" setting, but the broken ".cfg" takes precedence
  // and the start fails without falling back to it. A broken patch, by contrast, is only logged.
  EXPECT_FALSE(Start());
  EXPECT_TRUE(Logged(kLogError, "setting overload error -" + setting.string()));
  // The defaults the failed start left in the tree are not saved over it.
  EXPECT_FALSE(client_.SaveProperty());
  EXPECT_TRUE(Logged(kLogError, "config save error"));
  EXPECT_EQ(test::ReadAll(setting), corrupt);
  // No backup either: the refused save must not even have moved the file aside.
  EXPECT_FALSE(FileExists(folders_.setting / "tuvo.rec_setting_back.cfg"));
}

TEST_F(PropertyClientTest, OnlyATreeLoadedForTheTargetIsSaved) {
  WriteStandardSet();
  const fs::path setting = folders_.setting / "tuvo.rec_setting.xml";
  const fs::path config = folders_.conf / "tuvo.rec_config.xml";
  const std::string settingBefore = test::ReadAll(setting);
  const std::string configBefore = test::ReadAll(config);
  // With the plain form selected, an unwanted save would write to the very files whose bytes were
  // read above, so the comparison below would show it.
  SaveXml(1);
  // Nothing loaded yet: the tree holds the root alone.
  client_.SetTargetNode(BaseString("tuvo.rec"), 0, BaseString("localSetting"), BaseString(""), BaseString(""), 300, -1);
  EXPECT_FALSE(client_.SaveProperty());
  // Loaded as settings, then pointed at the shipped file or at another service.
  ASSERT_TRUE(Start());
  client_.SetTargetNode(BaseString("tuvo.rec"), 0, BaseString("localDirect"), BaseString(""), BaseString(""), 300, -1);
  EXPECT_FALSE(client_.SaveProperty());
  client_.SetTargetNode(BaseString("tuvo.play"), 0, BaseString("localSetting"), BaseString(""), BaseString(""), 300, -1);
  EXPECT_FALSE(client_.SaveProperty());
  EXPECT_EQ(test::ReadAll(setting), settingBefore);
  EXPECT_EQ(test::ReadAll(config), configBefore);
  EXPECT_FALSE(FileExists(folders_.setting / "tuvo.play_setting.xml"));
  // Back on the target it was loaded for, it saves.
  client_.SetTargetNode(BaseString("tuvo.rec"), 0, BaseString("localSetting"), BaseString(""), BaseString(""), 300, -1);
  // No new start comes before this save. Changing the target keeps the loaded tree, and the save
  // depends on whether the current target matches the one it was loaded for.
  EXPECT_TRUE(client_.SaveProperty());
}

TEST_F(PropertyClientTest, SaveKeepsBackupsAndADatedCopy) {
  WriteStandardSet();
  ASSERT_TRUE(Start());
  const std::string oldXml = test::ReadAll(folders_.setting / "tuvo.rec_setting.xml");
  ASSERT_TRUE(client_.SetString(PathText("/name"), PathText("新しい名前")));
  // The setting was loaded from ".xml" and is saved as ".cfg", so the old file must disappear
  // under its own name and live on as the backup.
  SaveXml(0);
  ASSERT_TRUE(client_.SaveProperty());
  EXPECT_FALSE(FileExists(folders_.setting / "tuvo.rec_setting.xml"));
  EXPECT_EQ(test::ReadAll(folders_.setting / "tuvo.rec_setting_back.xml"), oldXml);
  const std::string saved = test::ReadAll(folders_.setting / "tuvo.rec_setting.cfg");
  const std::string plain = UtilValueCodec(0, 0, kMakeOwning).Decode(saved);
  EXPECT_EQ(plain.find("runtime"), std::string::npos);  // save="false" stays out of setting files
  int dated = 0;
  for (const auto& entry : fs::directory_iterator(folders_.log)) {
    const std::string name = entry.path().filename().string();
    // The prefix "tuvo.rec_setting-" has 17 characters and ".cfg" has 4, which leaves 14 for the
    // date part: 35 in all.
    if (name.starts_with("tuvo.rec_setting-") && name.ends_with(".cfg") && name.size() == 17 + 14 + 4) {
      ++dated;
      EXPECT_EQ(test::ReadAll(entry.path()), saved);
    }
  }
  EXPECT_EQ(dated, 1);
  // No temporary file stays behind.
  for (const auto& entry : fs::directory_iterator(folders_.setting)) {
    // Looks for names that go on after ".cfg", the shape a leftover temporary file would have.
    EXPECT_FALSE(entry.path().filename().string().find(".cfg.") != std::string::npos) << entry.path();
  }
  // A second save keeps the first as the backup, and the next start reads it.
  ASSERT_TRUE(client_.SetString(PathText("/name"), PathText("third")));
  ASSERT_TRUE(client_.SaveProperty());
  EXPECT_EQ(test::ReadAll(folders_.setting / "tuvo.rec_setting_back.cfg"), saved);
  ASSERT_TRUE(Start());
  EXPECT_EQ(Text("/name"), "third");

  // Local direct mode writes the configuration file itself, every node.
  SaveXml(1);
  ASSERT_TRUE(Start("localDirect"));
  ASSERT_TRUE(client_.SaveProperty());
  // The fixture wrote this node with `save` before `value`. Finding the attributes the other way
  // round shows that the file was really written anew, with the node that setting files leave out.
  EXPECT_NE(test::ReadAll(folders_.conf / "tuvo.rec_config.xml").find("<runtime value=\"temp\" save=\"false\"/>"),
            std::string::npos);
  EXPECT_TRUE(FileExists(folders_.conf / "tuvo.rec_config_back.xml"));
}

// The form setting is held to its range 0..1: above it saves the plain
// form, below it (a negative DWORD) the enciphered one.
TEST_F(PropertyClientTest, SaveFormFollowsTheSettingHeldToItsRange) {
  WriteStandardSet();
  ASSERT_TRUE(Start());
  struct Case {
    uint32_t setting;
    const char* saved;
  };
  // 2 is held to 1 and saves ".xml". 0xFFFFFFFF read as a signed number is -1, and 0x80000000 is
  // -2147483648; both are held to 0 and save ".cfg".
  for (const Case& c : {Case{1, ".xml"}, Case{0, ".cfg"}, Case{2, ".xml"}, Case{0xFFFFFFFFu, ".cfg"},
                        Case{0x80000000u, ".cfg"}}) {
    SaveXml(c.setting);
    ASSERT_TRUE(client_.SaveProperty()) << c.setting;
    // Both forms are moved aside before a save, so only the saved one stays.
    EXPECT_TRUE(FileExists(folders_.setting / (std::string("tuvo.rec_setting") + c.saved))) << c.setting;
    // The two results are added as numbers: 1 means exactly one form exists, 2 would mean that the
    // form of the previous case was left behind.
    EXPECT_EQ(FileExists(folders_.setting / "tuvo.rec_setting.xml") + FileExists(folders_.setting / "tuvo.rec_setting.cfg"),
              1)
        << c.setting;
  }
}

TEST_F(PropertyClientTest, FailedSaveMovesNothing) {
  WriteStandardSet();
  ASSERT_TRUE(Start());
  const fs::path setting = folders_.setting / "tuvo.rec_setting.xml";
  const std::string before = test::ReadAll(setting);
  SaveXml(1);

  // A full disk: writes beyond a few bytes fail.
  ASSERT_TRUE(client_.SetString(PathText("/name"), PathText(std::string(100000, 'x'))));
  struct sigaction ignore {}, previous {};
  // A write beyond the file size limit raises SIGXFSZ, which ends the process by default. With the
  // signal ignored the write fails with an error instead, and that is what the save must handle.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  // Only the soft limit is lowered, so the process may raise it again afterwards. The name of
  // 100000 characters cannot fit into 4096 bytes.
  small.rlim_cur = 4096;
  setrlimit(RLIMIT_FSIZE, &small);
  const bool saved = client_.SaveProperty();
  // The limit holds for the whole process, so it is lifted before the checks. The save's result
  // waits in a variable until then.
  setrlimit(RLIMIT_FSIZE, &old);
  sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_FALSE(saved);
  EXPECT_TRUE(Logged(kLogError, "config save error"));
  EXPECT_EQ(test::ReadAll(setting), before);
  EXPECT_FALSE(FileExists(folders_.setting / "tuvo.rec_setting_back.xml"));
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folders_.setting)) ++files;
  EXPECT_EQ(files, 2U);  // the setting and the patch, nothing else

  // A folder that cannot take a file (here: a file stands in its place).
  auto* imp = static_cast<TuvoClientSessionPropertyImp*>(client_.GetImplementation());
  ConfigFolders blocked = folders_;
  blocked.setting = root_.Path() / "not-a-folder";
  test::WriteAll(blocked.setting, "file");
  imp->SetFolders(blocked);
  EXPECT_FALSE(client_.SaveProperty());
  EXPECT_EQ(test::ReadAll(blocked.setting), "file");
}

TEST_F(PropertyClientTest, PasswordsAreStoredHashed) {
  WriteStandardSet();
  ASSERT_TRUE(Start());
  ASSERT_TRUE(client_.SetPassword(PathText("/password"), PathText("s3cret&<")));
  const std::string stored = Text("/password");
  // "$y$" is the prefix of yescrypt hashes in the crypt format.
  EXPECT_TRUE(stored.starts_with("$y$")) << stored;
  EXPECT_EQ(stored.find("s3cret"), std::string::npos);
  EXPECT_TRUE(client_.CheckPassword(PathText("/password"), PathText("s3cret&<")));
  EXPECT_FALSE(client_.CheckPassword(PathText("/password"), PathText("s3cret")));
  EXPECT_FALSE(client_.CheckPassword(PathText("/missing"), PathText("s3cret&<")));
  ASSERT_TRUE(client_.SetPassword(PathText("/password"), PathText("")));
  // An empty password is a real password: it is stored as a hash and matches only when an empty
  // text is given.
  EXPECT_TRUE(client_.CheckPassword(PathText("/password"), PathText("")));
  // A text an older file stored in the clear is compared as text.
  ASSERT_TRUE(client_.SetString(PathText("/password"), PathText("plain")));
  EXPECT_TRUE(client_.CheckPassword(PathText("/password"), PathText("plain")));
  // The shortened text and the one with a trailing blank make sure that the comparison neither
  // stops at a common prefix nor trims.
  EXPECT_FALSE(client_.CheckPassword(PathText("/password"), PathText("plai")));
  EXPECT_FALSE(client_.CheckPassword(PathText("/password"), PathText("plain ")));
}

// One rule for both: a password set through a values tree is checked by the
// property client, and one set through the client by a values tree.
TEST_F(PropertyClientTest, TreeAndClientShareThePasswordRule) {
  WriteStandardSet();
  ASSERT_TRUE(Start());
  UtilValues tree(0, kValuesTree, kMakeOwning);
  ASSERT_TRUE(tree.PutValue("/p", UtilTypedValue("", 0, kMakeOwning)));

  ASSERT_TRUE(tree.SetPassword("/p", "from the tree"));
  // Only the stored text passes between the tree and the client, so it must carry everything that
  // a check needs.
  ASSERT_TRUE(client_.SetString(PathText("/password"), PathText(tree.GetValue("/p").GetString())));
  EXPECT_TRUE(client_.CheckPassword(PathText("/password"), PathText("from the tree")));
  EXPECT_FALSE(client_.CheckPassword(PathText("/password"), PathText("from the tre")));

  ASSERT_TRUE(client_.SetPassword(PathText("/password"), PathText("from the client")));
  ASSERT_TRUE(tree.SetString("/p", Text("/password")));
  EXPECT_TRUE(tree.CheckPassword("/p", "from the client"));
  EXPECT_FALSE(tree.CheckPassword("/p", "from the tree"));
}

TEST_F(PropertyClientTest, RebootServiceRunsTheServiceManagerByName) {
  const fs::path calls = root_.Path() / "calls";
  const fs::path fake = root_.Path() / "fake-systemctl";
  // The script notes its arguments and then ends with the result of the test, so it fails for
  // tuvo.play, the second argument, and succeeds for other names.
  test::WriteAll(fake, "#!/bin/sh\necho \"$@\" >> '" + calls.string() + "'\n[ \"$2\" != tuvo.play ]\n");
  fs::permissions(fake, fs::perms::owner_all);
  SetServiceControlProgram(fake);
  EXPECT_TRUE(client_.RebootService(BaseString("tuvo.rec"), 0, 5000));
  EXPECT_FALSE(client_.RebootService(BaseString("tuvo.play"), 0, 5000));  // the manager refuses
  // This name and the empty one below are refused before the program runs: the record of calls
  // checked at the end has no line for either.
  EXPECT_FALSE(client_.RebootService(BaseString("tuvo.rec; rm -rf /"), 0, 5000));
  EXPECT_FALSE(client_.RebootService(BaseString(""), 1, 5000));
  // The program setting outlives the client, so it is put back for the tests that follow in this
  // process.
  SetServiceControlProgram("/usr/bin/systemctl");
  // The stop of tuvo.play fails, yet its start still follows: a refused stop does not end the
  // sequence.
  EXPECT_EQ(test::ReadAll(calls), "stop tuvo.rec\nstart tuvo.rec\nstop tuvo.play\nstart tuvo.play\n");
}

TEST_F(PropertyClientTest, RebootServiceRunsTheRestartScriptOfTheInstallFolder) {
  // An installation under another folder name: its script, not the default one.
  ASSERT_TRUE(platform::SetString(ProgramSettingsKey(), "path", "acme").ok());
  const fs::path calls = root_.Path() / "calls";
  const std::string script = "#!/bin/sh\necho restart >> '" + calls.string() + "'\n";
  // Both folders get a script, but the one under the default name only fails. Running it would
  // make RebootService return false and leave the record of calls unwritten.
  for (const char* folder : {"acme", "tuvo"}) {
    const fs::path file = platform::ProgramFolder(folder) / "bin" / "RestartService.sh";
    test::WriteAll(file, std::string(folder) == "acme" ? script : "#!/bin/sh\nexit 1\n");
    fs::permissions(file, fs::perms::owner_all);
  }
  EXPECT_TRUE(client_.RebootService(BaseString(""), 0, 5000));
  EXPECT_EQ(test::ReadAll(calls), "restart\n");
}

TEST_F(PropertyClientTest, RemoteAndEmptyClientsAnswerFailure) {
  WriteStandardSet();
  client_.SetTargetNode(BaseString("tuvo.rec"), 0, BaseString("localSetting"), BaseString(""), BaseString(""), 300, -1);
  ASSERT_TRUE(client_.StartProperty(false, false, -1));
  // A new address keeps the local mode.
  client_.SetTargetAddress(BaseString("127.0.0.1"), 9000, BaseString("x"), BaseString(""), BaseString(""), 0, -1);
  // The node is still found in the loaded tree, although the client now has an address.
  EXPECT_GE(client_.GetId(PathText("/name")), 0);
  UtilValues shared = client_.GetAllProperty();
  shared.SetString(PathText("/name"), PathText("via shared tree"));
  EXPECT_EQ(Text("/name"), "via shared tree");

  client_.SetTarget(BaseString("tuvo.rec[0]/camera"), BaseString(""), BaseString(""), 300, -1);
  bool ok = true;
  // The local tree held 8000 for this path. The new target switches the client to remote mode,
  // where no answer comes, and the old tree is not used in its place.
  EXPECT_EQ(client_.GetLong(PathText("/settingPort"), ok), -1);
  EXPECT_FALSE(ok);

  // A client without an implementation answers from the defaults of the handle, which differ from
  // those of the implementation: a null text pointer where the implementation gives an empty text,
  // and "0" as the node name.
  TuvoClientSessionProperty empty;
  ok = true;
  EXPECT_EQ(empty.GetStringPtr(PathText("/name"), ok), nullptr);
  EXPECT_FALSE(ok);
  EXPECT_EQ(empty.GetNodeName(0).Str(), "0");
  EXPECT_EQ(empty.GetLastWriteTime().Str(), "");
  EXPECT_FALSE(empty.StartProperty(false, false, 0));
  EXPECT_FALSE(empty.GetAllProperty().HasImplementation());
}

}  // namespace
}  // namespace tuvo
