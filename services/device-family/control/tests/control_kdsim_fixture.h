#pragma once
// The control objects on a real device window whose units are the units of
// a kdsim started for the test: the device sessions hand their answers to
// the objects, and kdsim's traffic log shows what reached the device.
#include <memory>
#include <string>
#include <vector>

#include "framework/testing/wait_until.h"
#include "platform/sync/annotated_mutex.h"
#include "services/device-family/control/tests/control_test_support.h"
#include "services/device-family/core/com_brev_device_window.h"
#include "services/device-family/core/com_brev_object_env.h"
#include "services/device-family/device/com_brev_client_wnd_win.h"
#include "services/device-family/device/device_config.h"

namespace tuvo::test {

// Routes the device sessions' messages to the objects that serve a node.
class ObjectContext : public DeviceServiceContext {
 public:
  void Serve(const std::string& node, const std::string& interface, TuvoServiceObject* object) {
    MutexLock lock(mutex_);
    objects_[node + "|" + interface] = object;
  }
  std::shared_ptr<DeviceMessageReceiver> GetServiceObject(const std::string& node,
                                                          const std::string& interface) override {
    MutexLock lock(mutex_);
    auto it = objects_.find(node + "|" + interface);
    if (it == objects_.end()) return nullptr;
    return std::make_shared<Forward>(it->second);
  }
  std::string GetSerialCameraType(const std::string& /*service*/, int32_t unitId, int32_t port) override {
    return ReadSerialCameraType(config, unitId, port);
  }
  SerialCameraPositions GetStoredPositions(const std::string& node) override {
    return ReadStoredPositions(registry, node);
  }
  UtilValues config;    // set before the sessions start
  UtilValues registry;  // set before the sessions start

 private:
  class Forward : public DeviceMessageReceiver {
   public:
    explicit Forward(TuvoServiceObject* object) : object_(object) {}
    int32_t Message(TuvoMessage& message, int32_t argument) override { return object_->Message(message, argument); }

   private:
    TuvoServiceObject* object_;
  };
  Mutex mutex_;
  std::map<std::string, TuvoServiceObject*> objects_ TUVO_GUARDED_BY(mutex_);
};

// A session that can be waited on.
class WaitingSession : public RecordingSession {
 public:
  bool Send(TuvoMessage& message) override {
    RecordingSession::Send(message);
    MutexLock lock(mutex_);
    ++count_;
    cv_.notify_all();
    return true;
  }
  // The next pushed message's "COMMAND name" line; "<nothing>" on a hang.
  std::string Next() {
    UniqueMutexLock lock(mutex_);
    const std::size_t want = ++seen_;
    if (!cv_.wait_for(lock.Native(), std::chrono::milliseconds(kHangMs),
                      [&]() TUVO_REQUIRES(mutex_) { return count_ >= want; }))
      return "<nothing>";
    lock.unlock();
    const auto messages = Messages();
    TuvoMessage m = messages[want - 1];
    return Field(m, "/command") + " " + Field(m, "/param/name");
  }
  TuvoMessage Last() { return Messages().back(); }

 private:
  Mutex mutex_;
  std::condition_variable cv_;
  std::size_t count_ TUVO_GUARDED_BY(mutex_) = 0;
  std::size_t seen_ TUVO_GUARDED_BY(mutex_) = 0;
};

class ControlKdsimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureDeviceSetup();
    ctx_.config = UtilValues(0, 0, kMakeShared);
    ctx_.registry = UtilValues(0, 0, kMakeShared);
  }

  // The objects' environment: the process's device window (or device_ in
  // front of it), the test's configuration and registry trees.
  ObjectEnv Env() {
    ObjectEnv env = DefaultObjectEnv();
    env.device = [this, window = env.device]() -> std::shared_ptr<ComBrevDevice> {
      return device_ ? device_ : window();
    };
    env.activeConfig = [this](const std::string&) { return ctx_.config; };
    env.cameraRegistry = [this] { return ctx_.registry; };
    return env;
  }
  void TearDown() override {
    // The device sessions end first: they deliver to the objects through
    // plain pointers here. The objects' threads then find no window.
    std::unique_ptr<ComBrevClientWndWin> window = ComBrevDeviceWindow::Remove();
    window.reset();
    wnd_ = nullptr;
    objects_.clear();
    if (sim_) sim_->Stop();
  }

  // kdsim with these units; unit N has id N in slot N.
  void StartUnits(const std::vector<std::string>& lines) {
    sim_ = std::make_unique<Kdsim>(lines);
    ASSERT_TRUE(sim_->Ready()) << "kdsim did not start";
    auto window = std::make_unique<ComBrevClientWndWin>(&ctx_);
    wnd_ = window.get();
    for (int id = 0; id < static_cast<int>(lines.size()); ++id) {
      const auto& u = sim_->Unit(id);
      wnd_->SetUnitInfo(id, id, "127.0.0.1", u.http, u.alarm, u.jpeg, u.http, u.audioin, u.com1, u.com2, u.user,
                        u.pass);
    }
    // The objects reach it as they do in the service: through the process's window.
    ASSERT_EQ(ComBrevDeviceWindow::Install(std::move(window)), nullptr);
  }

  // Starts an object made by `make` on a node of the configuration entry at
  // `entry`, served to the device sessions as `interface`.
  template <class Object>
  Object& Add(const std::string& service, const std::string& entry, const std::string& node,
              const std::string& interface) {
    auto object = Made<Object>(ctx_.config.GetId(entry.c_str()), Env());
    object->SetValue(BaseString("serviceName"), Text(service));
    object->SetValue(BaseString("node"), Text(node));
    EXPECT_TRUE(object->Start());
    ctx_.Serve(node, interface, object.get());
    Object& ref = *object;
    objects_.push_back(std::move(object));
    return ref;
  }

  template <class Pred>
  static bool WaitUntil(Pred done) {
    return ::tuvo::test::WaitUntil(done);
  }

  // kdsim's traffic lines that start with `prefix`, without it.
  std::vector<std::string> Traffic(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& l : sim_->Traffic())
      if (l.rfind(prefix, 0) == 0) out.push_back(l.substr(prefix.size()));
    return out;
  }

  ObjectContext ctx_;
  std::shared_ptr<ComBrevDevice> device_;  // set before the objects are made: stands in front of the window
  std::unique_ptr<Kdsim> sim_;
  ComBrevClientWndWin* wnd_ = nullptr;  // installed as the process's window until TearDown
  std::vector<std::unique_ptr<TuvoServiceObject>> objects_;
};

}  // namespace tuvo::test
