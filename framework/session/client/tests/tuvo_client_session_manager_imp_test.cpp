/*
 * Checks which service address a client session manager gives for a name and group, and which
 * thread numbers it hands out. The lookup tests write XML service lists into the directories that
 * UtilSystemInfo reports, have the manager load them, then compare the address and port it
 * returns. Those files outlive a single test, so the fixture deletes them before and after each
 * one. A list must be loaded again after every change on disk, since lookups are expected to
 * answer from the last load.
 */
#include "framework/session/client/tuvo_client_session_manager_imp.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/base/system/util_system_info.h"
#include "framework/testing/network_fixture.h"

namespace tuvo {
namespace {

namespace fs = std::filesystem;

struct Entry {
  const char* name;
  int group;
  const char* ip;    // null: no ip element
  int port;          // -1: no port element
  int redirect = 0;  // 0: no redirect element
};

// Port 0 is written out as an element while -1 leaves it out, so the two make different bad
// entries. Texts go in unescaped, so names and addresses must not contain quotes, ampersands or
// angle brackets.
std::string ServiceList(const std::vector<Entry>& entries, int groupNum) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<values>\r\n";
  xml += "<serviceList type=\"list\" class=\"_service\">\r\n";
  for (const Entry& e : entries) {
    xml += "<_service><name type=\"string\" value=\"" + std::string(e.name) + "\"/>";
    xml += "<group type=\"long\" value=\"" + std::to_string(e.group) + "\"/>";
    if (e.ip != nullptr) xml += "<ip type=\"string\" value=\"" + std::string(e.ip) + "\"/>";
    if (e.port >= 0) xml += "<port type=\"long\" value=\"" + std::to_string(e.port) + "\"/>";
    if (e.redirect != 0) xml += "<redirect type=\"long\" value=\"" + std::to_string(e.redirect) + "\"/>";
    xml += "</_service>\r\n";
  }
  xml += "</serviceList>\r\n";
  if (groupNum != 0) xml += "<unit><groupNum type=\"long\" value=\"" + std::to_string(groupNum) + "\"/></unit>\r\n";
  return xml + "</values>\r\n";
}

// The constructor body runs after the members are built, so the paths are asked for with setup_
// already in place. The manager is declared last and therefore destroyed first, while log_ and
// setup_ still exist.
class ClientManagerTest : public ::testing::Test {
 protected:
  ClientManagerTest() {
    UtilSystemInfo info(0);
    conf_ = info.GetConfPath().Str();
    cache_ = fs::path(info.GetDataPath().Str()) / "conf";
    fs::create_directories(conf_);
    fs::create_directories(cache_);
    Remove();
  }
  ~ClientManagerTest() override { Remove(); }
  // The error_code overloads keep a file that isn't there from throwing, which is the usual case
  // here.
  void Remove() {
    std::error_code ec;
    fs::remove(fs::path(conf_) / "tuvo_config.xml", ec);
    fs::remove(fs::path(conf_) / "tuvo.discovery_config.xml", ec);
    fs::remove(cache_ / "tuvo.discovery_cache.xml", ec);
  }
  // The temporary stream closes at the end of the statement, so the text is on disk before a
  // following load. Binary mode keeps the line ends as given.
  void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  std::string Lookup(const char* name, int group, int& port) {
    return manager_.getIpAndPort(BaseString(name), group, BaseString("node"), port).Str();
  }
  // The first text must match whole, the second only at its start: rfind from position 0 is a
  // prefix test.
  bool Logged(const std::string& text) {
    for (const auto& r : log_.File().Records()) {
      if (r.firstText == text || r.secondText.rfind(text, 0) == 0) return true;
    }
    return false;
  }

