#pragma once
// The fixture of the manager and root tests: every framework layer up to
// the server sessions, test objects in the nine service-object slots, the
// manager in its factory slot, configuration files written for each test,
// and a captured log.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "framework/testing/framework_fixture.h"
#include "framework/base/object/util_factory_setups.h"
#include "framework/base/system/util_system_info.h"
#include "framework/testing/service_test_support.h"
#include "framework/service/sessions/tuvo_object_sessions_setup.h"
#include "framework/testing/network_fixture.h"
#include "framework/testing/reserved_port.h"
#include "services/device-family/core/com_brev_device_window.h"
#include "services/device-family/core/com_brev_object_slots.h"
#include "services/device-family/core/com_brev_service_object_manager.h"
#include "services/device-family/core/tests/kd109_test_objects.h"

namespace tuvo::test {

inline void EnsureKd109Setup() {
  EnsureNetworkSetup();
  // The root starts the framework through the process's setups: made here,
  // before any captured log stands in for their writers.
  createFactorySetups();
  EnsureServiceLayer();
  static TuvoObjectSessionsSetup objectSessions;
}

// One unit entry of a "/unitList" in the configuration files' XML.
struct UnitXml {
  int32_t slotValue = 0;
  int32_t id = 1;
  std::string ip = "0.0.0.0";  // a configured unit whose device sessions never start
  std::string channels;        // the channel lists, as XML
};

inline std::string Channel(int32_t position, int32_t id, const std::string& more = "") {
  return "<ch type=\"long\" value=\"" + std::to_string(position) + "\"><id type=\"long\" value=\"" +
         std::to_string(id) + "\"/>" + more + "</ch>";
}

inline std::string List(const char* name, const std::vector<std::string>& entries) {
  std::string xml = std::string("<") + name + " type=\"list\" class=\"ch\">";
  for (const std::string& entry : entries) xml += entry;
  return xml + "</" + name + ">\r\n";
}

// Device ports where nothing listens: sessions start and find no device.
inline constexpr const char* kClosedPorts =
    "<httpPort type=\"long\" value=\"1\"/><alarmPort type=\"long\" value=\"1\"/><jpegPort type=\"long\" "
    "value=\"1\"/><g711Port type=\"long\" value=\"1\"/><g711InPort type=\"long\" value=\"1\"/><com1Port "
    "type=\"long\" value=\"1\"/><com2Port type=\"long\" value=\"1\"/>";

// Lists grow from the templates under "/_class" as the files are laid over
// each other.
inline constexpr const char* kListTemplates =
    "\t<_class><unit type=\"long\" value=\"0\"/><ch type=\"long\" value=\"0\"/></_class>\r\n";

inline std::string UnitListXml(const std::vector<UnitXml>& units, const std::string& extra = "") {
  std::string xml = kListTemplates + extra + "\t<unitList type=\"list\" class=\"unit\">\r\n";
  for (const UnitXml& u : units) {
    xml += "\t\t<unit type=\"long\" value=\"" + std::to_string(u.slotValue) + "\"><id type=\"long\" value=\"" +
           std::to_string(u.id) + "\"/><ip value=\"" + u.ip + "\"/><password value=\"secret-" +
           std::to_string(u.id) + "\"/>" + kClosedPorts + u.channels + "</unit>\r\n";
  }
  return xml + "\t</unitList>\r\n";
}

class Kd109ManagerTest : public ::testing::Test {
 protected:
  Kd109ManagerTest() {
    conf_ = UtilSystemInfo(0).GetConfPath().Str();
    std::error_code ec;
    std::filesystem::remove_all(conf_, ec);
    std::filesystem::remove_all(std::filesystem::path(UtilSystemInfo(0).GetDataPath().Str()) / "conf", ec);
    std::filesystem::create_directories(conf_);
    for (int32_t slot = 0; slot < kComBrevObjectSlotCount; ++slot) {
      prototypes_.push_back(std::make_unique<UtilFactoryEntry<TestObject>>(false, 0, slot, 0));
    }
    managerEntry_ = std::make_unique<UtilFactoryEntry<ComBrevServiceObjectManager>>(false, 0, 0, 0);
    // The model queries wait a second after the units of the encoder name.
    Clock::SetScale(10);
  }
  ~Kd109ManagerTest() override {
    if (managerEntry_) Manager().Stop();
    managerEntry_.reset();
    prototypes_.clear();
    Clock::Reset();
  }

  ComBrevServiceObjectManager& Manager() {
    return *static_cast<ComBrevServiceObjectManager*>(UtilObjectFactory<TuvoServiceObjectManager>::Instance()->Get(0));
  }
  void WriteCommon(const std::string& serviceListPortOf117 = "") {
    std::string body = "\t<unit><groupNum type=\"long\" value=\"0\"/></unit>\r\n";
    WriteConfig(conf_ / "tuvo_config.xml", Doc(body));
    if (!serviceListPortOf117.empty()) {
      WriteConfig(conf_ / "tuvo.discovery_config.xml",
                  Doc("\t<serviceList type=\"list\"><_service><name value=\"tuvo.com.kd-117\"/><group type=\"long\" "
                      "value=\"0\"/><ip value=\"127.0.0.1\"/><port type=\"long\" value=\"" +
                      serviceListPortOf117 + "\"/></_service></serviceList>\r\n"));
    }
  }
  void WriteName(const std::string& name, const std::string& body) {
    WriteConfig(conf_ / (name + "_config.xml"), Doc(body));
  }
  bool Logged(int32_t level, const std::string& text) {
    for (const CapturedRecord& r : log_.File().Records()) {
      if (r.level == level && r.secondText.find(text) != std::string::npos) return true;
    }
    return false;
  }
  std::vector<std::string> TableKeys() { return Manager().GetObjectKeys(); }

  struct Setup {
    Setup() { EnsureKd109Setup(); }
  } setup_;  // before the captured log, which stands in for the setup's writers
  CapturedLog log_;
  std::filesystem::path conf_;
  std::vector<std::unique_ptr<UtilFactoryEntry<TestObject>>> prototypes_;
  std::unique_ptr<UtilFactoryEntry<ComBrevServiceObjectManager>> managerEntry_;
};

}  // namespace tuvo::test
