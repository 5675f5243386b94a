/*
 * Runs the commands of the interface "property" against configuration trees loaded from files in a
 * private folder. Ask sends one request through the session, keeps the result code and returns the
 * message, which by then holds the answer; most tests then compare the tree or the saved files
 * with it. START comes first where a command needs a service's tree, and it also settles what the
 * session may do. The last tests vary the peer address, the system password and a manual clock to
 * check who may write or compare passwords, and how long failures hold a peer back.
 */
#include "framework/service/sessions/tuvo_server_session_property.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/clock/clock.h"
#include "framework/base/object/program_identity.h"
#include "framework/service/tuvo_service_object_common_imp.h"
#include "framework/service/sessions/property_access.h"
#include "framework/service/sessions/tests/object_session_fixture.h"
#include "framework/values/config/config_file_io.h"
#include "framework/values/cipher/password_hash.h"
#include "framework/values/config/service_control.h"
#include "platform/registry/registry.h"

namespace tuvo {
namespace {

namespace fs = std::filesystem;
using Params = std::initializer_list<std::pair<const char*, const char*>>;

// Two services' configurations in a private TUVO_ROOT, loaded by a common
// service object in per-name mode, behind the fake object manager.
class PropertySessionTest : public test::objects::ObjectSessionTest {
 protected:
  void SetUp() override {
    // root_ is a member and so exists before SetUp runs; these folders therefore lie inside the
    // private root.
    const ConfigFolders folders = DefaultConfigFolders();
    folders_ = folders;
    test::WriteConfig(folders.conf / "tuvo_config.xml", test::Doc("\t<unit><groupNum type=\"long\" value=\"0\"/></unit>\r\n"));
    // The tests count on this shape. "camera" has three children, two of them passwords whose
    // names differ only in letter case; "_class" holds the pattern for new members of "cams",
    // recognisable by the name "new"; and "port" occurs in this service only.
    test::WriteConfig(folders.conf / "tuvo.demo_config.xml",
                      test::Doc("\t<name value=\"録画サーバ\"/>\r\n"
                                "\t<port type=\"long\" value=\"8000\"/>\r\n"
                                "\t<flag type=\"bool\" value=\"true\"/>\r\n"
                                "\t<scale type=\"float\" value=\"1.5\"/>\r\n"
                                "\t<camera>\r\n\t\t<user value=\"admin\"/>\r\n\t\t<password value=\"secret\"/>\r\n"
                                "\t\t<PassWord value=\"hidden\"/>\r\n\t</camera>\r\n"
                                "\t<_class><cam><name value=\"new\"/></cam></_class>\r\n"
                                "\t<cams type=\"list\" class=\"cam\">\r\n"
                                "\t\t<cam><name value=\"A\"/></cam>\r\n\t\t<cam><name value=\"B\"/></cam>\r\n"
                                "\t</cams>\r\n"));
    test::WriteConfig(folders.conf / "tuvo.other_config.xml", test::Doc("\t<name value=\"other\"/>\r\n"));
    for (const char* name : {"tuvo.demo", "tuvo.other"}) {
      // The files above have to be written before this point. A failed ASSERT in SetUp makes the
      // framework skip the test body, and the message names the service.
      ASSERT_TRUE(common_.loadConfig(name) && common_.loadSetting(name) && common_.copyActive(name)) << name;
    }
    Manager().SetCommon(common_);
    Bind(kServerSessionProperty);
    // The failure counts are kept outside the session in the settings store, so failures from an
    // earlier test could otherwise hold back the peer of this one.
    LoginHoldBack().Clear();
  }
  void TearDown() override { LoginHoldBack().Clear(); }
  // Stores a hash, because VerifyLogin compares against a hash and not against the plain password.
  static void SetSystemPassword(const char* password) {
    ASSERT_TRUE(platform::SetString(InstallationSettingsKey(), kSystemPasswordSetting, HashPassword(password)).ok());
  }
  // Runs one request; its result code, and the message to look at.
  int32_t Run(TuvoMessage& message) { return session_.Recv(message); }
  // The returned message is the request after the session has turned it into the answer. The
  // result code stays in last_ only until the next Ask.
  TuvoMessage Ask(const char* command, Params params = {}) {
    TuvoMessage message = Request(command, "property", params);
    last_ = Run(message);
    return message;
  }
  // Without arguments it opens tuvo.demo for writing, as long as the peer is local and no system
  // password is set.
  bool Started(Params params = {{"/param/node", "tuvo.demo[0]"}}) {
    TuvoMessage start = Ask("START", params);
    return Command(start) == "OK.START";
  }
  static std::string Payload(TuvoMessage& message) {
    BaseMemoryBlock data = message.GetData();
    if (!data.HasImplementation()) return "";
    // The length is passed along because the block is raw data and need not end with a zero byte.
    return std::string(reinterpret_cast<const char*>(data.GetData()), static_cast<size_t>(data.GetDataSize()));
  }
  // Shares the tree the session works on: a SET shows up here at once, and a value written here is
  // what the next GET returns.
  UtilValues DemoTree() { return common_.getConfig("tuvo.demo"); }