  test::NetworkSetup setup_;
  test::CapturedLog log_;
  std::string conf_;
  fs::path cache_;
  TuvoClientSessionManagerImp manager_;
};

TEST_F(ClientManagerTest, LooksServicesUpByNameAndGroupWithRedirect) {
  Write(fs::path(conf_) / "tuvo_config.xml",
        ServiceList({{"tuvo.rec", 1, "198.18.0.9", 5001},
                     {"tuvo.rec", 0, "198.18.0.1", 5000},
                     {"tuvo.log", 0, "198.18.0.2", 5100, 2},
                     {"tuvo.log", 2, "198.18.0.3", 5102},
                     {"tuvo.cam", 2, "198.18.0.4", 5202},
                     {"tuvo.cam", 0, "198.18.0.5", 5200, 2}},
                    1));
  ASSERT_TRUE(manager_.loadConfig());
  const struct {
    const char* name;
    int group;
    const char* ip;
    int port;
  } cases[] = {
      {"tuvo.rec", 0, "198.18.0.1", 5000},  // the entry of another group is passed over
      {"tuvo.rec", 1, "198.18.0.9", 5001},
      {"tuvo.log", 0, "198.18.0.3", 5102},  // redirected to the later entry of group 2
      {"tuvo.cam", 0, "", 7},               // the group-2 entry before the redirect is not found
      {"tuvo.none", 0, "", 7},
  };
  for (const auto& c : cases) {
    // A value no entry uses: the failing cases expect 7 back, which shows that a failed lookup
    // leaves the caller's port alone.
    int port = 7;
    EXPECT_EQ(Lookup(c.name, c.group, port), c.ip) << c.name << " " << c.group;
    EXPECT_EQ(port, c.port) << c.name << " " << c.group;
  }
  EXPECT_TRUE(Logged("getIpAndPort error"));
}

// Entries without address or with an unusable port are passed over, and a
// missing list file leaves every lookup empty.
TEST_F(ClientManagerTest, BadListsGiveNoAddress) {
  const struct {
    std::vector<Entry> entries;
    const char* ip;
  } cases[] = {
      {{{"tuvo.rec", 0, nullptr, 5000}}, ""},
      {{{"tuvo.rec", 0, "198.18.0.1", -1}}, ""},
      {{{"tuvo.rec", 0, "198.18.0.1", 0}}, ""},
      {{{"tuvo.rec", 0, "198.18.0.1", 70000}}, ""},
      {{{"tuvo.rec", 0, "198.18.0.1", 0}, {"tuvo.rec", 0, "198.18.0.2", 5000}}, "198.18.0.2"},
  };
  for (const auto& c : cases) {
    Write(fs::path(conf_) / "tuvo_config.xml", ServiceList(c.entries, 0));
    // Loading succeeds even if no entry is usable; a bad entry shows only at lookup.
    ASSERT_TRUE(manager_.loadConfig());
    int port = -1;
    EXPECT_EQ(Lookup("tuvo.rec", 0, port), c.ip);
  }
  Remove();
  EXPECT_FALSE(manager_.loadConfig());
  EXPECT_TRUE(Logged("service list file not found"));
  Write(fs::path(conf_) / "tuvo_config.xml", "<values><broken");
  EXPECT_FALSE(manager_.loadConfig());
  EXPECT_TRUE(Logged("conf file error"));
  int port = -1;
  EXPECT_EQ(Lookup("tuvo.rec", 0, port), "");
}

TEST_F(ClientManagerTest, TheDiscoveryCacheWinsOverTheConfigurationFiles) {
  Write(fs::path(conf_) / "tuvo_config.xml", ServiceList({{"tuvo.rec", 0, "198.18.0.1", 5000}}, 0));
  Write(fs::path(conf_) / "tuvo.discovery_config.xml", ServiceList({{"tuvo.rec", 0, "198.18.0.2", 5000}}, 0));
  ASSERT_TRUE(manager_.loadConfig());
  int port = 0;
  EXPECT_EQ(Lookup("tuvo.rec", 0, port), "198.18.0.2");
  Write(cache_ / "tuvo.discovery_cache.xml", ServiceList({{"tuvo.rec", 0, "198.18.0.3", 5000}}, 0));
  // Here ThreadCall, not loadConfig, picks up the new cache file.
  ASSERT_TRUE(manager_.ThreadCall(0));
  EXPECT_EQ(Lookup("tuvo.rec", 0, port), "198.18.0.3");
}

TEST_F(ClientManagerTest, ThreadNumbersRotateByProcessorCount) {
  const struct {
    int processors;
    std::vector<int> receive;
    std::vector<int> send;
  } cases[] = {
      {1, {0, 0, 0}, {3, 3, 3}},
      {2, {0, 6, 0}, {3, 9, 3}},
      {3, {0, 6, 0}, {3, 9, 3}},
      {4, {0, 6, 7, 8, 0}, {3, 9, 10, 11, 3}},
      {8, {0, 6, 7, 8, 0}, {3, 9, 10, 11, 3}},
  };
  for (const auto& c : cases) {
    // A new manager for each case starts the rotation at its first number.
    TuvoClientSessionManagerImp manager;
    manager.SetProcessorCount(c.processors);
    for (int expected : c.receive) EXPECT_EQ(manager.GetThreadNum(kShareClientRecv), expected) << c.processors;
    // Sending rotates on its own: with 2 processors, three receive calls end on 0, yet the first
    // send number is 3, not 9.
    for (int expected : c.send) EXPECT_EQ(manager.GetThreadNum(kShareServerSend), expected) << c.processors;
    EXPECT_EQ(manager.GetThreadNum(kShareClientSend), 1);
    EXPECT_EQ(manager.GetThreadNum(kShareServerRecv), 2);
  }
  // 12 and -1 lie just outside the numbers 0 to 11 seen above, and both are refused.
  EXPECT_FALSE(manager_.AddThreadTarget(0, &manager_, 12));
  EXPECT_FALSE(manager_.DeleteThreadTarget(&manager_, -1));
}

}  // namespace
}  // namespace tuvo
