// The service spine: a root with its registrations, a manager on the sample
// template with its one service object or with objects of its own, what
// fails a start, and what a trace of the configuration shows.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include "framework/service/app/service_registrations.h"
#include "framework/testing/service_app_fixture.h"
#include "framework/service/app/tuvo_service_object_manager_sample.h"
#include "framework/service/app/tuvo_service_root.h"
#include "framework/base/object/program_identity.h"
#include "platform/registry/registry.h"

namespace tuvo::test {
namespace {

constexpr const char* kService = "tuvo.sample";

// Counts what the manager does to the objects made from it.
class CountingObject final : public TuvoServiceObject {
 public:
  static inline std::atomic<int32_t> made{0};
  static inline std::atomic<int32_t> started{0};
  static inline std::atomic<int32_t> stopped{0};
  static void ResetCounts() { made = started = stopped = 0; }

  explicit CountingObject(int32_t argument = 0) : TuvoServiceObject(ImplementationRole{}), argument_(argument) {}
  TuvoServiceObject* NewInstance(int32_t argument) override {
    ++made;
    return new CountingObject(argument);
  }
  TuvoServiceObject* Clone() override { return new CountingObject(argument_); }
  bool Start() override {
    ++started;
    return true;
  }
  bool Stop() override {
    ++stopped;
    return true;
  }
  int32_t Argument() const { return argument_; }

 private:
  int32_t argument_;
};

// The template as it stands: one service object.
class PlainManager final : public TuvoServiceObjectManagerSample {
 public:
  explicit PlainManager(int32_t /*argument*/ = 0) : TuvoServiceObjectManagerSample("PlainServiceObjectManager") {}
  ~PlainManager() override { EndManager(); }
  TuvoServiceObjectManager* NewInstance(int32_t argument) override { return new PlainManager(argument); }
};

// A service that makes its own objects and ends them again.
class OwnObjectsManager final : public TuvoServiceObjectManagerSample {
 public:
  static inline std::atomic<int32_t> starts{0};
  static inline std::atomic<int32_t> stops{0};
  static inline std::atomic<bool> refuse{false};

  explicit OwnObjectsManager(int32_t /*argument*/ = 0)
      : TuvoServiceObjectManagerSample("OwnObjectsServiceObjectManager") {}
  ~OwnObjectsManager() override { EndManager(); }
  TuvoServiceObjectManager* NewInstance(int32_t argument) override { return new OwnObjectsManager(argument); }

 protected:
  bool StartObjects(const UtilValues& active) override {
    ++starts;
    EXPECT_EQ(active.GetLong(PathText("/answer")), 42);
    if (refuse) Log().Fatal(0, BaseString(ClassName().c_str()), BaseString("objects refused"));
    return !refuse;
  }
  void StopObjects() override { ++stops; }
};

// A service with nothing to serve at start: its server opens on request.
class LateServerManager final : public TuvoServiceObjectManagerSample {
 public:
  explicit LateServerManager(int32_t /*argument*/ = 0)
      : TuvoServiceObjectManagerSample("LateServerServiceObjectManager") {}
  ~LateServerManager() override { EndManager(); }
  TuvoServiceObjectManager* NewInstance(int32_t argument) override { return new LateServerManager(argument); }
  bool Open() { return OpenServer(); }