  test::ScopedTuvoRoot root_;
  ConfigFolders folders_;
  TuvoServiceObjectCommon common_{1, 0, kMakeShared};
  int32_t last_ = 0;
};

TEST_F(PropertySessionTest, StartSelectsTheTreeOfTheNamedService) {
  TuvoMessage stop = Ask("STOP");
  EXPECT_EQ(Command(stop), "OK.STOP") << "STOP answers also before any START";
  TuvoMessage start = Ask("START", {{"/param/node", "tuvo.demo[0]"}});
  EXPECT_EQ(last_, kMessageReply);
  EXPECT_EQ(Command(start), "OK.START");
  EXPECT_EQ(Param(start, "/interface"), "property");
  EXPECT_EQ(Param(start, "/header/session"), "4242") << "header fields stay";
  EXPECT_EQ(Param(start, "/param/node"), "<absent>") << "the parameters are replaced";
  // A service that is not loaded and a START without any node fail in the same way.
  for (Params params : {Params{{"/param/node", "tuvo.unknown[0]"}}, Params{}}) {
    TuvoMessage failed = Ask("START", params);
    EXPECT_EQ(last_, kMessageReplyError);
    EXPECT_EQ(Command(failed), "ERROR.START");
  }
}

TEST_F(PropertySessionTest, GetAnswersEveryName) {
  ASSERT_TRUE(Started());
  UtilValues tree = DemoTree();
  const int32_t camera = tree.GetId(PathText("/camera"));
  const int32_t user = tree.GetId(PathText("/camera/user"));
  // Params holds plain character pointers, so the strings behind them need names and have to
  // outlive the table of cases.
  const std::string cameraId = std::to_string(camera);
  const std::string userId = std::to_string(user);
  // Something not found is still a successful GET: "id" answers -1 and "value" an empty type. Only
  // a request that lacks a needed parameter or asks for an unknown name is an error, as the loop
  // at the end shows.
  struct Case {
    Params params;
    const char* result;
    std::string expected;
  } const cases[] = {
      {{{"/param/name", "id"}, {"/param/path", "/camera/user"}}, "/param/id", userId},
      {{{"/param/name", "id"}, {"/param/path", "/nothing"}}, "/param/id", "-1"},
      {{{"/param/name", "id"}, {"/param/pid", cameraId.c_str()}, {"/param/rpath", "user"}}, "/param/id", userId},
      {{{"/param/name", "parentId"}, {"/param/cid", userId.c_str()}}, "/param/parentId", cameraId},
      {{{"/param/name", "childId"}, {"/param/pid", cameraId.c_str()}, {"/param/index", "0"}}, "/param/childId", userId},
      {{{"/param/name", "nextChildId"}, {"/param/bid", userId.c_str()}}, "/param/nextChildId",
       std::to_string(tree.GetId(PathText("/camera/password")))},
      {{{"/param/name", "sizeOfChildlen"}, {"/param/id", cameraId.c_str()}}, "/param/size", "3"},
      {{{"/param/name", "nodeName"}, {"/param/id", userId.c_str()}}, "/param/nodeName", "user"},
      {{{"/param/name", "fullPathName"}, {"/param/id", userId.c_str()}}, "/param/fullPathName", "/camera/user"},
      {{{"/param/name", "value"}, {"/param/path", "/name"}}, "/param/value", "録画サーバ"},
      {{{"/param/name", "value"}, {"/param/path", "/port"}}, "/param/type", "long"},
      {{{"/param/name", "value"}, {"/param/path", "/flag"}}, "/param/type", "bool"},
      {{{"/param/name", "value"}, {"/param/path", "/scale"}}, "/param/type", "float"},
      {{{"/param/name", "value"}, {"/param/id", userId.c_str()}}, "/param/value", "admin"},
      {{{"/param/name", "value"}, {"/param/path", "/missing"}}, "/param/type", ""},
      // Secrets never leave the service, whatever the letter case.
      {{{"/param/name", "value"}, {"/param/path", "/camera/password"}}, "/param/value", ""},
      {{{"/param/name", "value"}, {"/param/path", "/camera/PassWord"}}, "/param/value", ""},
  };
  for (const Case& c : cases) {
    TuvoMessage get = Ask("GET", c.params);
    EXPECT_EQ(Command(get), "OK.GET") << c.result << " " << c.expected;
    EXPECT_EQ(Param(get, c.result), c.expected);
  }
  TuvoMessage lastTime = Ask("GET", {{"/param/name", "lastTime"}});
  EXPECT_EQ(Param(lastTime, "/param/lastTime").size(), 17U);
  // In turn: an unknown name, no name at all, "childId" without a parent or index, and "value"
  // with neither a path nor an id.
  for (Params params : {Params{{"/param/name", "unknown"}}, Params{}, Params{{"/param/name", "childId"}},
                        Params{{"/param/name", "value"}}}) {
    TuvoMessage get = Ask("GET", params);
    EXPECT_EQ(last_, kMessageReplyError);
    EXPECT_EQ(Command(get), "ERROR.GET");
  }
}

TEST_F(PropertySessionTest, SetFindAddDeleteChange) {
  ASSERT_TRUE(Started());
  // Taken once and used throughout, since it sees every change the session makes below.
  UtilValues tree = DemoTree();
  EXPECT_EQ(Command(Ask("SET", {{"/param/path", "/port"}, {"/param/value", "9000"}, {"/param/type", "long"}})), "OK.SET");
  // The type is checked apart from the number, since the value arrives as text and "/param/type"
  // decides how it is stored.
  EXPECT_EQ(tree.GetValue(PathText("/port")).GetType(), kTypeLong);
  EXPECT_EQ(tree.GetLong("/port"), 9000);
  // Both path and id: the path wins. An unknown type stores a string.
  const std::string portId = std::to_string(tree.GetId(PathText("/port")));
  EXPECT_EQ(Command(Ask("SET", {{"/param/path", "/name"}, {"/param/id", portId.c_str()}, {"/param/value", "x"},
                                {"/param/type", "weird"}})),
            "OK.SET");
  EXPECT_EQ(tree.GetValue(PathText("/name")).GetString().Str(), "x");
  EXPECT_EQ(tree.GetValue(PathText("/name")).GetType(), kTypeString);
  EXPECT_EQ(Command(Ask("SET", {{"/param/path", "/nothing"}, {"/param/value", "1"}})), "ERROR.SET");
  EXPECT_EQ(tree.GetId(PathText("/nothing")), -1) << "SET never creates a node";
  // A SET without a value is refused and does not empty the node.
  EXPECT_EQ(Command(Ask("SET", {{"/param/path", "/name"}})), "ERROR.SET");

  const int32_t cams = tree.GetId(PathText("/cams"));
  const std::string camsId = std::to_string(cams);
  // FIND starts at this member and goes on through its siblings. "A" does not match, so the answer
  // is the id of the second member, whose "name" is "B", and not the id of the "name" node itself.
  const std::string first = std::to_string(tree.GetChildId(cams, 0));
  TuvoMessage find = Ask("FIND", {{"/param/sid", first.c_str()}, {"/param/rpath", "name"}, {"/param/value", "B"}});
  EXPECT_EQ(Command(find), "OK.FIND");
  EXPECT_EQ(Param(find, "/param/id"), std::to_string(tree.GetChildId(cams, 1)));
  EXPECT_EQ(Command(Ask("FIND", {{"/param/sid", first.c_str()}})), "ERROR.FIND");

  // Index 2 is the position behind the two members already there, so the new one becomes the
  // third.
  EXPECT_EQ(Command(Ask("ADD", {{"/param/id", camsId.c_str()}, {"/param/index", "2"}, {"/param/name", "list"}})), "OK.ADD");
  EXPECT_EQ(tree.GetSizeOfChildlen(cams), 3);
  EXPECT_EQ(Command(Ask("CHANGE", {{"/param/id", camsId.c_str()}, {"/param/index1", "2"}, {"/param/index2", "0"}})),
            "OK.CHANGE");
  // The new member, filled from the pattern in "_class", now stands first. Only this position is
  // checked, so the test does not settle whether the two members swap or one moves.
  EXPECT_EQ(tree.GetValue(PathText("/cams/cam[0]/name")).GetString().Str(), "new");
  // Read again after the CHANGE, because position 0 now belongs to another member.
  const std::string added = std::to_string(tree.GetChildId(cams, 0));
  EXPECT_EQ(Command(Ask("DELETE", {{"/param/id", added.c_str()}})), "OK.DELETE");
  EXPECT_EQ(tree.GetSizeOfChildlen(cams), 2);
  EXPECT_EQ(Command(Ask("DELETE", {{"/param/id", "99999"}})), "ERROR.DELETE");
  // "/port" is a plain value and not a list, so it cannot take members.
  EXPECT_EQ(Command(Ask("ADD", {{"/param/id", portId.c_str()}, {"/param/index", "0"}})), "ERROR.ADD");
}

TEST_F(PropertySessionTest, ReadOnlyAndUnstartedSessionsCannotWrite) {
  UtilValues tree = DemoTree();
  // These ids are valid, so the refusals below come from the state of the session and not from a
  // bad parameter.
  const std::string cams = std::to_string(tree.GetId(PathText("/cams")));
  const std::string first = std::to_string(tree.GetChildId(tree.GetId(PathText("/cams")), 0));
  // The elements of a braced list are evaluated from left to right, so the answers line up with
  // `refused`. The lambda runs twice, in two different states of the session.
  const auto writes = [&] {
    return std::vector<std::string>{
        Command(Ask("SET", {{"/param/path", "/port"}, {"/param/value", "1"}})),
        Command(Ask("ADD", {{"/param/id", cams.c_str()}, {"/param/index", "0"}})),
        Command(Ask("DELETE", {{"/param/id", first.c_str()}})),
        Command(Ask("CHANGE", {{"/param/id", cams.c_str()}, {"/param/index1", "0"}, {"/param/index2", "1"}})),
        Command(Ask("SAVE"))};
  };
  const std::vector<std::string> refused = {"ERROR.SET", "ERROR.ADD", "ERROR.DELETE", "ERROR.CHANGE", "ERROR.SAVE"};
  EXPECT_EQ(writes(), refused) << "before any START";
  TuvoMessage get = Ask("GET", {{"/param/name", "id"}, {"/param/path", "/port"}});
  // Reading works before any START but sees no service's tree: even "/port", which exists in
  // tuvo.demo, gives -1.
  EXPECT_EQ(Command(get), "OK.GET");
  EXPECT_EQ(Param(get, "/param/id"), "-1");

  ASSERT_TRUE(Started({{"/param/node", "tuvo.demo[0]"}, {"/param/readOnly", "true"}}));
  EXPECT_EQ(writes(), refused) << "read-only";
  // The tree and the folder are checked as well, since an error answer alone would not show that
  // nothing was changed or written.
  EXPECT_EQ(tree.GetLong("/port"), 8000);
  EXPECT_EQ(tree.GetSizeOfChildlen(tree.GetId(PathText("/cams"))), 2);
  EXPECT_FALSE(FileExists(folders_.setting / "tuvo.demo_setting.cfg"));
  // This session is not read-only, so it is the choice of the active copy alone that blocks SAVE.
  ASSERT_TRUE(Started({{"/param/node", "tuvo.demo[0]"}, {"/param/active", "true"}}));
  EXPECT_EQ(Command(Ask("SAVE")), "ERROR.SAVE") << "the active copy is never saved";
  // A service without a common service object has nothing to serve or save.
  ASSERT_TRUE(Started());
  // Clear takes the common object away under a running session, so SAVE has to cope with its
  // absence at the moment it is called.
  Manager().Clear();
  EXPECT_EQ(Command(Ask("SAVE")), "ERROR.SAVE");
  EXPECT_FALSE(Started());
}

// CHECK compares a candidate with the stored password on the server, also in
// a read-only session; the answer says only whether it matched.
TEST_F(PropertySessionTest, CheckComparesThePasswordWithoutSendingIt) {
  ASSERT_TRUE(Started({{"/param/node", "tuvo.demo[0]"}, {"/param/readOnly", "true"}}));
  UtilValues tree = DemoTree();
  // Replaces the loaded value of "PassWord" through SetPassword, while "password" keeps the plain
  // text from the file; the cases cover both.
  ASSERT_TRUE(tree.SetPassword(PathText("/camera/PassWord"), PathText("hashed one")));
  struct Case {
    Params params;
    const char* command;
  } const cases[] = {
      {{{"/param/name", "password"}, {"/param/path", "/camera/password"}, {"/param/value", "secret"}}, "OK.CHECK"},
      {{{"/param/name", "password"}, {"/param/path", "/camera/password"}, {"/param/value", "Secret"}}, "ERROR.CHECK"},
      {{{"/param/name", "password"}, {"/param/path", "/camera/PassWord"}, {"/param/value", "hashed one"}},
       "OK.CHECK"},
      {{{"/param/name", "password"}, {"/param/path", "/camera/PassWord"}, {"/param/value", "hashed"}}, "ERROR.CHECK"},
      {{{"/param/name", "password"}, {"/param/path", "/camera/none"}, {"/param/value", ""}}, "ERROR.CHECK"},
      {{{"/param/name", "password"}, {"/param/path", "/camera/password"}}, "ERROR.CHECK"},
      {{{"/param/name", "value"}, {"/param/path", "/camera/password"}, {"/param/value", "secret"}}, "ERROR.CHECK"},
  };
  // At most four refusals follow the last match, fewer than the five free failures. Further wrong
  // cases at the end could run into the hold-back and be refused for that reason instead.
  for (const Case& c : cases) {
    TuvoMessage check = Ask("CHECK", c.params);
    EXPECT_EQ(Command(check), c.command);
    EXPECT_EQ(Param(check, "/param/value"), "<absent>") << "nothing of the request or the store goes back";
  }
}

TEST_F(PropertySessionTest, SaveWritesTheSettingOfTheServiceStartNamed) {
  ASSERT_TRUE(Started({{"/param/node", "tuvo.other[0]"}}));
  ASSERT_EQ(Command(Ask("SET", {{"/param/path", "/name"}, {"/param/value", "変更"}})), "OK.SET");
  ASSERT_EQ(Command(Ask("SAVE")), "OK.SAVE");
  // Saved a second time so that there is an earlier setting file, which the "_back" file checked
  // below needs.
  ASSERT_EQ(Command(Ask("SAVE")), "OK.SAVE");
  EXPECT_TRUE(FileExists(folders_.setting / "tuvo.other_setting.cfg"));
  EXPECT_TRUE(FileExists(folders_.setting / "tuvo.other_setting_back.cfg"));
  EXPECT_FALSE(FileExists(folders_.setting / "tuvo.demo_setting.cfg"));
  int dated = 0;
  // Matches the beginning of the name only, because the rest is not known to the test.
  for (const auto& entry : fs::directory_iterator(folders_.log)) {
    dated += entry.path().filename().string().starts_with("tuvo.other_setting-") ? 1 : 0;
  }
  EXPECT_GE(dated, 1);
  // The tree of the named service goes out with GETALL as well.
  TuvoMessage all = Ask("GETALL");
  ASSERT_EQ(Command(all), "OK.GETALL");
  EXPECT_NE(Payload(all).find("<name "), std::string::npos);
  // Only tuvo.demo has a "port", so finding one here would mean that the wrong tree was sent.
  EXPECT_EQ(Payload(all).find("<port "), std::string::npos) << "not the program's or another service's tree";
}

TEST_F(PropertySessionTest, GetAllAndGetTreeSendWholeDocumentsWithoutSecrets) {
  ASSERT_TRUE(Started());
  TuvoMessage all = Ask("GETALL");
  ASSERT_EQ(Command(all), "OK.GETALL");
  const std::string xml = Payload(all);
  // The announced length has to be the number of bytes in the payload, not a count of characters;
  // the document contains Japanese text, where the two differ.
  EXPECT_EQ(Param(all, "/data/length"), std::to_string(xml.size()));
  EXPECT_EQ(xml.find("secret"), std::string::npos);
  EXPECT_EQ(xml.find("hidden"), std::string::npos);
  EXPECT_NE(xml.find("<cams type=\"list\" class=\"cam\">"), std::string::npos) << "attributes stay";
  EXPECT_NE(xml.find("admin"), std::string::npos);
  // An additional check that the document is well-formed XML. It is left out where the program is
  // not installed, and the test then rests on the searches above and below.
  if (FileExists("/usr/bin/xmllint")) {
    const fs::path file = root_.Path() / "all.xml";
    test::WriteAll(file, xml);
    EXPECT_TRUE(RunProgram("/usr/bin/xmllint", {"--noout", file.string()}, 30000)) << xml;
  }
  // The passwords are blanked in what is sent, not in the tree, which still needs them for CHECK
  // and SAVE.
  EXPECT_EQ(DemoTree().GetValue(PathText("/camera/password")).GetString().Str(), "secret") << "the tree keeps it";

  const std::string camera = std::to_string(DemoTree().GetId(PathText("/camera")));
  TuvoMessage sub = Ask("GETTREE", {{"/param/id", camera.c_str()}});
  ASSERT_EQ(Command(sub), "OK.GETTREE");
  EXPECT_NE(Payload(sub).find("admin"), std::string::npos);
  EXPECT_EQ(Payload(sub).find("secret"), std::string::npos);
  for (Params params : {Params{{"/param/id", "99999"}}, Params{}}) {
    TuvoMessage bad = Ask("GETTREE", params);
    EXPECT_EQ(Command(bad), "ERROR.GETTREE");
    EXPECT_FALSE(bad.GetData().HasImplementation()) << "no payload with an error";
  }
}

TEST_F(PropertySessionTest, ATreeOverOneMebibyteIsRefusedNotCut) {
  UtilValues tree = DemoTree();
  // Six values of 200,000 characters make 1,200,000, more than the 1,048,576 bytes of a mebibyte.
  // Five would make 1,000,000 and could still fit.
  const std::string big(200000, 'x');
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(tree.PutValue(PathText("/big/item" + std::to_string(i)), UtilTypedValue(big.c_str(), 0, kMakeOwning)));
  }
  ASSERT_TRUE(Started());
  TuvoMessage all = Ask("GETALL");
  EXPECT_EQ(last_, kMessageReplyError);
  EXPECT_EQ(Command(all), "ERROR.GETALL");
  // A client gets either the whole document or none of it, so an error must not carry a partial
  // payload.
  EXPECT_FALSE(all.GetData().HasImplementation());
}

TEST_F(PropertySessionTest, OtherCommandWordsComeBackUnchanged) {
  ASSERT_TRUE(Started());
  // Command words are compared exactly: other letter case, extra characters and an empty word are
  // all unknown.
  for (const char* command : {"get", "Start", "GETALL2", ""}) {
    TuvoMessage message = Ask(command, {{"/param/name", "id"}});
    // The command comes back without an "ERROR." prefix, so the result code is the only sign that
    // the request was not carried out.
    EXPECT_EQ(last_, kMessageReplyError) << command;
    EXPECT_EQ(Command(message), command);
    EXPECT_EQ(Param(message, "/param/name"), "id");
    EXPECT_EQ(Param(message, "/interface"), "property");
  }
}

}  // namespace
}  // namespace tuvo

