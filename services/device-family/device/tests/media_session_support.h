#pragma once
// Helpers of the picture and alarm session tests: a service context that
// keeps every message with its payload, the frames kdsim streams (read
// from its media folder), and a program run whose output is kept.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sync/annotated_mutex.h"
#include "services/device-family/device/device_service_context.h"
#include "services/device-family/device/tests/device_test_support.h"

namespace tuvo::test {

// The service the sessions under test belong to.
inline constexpr char kKd109Service[] = "tuvo.com.kd-109";

// One message a service object was handed.
struct Delivered {
  std::string node;
  std::string interface;
  int32_t type = 0;
  std::map<std::string, std::string> values;  // "path" -> value as text
  std::vector<uint8_t> payload;
  bool Has(const std::string& path) const { return values.count(path) != 0; }
  std::string Get(const std::string& path) const {
    auto it = values.find(path);
    return it == values.end() ? std::string("<none>") : it->second;
  }
};

class MediaContext : public DeviceServiceContext {
 public:
  // Objects exist for every node and interface while `served` says so.
  std::function<bool(const std::string&, const std::string&)> served = [](const std::string&, const std::string&) {
    return true;
  };
  std::map<std::string, std::string> cameraNames;  // "unit:channel" -> name
  std::map<int32_t, std::string> unitNames;

  // What GetObjectsGeneration answers (0: changes not known).
  std::atomic<uint64_t> generation{0};
  uint64_t GetObjectsGeneration() override { return generation.load(); }

  std::shared_ptr<DeviceMessageReceiver> GetServiceObject(const std::string& node,
                                                          const std::string& interface) override {
    std::function<bool(const std::string&, const std::string&)> isServed;
    {
      MutexLock lock(mutex_);
      isServed = served;
      ++lookups_[interface];
    }
    if (!isServed(node, interface)) return nullptr;
    return std::make_shared<Receiver>(*this, node, interface);
  }
  void Serve(std::function<bool(const std::string&, const std::string&)> rule) {
    MutexLock lock(mutex_);
    served = std::move(rule);
  }
  DeviceErrorTexts GetErrorTexts(const std::string&) override { return {"Disconnected", "Not found", "Not encoded"}; }
  std::string GetCameraName(const std::string&, int32_t unitId, int32_t channel) override {
    auto it = cameraNames.find(std::to_string(unitId) + ":" + std::to_string(channel));
    return it == cameraNames.end() ? std::string() : it->second;
  }
  std::string GetUnitName(const std::string&, int32_t unitId) override {
    auto it = unitNames.find(unitId);
    return it == unitNames.end() ? std::string() : it->second;
  }

  // The messages of one interface so far.
  std::vector<Delivered> Of(const std::string& interface) {
    MutexLock lock(mutex_);
    std::vector<Delivered> out;
    for (const auto& d : received_)
      if (d.interface == interface) out.push_back(d);
    return out;
  }
  // Waits (only against hangs) until `done` holds for the messages so far.
  bool WaitUntil(const std::function<bool(const std::vector<Delivered>&)>& done) {
    UniqueMutexLock lock(mutex_);
    return cv_.wait_for(lock.Native(), std::chrono::milliseconds(kHangMs),
                        [&]() TUVO_REQUIRES(mutex_) { return done(received_); });
  }
  // Waits until `count` messages of `interface` (and `command`) have come.
  bool WaitFor(const std::string& interface, std::size_t count, const std::string& command = "") {
    return WaitUntil([&](const std::vector<Delivered>& all) {
      std::size_t n = 0;
      for (const auto& d : all)
        n += d.interface == interface && (command.empty() || d.Get("/command") == command) ? 1 : 0;
      return n >= count;
    });
  }
  void Clear() {
    MutexLock lock(mutex_);
    received_.clear();
  }
  // Lookups of an interface's object so far.
  int Lookups(const std::string& interface) {
    MutexLock lock(mutex_);
    return lookups_[interface];
  }

 private:
  class Receiver : public DeviceMessageReceiver {
   public:
    Receiver(MediaContext& owner, std::string node, std::string interface)
        : owner_(owner), node_(std::move(node)), interface_(std::move(interface)) {}
    int32_t Message(TuvoMessage& message, int32_t) override {
      Delivered d{node_, interface_, message.GetType(), {}, {}};
      UtilValues values = message.GetValues();
      for (const char* path : {"/command", "/interface", "/param/name", "/param/time", "/param/camera",
                               "/param/position", "/param/alarm", "/param/rec", "/param/blank", "/param/error",
                               "/param/ch", "/data/length"}) {
        UtilTypedValue v = values.GetValue(path);
        if (!v.IsValid()) continue;
        d.values[path] = v.GetType() == 1   ? std::to_string(v.GetLong())
                         : v.GetType() == 3 ? (v.GetBool() ? "true" : "false")
                                            : v.GetString().Str();
      }
      BaseMemoryBlock data = message.GetData();
      if (data.GetData() != nullptr && data.GetDataSize() > 0) {
        d.payload.assign(data.GetData(), data.GetData() + data.GetDataSize());
      }
      MutexLock lock(owner_.mutex_);
      owner_.received_.push_back(std::move(d));
      owner_.cv_.notify_all();
      return 1;
    }

   private:
    MediaContext& owner_;
    std::string node_;
    std::string interface_;
  };
  Mutex mutex_;
  std::condition_variable cv_;
  std::vector<Delivered> received_ TUVO_GUARDED_BY(mutex_);
  std::map<std::string, int> lookups_ TUVO_GUARDED_BY(mutex_);
};

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The frames kdsim streams at a picture size, in the order it sends them
// (it loops over them): the files of its media folder.
inline std::vector<std::filesystem::path> KdsimFrameFiles(const std::string& size = "320x240") {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(KDSIM_MEDIA) / size, ec)) {
    if (e.path().extension() == ".jpg") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Runs a program (no shell) and gives its standard output; empty when it
// cannot run or fails.
inline std::string RunForOutput(const std::vector<std::string>& argv) {
  ChildProcess child(argv);
  std::string out;
  for (std::string line; !(line = child.ReadLine()).empty();) out += line + "\n";
  return out;
}

}  // namespace tuvo::test
