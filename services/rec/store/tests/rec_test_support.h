#pragma once
// Helpers of the store's tests: a feeder standing in for a recorder, a
// recorder whose step runs a test's hook, frames in wire form, the store's
// time set through the clock seam, and the store driven tick by tick
// without its threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "framework/testing/framework_fixture.h"
#include "platform/sync/annotated_mutex.h"
#include "services/rec/store/file_creator.h"
#include "services/rec-format/ssa_time.h"
#include "services/rec/store/multi_stream_buffer.h"
#include "services/rec-format/rec_clock.h"

namespace tuvo::rec::test {

inline int64_t Lst(const char* text) {
  int64_t ms = 0;
  EXPECT_TRUE(ParseTimeText(text, ms)) << text;
  return ms;
}

// Sets the store's present (local standard time) by moving the wall clock.
inline void SetRecNow(int64_t lst) {
  Clock::SetWallMs(Clock::WallMs() + (lst - RecNow()));
}

// A frame as the stream session keeps it: header line, data line, payload.
inline std::string WireFrame(const std::string& node, int64_t time, const std::string& payload) {
  return "SSP/1.0 0 DATA stream.video.jpeg " + node + " /param/time=" + TimeText(time) +
         "\n/data/length=" + std::to_string(payload.size()) + "\n" + payload;
}

inline BaseMemoryBlock Block(const std::string& bytes) {
  BaseMemoryBlock block(static_cast<int32_t>(bytes.size()), kMakeShared);
  std::copy(bytes.begin(), bytes.end(), block.GetBuffer());
  block.SetData(nullptr, static_cast<int32_t>(bytes.size()));
  return block;
}

// In one read: byte by byte through an iterator, a recording of 30 MB took
// minutes in the unoptimised, sanitized test code.
inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  std::string bytes(ec ? 0 : static_cast<size_t>(size), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return bytes;
}

// Every .ssa below `dir`, sorted.
inline std::vector<std::string> SsaFiles(const std::string& dir) {
  std::vector<std::string> files;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // The writer's own folders (pending spans) are no recordings.
    if (it->is_directory() && it->path().filename().string().starts_with(".")) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->path().extension() == ".ssa") files.push_back(it->path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Stands in for a recorder: holds frames until its fixed date (now minus its
// lag) has passed them, then inserts them in its periodic step, as a
// recorder hands over its local buffer.
class TestFeeder : public RecStreamObject {
 public:
  TestFeeder(std::string node, std::shared_ptr<MultiStreamBuffer> buffer, int64_t lagMs = 300)
      : node_(std::move(node)), buffer_(std::move(buffer)), lagMs_(lagMs), fixed_(RecNow()) {}

  void Add(int64_t time, const std::string& bytes) {
    MutexLock lock(mutex_);
    pending_.emplace(time, bytes);
  }
  bool ThreadCall(int32_t) override {
    MutexLock lock(mutex_);
    fixed_ = RecNow() - lagMs_;
    while (!pending_.empty() && pending_.begin()->first <= fixed_) {
      auto buffer = buffer_.lock();
      if (!buffer) break;
      results_.push_back(buffer->Insert(node_, pending_.begin()->first, Block(pending_.begin()->second)));
      pending_.erase(pending_.begin());
    }
    return true;
  }
  bool GetValue(const std::string& name, std::string& value) override {
    MutexLock lock(mutex_);
    if (name == "targetNodeName")
      value = node_;
    else if (name == "recordFixedDate")
      value = TimeText(fixed_);
    else
      return false;
    return true;
  }
  std::vector<int32_t> Results() {
    MutexLock lock(mutex_);
    return results_;
  }
  const std::string& Node() const { return node_; }

 private:
  const std::string node_;
  std::weak_ptr<MultiStreamBuffer> buffer_;  // the buffer holds its recorders, not the other way round
  const int64_t lagMs_;
  Mutex mutex_;
  int64_t fixed_ TUVO_GUARDED_BY(mutex_);
  std::multimap<int64_t, std::string> pending_ TUVO_GUARDED_BY(mutex_);
  std::vector<int32_t> results_ TUVO_GUARDED_BY(mutex_);
};

// A recorder of one camera whose periodic step only runs `step` (a test's
// hook into the buffer's own step).
class StepRecorder : public RecStreamObject {
 public:
  explicit StepRecorder(std::function<void()> step) : step_(std::move(step)) {}
  bool ThreadCall(int32_t) override {
    step_();
    return true;
  }
  bool GetValue(const std::string& name, std::string& value) override {
    if (name != "targetNodeName") return false;
    value = "tuvo.com.kd-109[0]/unit[1]/ch[1]";
    return true;
  }

 private:
  std::function<void()> step_;
};

// The store without its threads: every Tick moves manual time by 100 ms and
// runs the buffer's step and the writer's tick, in that order.
class DrivenStore {
 public:
  explicit DrivenStore(const std::string& recDir, FileCreatorWin::Seams seams = {})
      : buffer(std::make_shared<MultiStreamBufferImp>(false)),
        inUse(std::make_shared<RecFilesInUse>()),
        writer(buffer, inUse, WithoutThread(std::move(seams))) {
    writer.SetRecDir(recDir);
  }
  std::shared_ptr<TestFeeder> AddFeeder(const std::string& node, int64_t lagMs = 300) {
    auto feeder = std::make_shared<TestFeeder>(node, buffer, lagMs);
    buffer->AddStream(feeder);
    writer.AddStream(feeder);
    return feeder;
  }
  void Tick() {
    Clock::Advance(100);
    buffer->ThreadCall(0);
    writer.ThreadCall(0);
  }
  void Run(int64_t ms) {
    for (int64_t t = 0; t < ms; t += 100) Tick();
  }
  int32_t State() {
    int32_t state = -1;
    writer.GetState(state);
    return state;
  }
  int32_t Status() {
    int32_t status = -1;
    writer.GetDiskStatus(status);
    return status;
  }

  std::shared_ptr<MultiStreamBufferImp> buffer;
  std::shared_ptr<RecFilesInUse> inUse;
  FileCreatorWin writer;

 private:
  static FileCreatorWin::Seams WithoutThread(FileCreatorWin::Seams seams) {
    seams.ownThread = false;
    if (!seams.freeBytes)
      seams.freeBytes = [](const std::string&) { return std::optional<uint64_t>(uint64_t{1} << 40); };
    return seams;
  }
};

// A fresh folder below the test program's root, removed with it.
inline std::string FreshFolder(const std::string& name) {
  const std::filesystem::path dir = tuvo::test::TestRoot() / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

}  // namespace tuvo::rec::test
