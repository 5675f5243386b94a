#pragma once
// A fixture for tests of a service's root and manager: every framework
// layer up to the server sessions, the configuration folders of the test
// root emptied, configuration files written per test, a captured log and a
// free loopback port. Services reuse it for their own manager tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <iostream>
#include <string>

#include "framework/base/system/util_system_info.h"
#include "framework/base/lock/base_mutex_lock.h"
#include "framework/base/object/util_factory_setups.h"
#include "framework/testing/framework_fixture.h"
#include "framework/testing/service_test_support.h"
#include "framework/service/sessions/tuvo_object_sessions_setup.h"
#include "framework/session/server/tuvo_server_session_manager.h"
#include "framework/testing/network_fixture.h"
#include "framework/testing/reserved_port.h"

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

// A port for a service the test starts: outside the ephemeral range and
// held by this process, so no other test's outgoing connection or server
// can take it before the service binds it (a port the kernel picked and
// freed again could be, and a root's start then failed).
inline int32_t FreeLoopbackPort() { return ReservedPort(); }

// What `object` makes of `request` while its lock (`held`) is taken by
// another thread past the object's wait for it: the request's answer, in
// place, and the result.
inline int32_t RecvWhileLocked(TuvoServiceObject& object, const BaseMutexHolder& held, TuvoMessage& request) {
  BaseMutexLock hold(held);
  EXPECT_TRUE(hold.Lock(0));
  auto answered = std::async(std::launch::async, [&] { return object.Recv(request, 0); });
  EXPECT_TRUE(WaitUntil([&] {
    return answered.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  })) << "no answer while the lock is held";
  return answered.get();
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

  // A failed case shows the service's records up to debug: a start that
  // failed on a loaded CI machine says why only there.
  void TearDown() override {
    if (!HasFailure()) return;
    for (const CapturedRecord& r : log_.File().Records()) {
      if (r.level >= kLogFatal && r.level <= kLogDebug) {
        std::cout << "log level " << r.level << " tag " << r.second << ": " << r.firstText << " | "
                  << r.secondText << "\n";
      }
    }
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
