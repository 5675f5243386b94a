#pragma once
// A fixture for tests of a service's root and manager: every framework
// layer up to the server sessions, the configuration folders of the test
// root emptied, configuration files written per test, a captured log and a
// free loopback port. Services reuse it for their own manager tests.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "framework/base/tests/framework_fixture.h"
#include "framework/base/object/util_factory_setups.h"
#include "framework/base/load/util_system_info.h"
#include "framework/service/tests/service_test_support.h"
#include "framework/session/server/tuvo_object_sessions_setup.h"
#include "framework/session/server/tuvo_server_session_manager.h"
#include "framework/session/setup/tests/network_fixture.h"

namespace tuvo::test {

// Every framework layer up to the server sessions.
inline void EnsureServiceLayers() {
  EnsureNetworkSetup();
  EnsureServiceLayer();
  static TuvoObjectSessionsSetup objectSessions;
}

// The same for tests that make a service's root: a root starts the
// framework through the process's setups, made here before any captured log
// stands in for their writers. (They end first at exit, so a test program
// whose client sessions run threads until then leaves them out.)
inline void EnsureServiceAppSetup() {
  EnsureServiceLayers();
  createFactorySetups();
  // The server session manager lives in the layers' statics, made before
  // the setups and so ended after them, while its idle-check and cleaning
  // threads log through the setups. Handlers registered after the setups
  // run before they end: the manager (and its threads) ends there first.
  static const bool managerEndsFirst = [] {
    return std::atexit([] {
      if (auto* managers = UtilObjectFactory<TuvoServerSessionManager>::Instance()) managers->Unregister(0);
    }) == 0;
  }();
  (void)managerEndsFirst;
}

// A loopback port nothing listens on right now.
inline int32_t FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

class ServiceAppTest : public ::testing::Test {
 protected:
  // `makesRoots` false: the test makes no root of a service, and its
  // client sessions may run threads until the program exits
  // (EnsureServiceLayers instead of EnsureServiceAppSetup).
  explicit ServiceAppTest(bool makesRoots = true) : setup_(makesRoots) {
    conf_ = UtilSystemInfo(0).GetConfPath().Str();
    std::error_code ec;
    std::filesystem::remove_all(conf_, ec);
    std::filesystem::remove_all(std::filesystem::path(UtilSystemInfo(0).GetDataPath().Str()) / "conf", ec);
    std::filesystem::create_directories(conf_);
  }

  // The common file; with a port, a service list that gives `service` it.
  void WriteCommon(const std::string& service = "", int32_t port = 0) {
    WriteConfig(conf_ / "tuvo_config.xml", Doc("\t<unit><groupNum type=\"long\" value=\"0\"/></unit>\r\n"));
    if (service.empty()) return;
    WriteConfig(conf_ / "tuvo.discovery_config.xml",
                Doc("\t<serviceList type=\"list\"><_service><name value=\"" + service +
                    "\"/><group type=\"long\" value=\"0\"/><ip value=\"127.0.0.1\"/><port type=\"long\" value=\"" +
                    std::to_string(port) + "\"/></_service></serviceList>\r\n"));
  }
  // The service's shipped configuration: `body` is XML inside <values>.
  void WriteServiceConfig(const std::string& service, const std::string& body) {
    WriteConfig(conf_ / (service + "_config.xml"), Doc(body));
  }
  bool Logged(int32_t level, const std::string& text) {
    for (const CapturedRecord& r : log_.File().Records()) {
      if (r.level == level && (r.secondText.find(text) != std::string::npos)) return true;
    }
    return false;
  }
  bool AnyRecordHas(const std::string& text) {
    for (const CapturedRecord& r : log_.File().Records()) {
      if (r.firstText.find(text) != std::string::npos || r.secondText.find(text) != std::string::npos) return true;
    }
    return false;
  }

  struct Setup {
    explicit Setup(bool makesRoots) {
      if (makesRoots) {
        EnsureServiceAppSetup();
      } else {
        EnsureServiceLayers();
      }
    }
  } setup_;  // before the captured log, which stands in for the setup's writers
  CapturedLog log_;
  std::filesystem::path conf_;
};

}  // namespace tuvo::test