 protected:
  bool OpensServerAtStart() const override { return false; }
};

template <class Manager>
class SampleRoot final : public TuvoServiceRoot {
 public:
  SampleRoot()
      : TuvoServiceRoot(kService, "SampleService", [](ServiceRegistrations& r) {
          r.AddPrototype<CountingObject>(0);
          r.SetManager<Manager>();
        }) {}
  ~SampleRoot() override { end(); }
};

TuvoServiceObjectManagerSample& Manager() {
  return *static_cast<TuvoServiceObjectManagerSample*>(UtilObjectFactory<TuvoServiceObjectManager>::Instance()->Get(0));
}

bool Listening(int32_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

class ServiceSpineTest : public ServiceAppTest {
 protected:
  ServiceSpineTest() {
    CountingObject::ResetCounts();
    OwnObjectsManager::starts = OwnObjectsManager::stops = 0;
    OwnObjectsManager::refuse = false;
  }
};

TEST_F(ServiceSpineTest, RootRegistersItsPartsAndTakesThemOutAgain) {
  WriteCommon(kService, FreeLoopbackPort());
  WriteServiceConfig(kService, "");
  auto* managers = UtilObjectFactory<TuvoServiceObjectManager>::Instance();
  auto* objects = UtilObjectFactory<TuvoServiceObject>::Instance();
  {
    SampleRoot<PlainManager> root;
    EXPECT_EQ(root.GetManagerSlot(), 0);
    ASSERT_NE(managers->Get(0), nullptr);
    ASSERT_NE(objects->Get(0), nullptr);
    ASSERT_TRUE(root.Start(0));
    const int32_t port = Manager().GetPort();
    EXPECT_TRUE(Listening(port));
    EXPECT_TRUE(root.Pause());
    EXPECT_TRUE(root.Continue());
    EXPECT_TRUE(root.Stop());
    EXPECT_FALSE(Listening(port));
  }  // the destructor's second Stop changes nothing
  EXPECT_EQ(managers->Get(0), nullptr);
  EXPECT_EQ(objects->Get(0), nullptr);
  // The one service object ended with its manager.
  EXPECT_EQ(CountingObject::stopped, 1);
}

TEST_F(ServiceSpineTest, OneServiceObjectAnswersEveryNodeAndStartsOnce) {
  WriteCommon();
  WriteServiceConfig(kService, "");
  SampleRoot<PlainManager> root;
  EXPECT_TRUE(Manager().Stop());  // before any start: nothing to touch
  const int32_t port = FreeLoopbackPort();
  ASSERT_TRUE(Manager().Start(kService, port));
  ASSERT_TRUE(Manager().Start(kService, port));  // already started: loads nothing
  EXPECT_EQ(CountingObject::made, 1);
  EXPECT_EQ(CountingObject::started, 1);
  int32_t serviceStarts = 0;
  for (const CapturedRecord& r : log_.File().Records()) serviceStarts += r.secondText.find("Service Start") == 0;
  EXPECT_EQ(serviceStarts, 1);

  TuvoServiceObject byNumber = Manager().GetServiceObject(7);
  TuvoServiceObject byNode = Manager().GetServiceObject(BaseString("tuvo.sample[0]/x"), BaseString("control.x"),
                                                        nullptr);
  ASSERT_TRUE(byNumber.HasImplementation());
  EXPECT_EQ(byNumber.GetImplementation(), byNode.GetImplementation());
  EXPECT_EQ(static_cast<CountingObject*>(byNode.GetImplementation())->Argument(), 1);  // a working object
  EXPECT_EQ(Manager().GetServiceName(), kService);
  EXPECT_TRUE(Manager().Stop());
  EXPECT_TRUE(Manager().Stop());
  EXPECT_TRUE(Logged(kLogInfo, "Service Stop"));
  // Stop leaves the one object running; a new start starts it again.
  EXPECT_EQ(CountingObject::stopped, 0);
  ASSERT_TRUE(Manager().Start(kService, port));
  EXPECT_EQ(CountingObject::made, 1);
  EXPECT_EQ(CountingObject::started, 2);
}

// The port is checked at start; the socket opens only when the service asks,
// and a stop before that has no socket to close.
TEST_F(ServiceSpineTest, ALateServerOpensOnlyWhenAsked) {
  WriteCommon();
  WriteServiceConfig(kService, "");
  SampleRoot<LateServerManager> root;
  auto& manager = static_cast<LateServerManager&>(Manager());
  EXPECT_FALSE(manager.Open()) << "not started";
  EXPECT_FALSE(manager.Start(kService, 1023));
  EXPECT_TRUE(Logged(kLogFatal, "settingPort error"));
  const int32_t port = FreeLoopbackPort();
  ASSERT_TRUE(manager.Start(kService, port));
  EXPECT_FALSE(Listening(port));
  EXPECT_FALSE(Logged(kLogInfo, "Service Start"));
  EXPECT_TRUE(manager.Stop());
  EXPECT_TRUE(Logged(kLogInfo, "Service Stop"));
  ASSERT_TRUE(manager.Start(kService, port));
  ASSERT_TRUE(manager.Open());
  EXPECT_TRUE(manager.Open()) << "already open";
  EXPECT_TRUE(Listening(port));
  EXPECT_EQ(manager.GetPort(), port);
  EXPECT_TRUE(Logged(kLogInfo, "Service Start"));
  EXPECT_TRUE(manager.Stop());
  EXPECT_FALSE(Listening(port));
}

TEST_F(ServiceSpineTest, WhatFailsAStartAndLeavesNothingRunning) {
  // A port taken by someone else.
  const int busy = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(busy, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(busy, 1), 0);
  ::getsockname(busy, reinterpret_cast<sockaddr*>(&address), &length);
  const int32_t busyPort = ntohs(address.sin_port);

  struct Case {
    const char* what;
    bool config;            // the service's _config file exists
    const char* listed;     // the service the service list names ("": no list)
    int32_t listedPort;
    int32_t argumentPort;   // the port Start is given
    bool refuseObjects;
    const char* fatal;      // the FATAL text
    int32_t objectStarts;   // StartObjects calls
  };
  const Case cases[] = {
      {"configuration missing", false, "", 0, 0, false, "LoadConfig error", 0},
      {"port 1023 listed", true, kService, 1023, 0, false, "settingPort error\t1023", 1},
      {"no service-list entry", true, "tuvo.other", 5000, 0, false, "settingPort error\t-1", 1},
      {"no service list", true, "", 0, 0, false, "settingPort error", 1},
      {"port above 65535", true, "", 0, 65536, false, "settingPort error\t65536", 1},
      {"port in use", true, "", 0, busyPort, false, "server start error", 1},
      {"objects refused", true, "", 0, FreeLoopbackPort(), true, "objects refused", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(conf_);
    std::filesystem::create_directories(conf_);
    WriteCommon(c.listed, c.listedPort);
    if (c.config) WriteServiceConfig(kService, "\t<answer type=\"long\" value=\"42\"/>\r\n");
    OwnObjectsManager::starts = OwnObjectsManager::stops = 0;
    OwnObjectsManager::refuse = c.refuseObjects;
    SampleRoot<OwnObjectsManager> root;
    EXPECT_FALSE(root.Start(c.argumentPort));
    EXPECT_TRUE(Logged(kLogFatal, c.fatal));
    EXPECT_FALSE(Manager().IsStarted());
    EXPECT_EQ(Manager().GetPort(), 0);
    EXPECT_EQ(OwnObjectsManager::starts, c.objectStarts);
    // Whatever the service made was ended again.
    EXPECT_EQ(OwnObjectsManager::stops, 1);
  }
  ::close(busy);

  // Port 1024 is the lowest accepted: the start gets as far as the socket
  // (bound when the test may, refused as in use otherwise).
  std::filesystem::remove_all(conf_);
  std::filesystem::create_directories(conf_);
  OwnObjectsManager::refuse = false;
  WriteCommon(kService, 1024);
  WriteServiceConfig(kService, "\t<answer type=\"long\" value=\"42\"/>\r\n");
  SampleRoot<OwnObjectsManager> root;
  const bool started = root.Start(0);
  EXPECT_FALSE(Logged(kLogFatal, "settingPort error\t1024"));
  EXPECT_EQ(started, !Logged(kLogFatal, "server start error\t1024"));
}

TEST_F(ServiceSpineTest, OwnObjectsEndWithTheStopAndTheManager) {
  WriteCommon();
  WriteServiceConfig(kService, "\t<answer type=\"long\" value=\"42\"/>\r\n");
  {
    SampleRoot<OwnObjectsManager> root;
    ASSERT_TRUE(root.Start(FreeLoopbackPort()));
    EXPECT_EQ(OwnObjectsManager::starts, 1);
    EXPECT_EQ(CountingObject::made, 0);  // no one service object for such a service
    EXPECT_TRUE(root.Stop());
    EXPECT_EQ(OwnObjectsManager::stops, 1);
    ASSERT_TRUE(root.Start(FreeLoopbackPort()));
  }  // destroyed while started
  EXPECT_EQ(OwnObjectsManager::stops, 2);
}

TEST_F(ServiceSpineTest, TraceOfTheConfigurationNeverShowsAPassword) {
  ASSERT_TRUE(platform::SetDword(ProgramLogKey(), "PlainServiceObjectManager", kLogTrace).ok());
  WriteCommon();
  WriteServiceConfig(kService,
                     "\t<device><user value=\"operator\"/><password value=\"s3cret-in-config\"/></device>\r\n");
  WriteConfig(UtilSystemInfo(0).GetDataPath().Str() + "/conf/" + kService + "_setting.xml",
              Doc("\t<device><password value=\"s3cret-in-setting\"/></device>\r\n"));
  {
    SampleRoot<PlainManager> root;
    ASSERT_TRUE(root.Start(FreeLoopbackPort()));
  }
  platform::DeleteValue(ProgramLogKey(), "PlainServiceObjectManager");
  EXPECT_FALSE(AnyRecordHas("s3cret"));
}

}  // namespace
}  // namespace tuvo::test
