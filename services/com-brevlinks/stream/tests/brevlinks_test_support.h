#pragma once
// What the UDP camera tests share: kdsim with its sent pictures recorded, a
// client that keeps every picture and failure text delivered to it, and a
// wait that only catches hangs.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock/clock.h"
#include "framework/base/object/util_object.h"
#include "framework/session/server/request_values.h"
#include "framework/values/message/tuvo_message.h"
#include "framework/testing/network_fixture.h"
#include "services/device-family/device/tests/device_test_support.h"

namespace tuvo::test {

using Bytes = std::vector<uint8_t>;

// The bytes a message carries: its data block, then its data list.
inline Bytes PayloadOf(TuvoMessage& message) {
  Bytes out;
  auto append = [&](BaseMemoryBlock block) {
    if (block.GetData() != nullptr && block.GetDataSize() > 0) {
      out.insert(out.end(), block.GetData(), block.GetData() + block.GetDataSize());
    }
  };
  append(message.GetData());
  for (int32_t i = 0; i < message.GetDataCount(); ++i) append(message.GetDataAt(i));
  return out;
}

struct Delivery {
  int32_t type = 0;
  Bytes picture;
  int32_t length = -1;  // "/data/length"
  std::string error;    // "/param/error"
  std::string camera;   // "/param/camera"
  bool rec = false;     // "/param/rec"
};

inline Delivery Read(TuvoMessage& message) {
  Delivery d;
  UtilValues values = message.GetValues();
  d.type = message.GetType();
  d.picture = PayloadOf(message);
  d.length = LongValue(values, "/data/length").value_or(-1);
  d.error = TextValue(values, "/param/error").value_or("");
  d.camera = TextValue(values, "/param/camera").value_or("");
  d.rec = BoolValue(values, "/param/rec").value_or(false);
  return d;
}

// Keeps what the camera session delivers (as its client) or what a stream
// object sends (as a client session).
class Recorder : public UtilLockedObject {
 public:
  int32_t Message(TuvoMessage& message, int32_t /*number*/) override {
    Keep(message);
    return 1;
  }
  bool Send(TuvoMessage& message) override {
    Keep(message);
    return true;
  }
  std::vector<Delivery> All() {
    std::lock_guard lock(mutex_);
    return got_;
  }
  size_t Pictures() {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const Delivery& d : got_) n += d.error.empty() ? 1 : 0;
    return n;
  }
  // Waits until `done(all deliveries)` holds; false after the hang limit.
  template <class Pred>
  bool WaitFor(Pred done) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(kHangMs), [&] { return done(got_); });
  }
  bool WaitForPictures(size_t count) {
    return WaitFor([&](const std::vector<Delivery>& all) {
      size_t n = 0;
      for (const Delivery& d : all) n += d.error.empty() ? 1 : 0;
      return n >= count;
    });
  }
  bool HasError(const std::string& text) {
    std::lock_guard lock(mutex_);
    for (const Delivery& d : got_)
      if (d.error == text) return true;
    return false;
  }
  bool WaitForError(const std::string& text) {
    return WaitFor([&](const std::vector<Delivery>& all) {
      for (const Delivery& d : all)
        if (d.error == text) return true;
      return false;
    });
  }

 private:
  void Keep(TuvoMessage& message) {
    Delivery d = Read(message);
    {
      std::lock_guard lock(mutex_);
      got_.push_back(std::move(d));
    }
    cv_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Delivery> got_;
};

// The pictures kdsim's UDP cameras sent, as recorded in `dir`. kdsim writes
// a picture's file whole before it sends the picture, so a file once read is
// never read again: each look reads only the files added since the last one
// (reading thousands of pictures anew per look takes minutes under TSan).
class SentPictures {
 public:
  explicit SentPictures(std::filesystem::path dir) : dir_(std::move(dir)) {}

  // Whether `picture` is one of the pictures camera 0 or 1 sent so far.
  bool Has(const Bytes& picture) {
    if (sent_.count(picture) == 1) return true;
    ReadNewFiles();
    return sent_.count(picture) == 1;
  }

 private:
  void ReadNewFiles() {
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("udp_unit", 0) != 0 || entry.path().extension() != ".jpg" || !read_.insert(name).second) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      Bytes bytes(static_cast<size_t>(entry.file_size()));
      in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      sent_.insert(std::move(bytes));
    }
  }

  std::filesystem::path dir_;
  std::set<std::string> read_;  // the files read so far
  std::set<Bytes> sent_;
};

// The traffic lines of one UDP camera.
inline std::vector<std::string> UdpTraffic(Kdsim& sim, int unit) {
  std::vector<std::string> out;
  const std::string prefix = "udp " + std::to_string(unit) + " ";
  for (const auto& line : sim.Traffic())
    if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
  return out;
}

}  // namespace tuvo::test