namespace tuvo {
namespace {

// Who may write and test secrets: a client elsewhere only with the system
// password; a local client also without one as long as none is configured.
TEST_F(PropertySessionTest, WritesAndSecretChecksNeedTheSystemPasswordOrALocalClient) {
  // `started` and `mayWrite` are separate because a START without a login succeeds even where
  // writing is refused; only a login that was given and failed makes START itself fail. A local
  // address written as IPv6 or as mapped IPv4 counts as local, an empty address does not.
  struct Case {
    const char* peer;
    const char* systemPassword;  // nullptr: none configured
    const char* login;           // nullptr: START without a login
    bool started;
    bool mayWrite;
  } const cases[] = {
      {"127.0.0.1", nullptr, nullptr, true, true},
      {"::1", nullptr, nullptr, true, true},
      {"::ffff:127.0.0.5", nullptr, nullptr, true, true},
      {"192.0.2.7", nullptr, nullptr, true, false},
      {"::ffff:192.0.2.7", nullptr, nullptr, true, false},
      {"", nullptr, nullptr, true, false},
      {"192.0.2.7", nullptr, "anything", false, false},  // nothing to log in to
      {"192.0.2.7", "sys pw", nullptr, true, false},
      {"192.0.2.7", "sys pw", "wrong", false, false},
      {"192.0.2.7", "sys pw", "sys pw", true, true},
      {"127.0.0.1", "sys pw", nullptr, true, false},  // a configured password binds local clients too
      {"127.0.0.1", "sys pw", "sys pw", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.peer) + " system=" + (c.systemPassword ? "yes" : "no") +
                 " login=" + (c.login ? c.login : "none"));
    // Every case starts without failures and without a password; otherwise the refused logins
    // would add up and an earlier case's password would stay in force.
    LoginHoldBack().Clear();
    platform::DeleteValue(InstallationSettingsKey(), kSystemPasswordSetting);
    if (c.systemPassword != nullptr) SetSystemPassword(c.systemPassword);
    // Has to be in place before START, whose login is checked and counted for this address.
    Transport().SetPeer(c.peer);
    const bool started = c.login == nullptr
                             ? Started()
                             : Started({{"/param/node", "tuvo.demo[0]"}, {"/param/loginPassword", c.login}});
    ASSERT_EQ(started, c.started);
    if (!c.started) {
      // Reads stay open, writes closed, after a refused login.
      EXPECT_EQ(Command(Ask("SET", {{"/param/path", "/port"}, {"/param/value", "1"}})), "ERROR.SET");
      continue;
    }
    const std::string ok = c.mayWrite ? "OK." : "ERROR.";
    EXPECT_EQ(Command(Ask("SET", {{"/param/path", "/port"}, {"/param/value", "8001"}, {"/param/type", "long"}})),
              ok + "SET");
    EXPECT_EQ(DemoTree().GetLong("/port"), c.mayWrite ? 8001 : 8000);
    // Puts the port back directly in the tree, so the GET below and the following cases find 8000
    // whether or not the SET was accepted.
    DemoTree().SetLong("/port", 8000);
    EXPECT_EQ(Command(Ask("CHECK", {{"/param/name", "password"}, {"/param/path", "/camera/password"},
                                    {"/param/value", "secret"}})),
              ok + "CHECK");
    TuvoMessage get = Ask("GET", {{"/param/name", "value"}, {"/param/path", "/port"}});
    EXPECT_EQ(Param(get, "/param/value"), "8000") << "reads stay open";
    // A search by a password's value is a guess: only local, authorised clients.
    const std::string camera = std::to_string(DemoTree().GetId(PathText("/camera")));
    for (const char* rpath : {"password", "PassWord[0]"}) {
      TuvoMessage find = Ask("FIND", {{"/param/sid", camera.c_str()}, {"/param/rpath", rpath},
                                      {"/param/value", std::string(rpath) == "password" ? "secret" : "hidden"}});
      const bool compares = c.mayWrite && IsLoopbackAddress(c.peer);
      EXPECT_EQ(Command(find), "OK.FIND");
      // A search that is not allowed looks exactly like one without a match, OK.FIND with -1, so
      // the answer does not reveal the reason.
      EXPECT_EQ(Param(find, "/param/id") == "-1", !compares) << rpath;
    }
  }
}

// Failed logins and checks hold the peer back: after a few, even the right
// password is refused until the hold ends, and other peers are not affected.
TEST_F(PropertySessionTest, FailedLoginsAndChecksHoldThePeerBack) {
  ClockOverride clock;
  // Time now moves only through Clock::Advance, so the length of each hold is exact and the test
  // does not have to wait.
  Clock::SetManual(true);
  SetSystemPassword("sys pw");
  Transport().SetPeer("192.0.2.7");
  const Params wrong = {{"/param/node", "tuvo.demo[0]"}, {"/param/loginPassword", "guess"}};
  const Params right = {{"/param/node", "tuvo.demo[0]"}, {"/param/loginPassword", "sys pw"}};
  // The bound is inclusive, which makes six attempts: five are free and the sixth starts the first
  // hold of 1000 ms.
  for (int32_t i = 0; i <= kLoginHoldBack.freeFailures; ++i) EXPECT_FALSE(Started(wrong));
  EXPECT_FALSE(Started(right)) << "held back: not even compared";
  Transport().SetPeer("192.0.2.8");
  EXPECT_TRUE(Started(right)) << "another peer";
  Transport().SetPeer("192.0.2.7");
  // Just the length of the first hold. The login that follows succeeds and sets the count back to
  // zero, so the CHECKs below start with all their free failures.
  Clock::Advance(kLoginHoldBack.firstPauseMs);
  EXPECT_TRUE(Started(right)) << "the hold has ended";

  // Failed CHECKs count the same way, in an authorised session.
  const Params guess = {{"/param/name", "password"}, {"/param/path", "/camera/password"}, {"/param/value", "x"}};
  const Params match = {{"/param/name", "password"}, {"/param/path", "/camera/password"}, {"/param/value", "secret"}};
  // Six wrong CHECKs start a hold just as six wrong logins did, and the right password in the next
  // line is refused as well.
  for (int32_t i = 0; i <= kLoginHoldBack.freeFailures; ++i) EXPECT_EQ(Command(Ask("CHECK", guess)), "ERROR.CHECK");
  EXPECT_EQ(Command(Ask("CHECK", match)), "ERROR.CHECK");
  Clock::Advance(kLoginHoldBack.firstPauseMs);
  EXPECT_EQ(Command(Ask("CHECK", match)), "OK.CHECK");
  // Each further failure doubles the hold.
  EXPECT_EQ(Command(Ask("CHECK", guess)), "ERROR.CHECK");  // the first success cleared the count
  // Six more failures after the one above make seven, the second beyond the five free ones.
  // Advancing by the longest pause first ends any hold, so each CHECK really is compared and
  // counted.
  for (int32_t i = 0; i < kLoginHoldBack.freeFailures + 1; ++i) {
    Clock::Advance(kLoginHoldBack.longestPauseMs);
    Ask("CHECK", guess);
  }
  // Half of the 2000 ms hold. The refused CHECK in between is not counted and does not lengthen
  // it, so another 1000 ms are enough.
  Clock::Advance(kLoginHoldBack.firstPauseMs);
  EXPECT_EQ(Command(Ask("CHECK", match)), "ERROR.CHECK") << "a second failure past the free ones holds 2 s";
  Clock::Advance(kLoginHoldBack.firstPauseMs);
  EXPECT_EQ(Command(Ask("CHECK", match)), "OK.CHECK");
}

// FIND decides on the node a path resolves to: however the path is spelled,
// a search that compares a password is a guess. A client elsewhere never
// gets a match; a local one with the login does, and its misses hold it
// back like failed checks.
TEST_F(PropertySessionTest, FindByAPasswordIsAGuessHoweverThePathIsSpelled) {
  ClockOverride clock;
  Clock::SetManual(true);
  SetSystemPassword("sys pw");
  const Params login = {{"/param/node", "tuvo.demo[0]"}, {"/param/loginPassword", "sys pw"}};
  const std::string camera = std::to_string(DemoTree().GetId(PathText("/camera")));
  const std::string user = std::to_string(DemoTree().GetId(PathText("/camera/user")));
  const std::string password = std::to_string(DemoTree().GetId(PathText("/camera/password")));
  const std::string first = std::to_string(DemoTree().GetId(PathText("/name")));
  // `sid` is the node where the search starts and `rpath` the path below each node it visits; an
  // empty `rpath` compares the visited node itself.
  struct Spelling {
    std::string sid;
    const char* rpath;
  } const spellings[] = {{camera, "password"}, {camera, "password/"}, {camera, "password[0]"},
                         {password, ""}, {user, ""}, {first, "password/"}};
  // Returns the id that was found as text, "-1" for no match, and checks along the way that even a
  // miss is answered with OK.FIND.
  const auto find = [this](const Spelling& s, const char* value) {
    TuvoMessage message = Ask("FIND", {{"/param/sid", s.sid.c_str()}, {"/param/rpath", s.rpath}, {"/param/value", value}});
    EXPECT_EQ(Command(message), "OK.FIND");
    return Param(message, "/param/id");
  };
  // In the order of `spellings`. With a path the answer is the node the path starts from, hence
  // `camera`; with an empty one it is the matching node. The search from `user` moves on to its
  // sibling `password`, and the one from "/name" moves on to "/camera".
  const std::string expected[] = {camera, camera, camera, password, password, camera};
  Transport().SetPeer("192.0.2.7");
  ASSERT_TRUE(Started(login));
  // The value is right and the session is logged in, so the remote address is all that prevents a
  // match.
  for (const Spelling& s : spellings) EXPECT_EQ(find(s, "secret"), "-1") << s.sid << " " << s.rpath;
  EXPECT_EQ(find({camera, "user"}, "admin"), camera) << "other values are found from anywhere";

  Transport().SetPeer("127.0.0.1");
  // Logs in again after the change of address, so that this session is started as a local client.
  ASSERT_TRUE(Started(login));
  for (size_t i = 0; i < std::size(spellings); ++i) {
    EXPECT_EQ(find(spellings[i], "secret"), expected[i]) << spellings[i].sid << " " << spellings[i].rpath;
  }
  // Six misses again, one more than the free ones, this time collected by FIND at the local
  // address.
  for (int32_t i = 0; i <= kLoginHoldBack.freeFailures; ++i) EXPECT_EQ(find(spellings[1], "guess"), "-1");
  EXPECT_EQ(find(spellings[1], "secret"), "-1") << "held back: not even compared";
  EXPECT_EQ(Command(Ask("CHECK", {{"/param/name", "password"}, {"/param/path", "/camera/password"},
                                  {"/param/value", "secret"}})),
            "ERROR.CHECK")
      << "the same hold-back as checks";
  // A hold stops only the searches that compare a password, so ordinary ones work even while it
  // lasts.
  EXPECT_EQ(find({camera, "user"}, "admin"), camera) << "searches by other values go on";
  Clock::Advance(kLoginHoldBack.firstPauseMs);
  // The same session goes on without a new START once the first pause of 1000 ms is over.
  EXPECT_EQ(find(spellings[3], "secret"), password) << "the hold has ended";
}

}  // namespace
}  // namespace tuvo
