#pragma once
// Shared test helpers: the core factories for the whole test program, and a
// log writer that keeps the lines it is given.
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "framework/base/log/base_log.h"
#include "framework/base/object/util_factory_setup_core.h"
#include "platform/sync/annotated_mutex.h"

namespace tuvo::test {

// Every test program keeps its folders and settings store below a fresh
// temporary TUVO_ROOT, set before anything reads it.
// It is removed when the test program ends.
inline const std::filesystem::path& TestRoot() {
  struct Root {
    Root() {
      std::string pattern = (std::filesystem::temp_directory_path() / "tuvo-test-XXXXXX").string();
      if (::mkdtemp(pattern.data()) != nullptr) {
        path = pattern;
        ::setenv("TUVO_ROOT", pattern.c_str(), 1);
      }
    }
    ~Root() {
      std::error_code ec;
      if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path;
  };
  static const Root root;
  return root.path;
}

// The core setup lives for the rest of the test program.
inline void EnsureCoreSetup() {
  TestRoot();
  static UtilFactorySetupCore setup;
}

struct CapturedRecord {
  int32_t level;
  int32_t first;
  int32_t second;
  std::string firstText;
  std::string secondText;
};

class CaptureWriter : public BaseLogWriter {
 public:
  explicit CaptureWriter(int32_t = 0) {}
  // A thread of the process (a shared session thread) may have written a
  // moment ago: its last record is complete before the records go.
  ~CaptureWriter() override { MutexLock lock(mutex_); }
  BaseLogWriter* NewInstance(int32_t) override { return new CaptureWriter(0); }
  bool Write(int32_t level, int32_t first, int32_t second, const char* firstText,
             const char* secondText) override {
    MutexLock lock(mutex_);
    records_.push_back({level, first, second, firstText ? firstText : "", secondText ? secondText : ""});
    return true;
  }
  bool Init(const char*) override { return true; }
  std::vector<CapturedRecord> Records() {
    MutexLock lock(mutex_);
    return records_;
  }

 private:
  Mutex mutex_;
  std::vector<CapturedRecord> records_;
};

// Stands in for the process's log writers while it lives: loggers write
// their file records (slot 1) and event records (slot 2) to captures.
class CapturedLog {
 public:
  CapturedLog() : writers_(4) {
    writers_.Register(std::make_unique<CaptureWriter>(), false, 0, kWriterFile, 0);
    writers_.Register(std::make_unique<CaptureWriter>(), false, 0, kWriterEvent, 0);
  }
  CaptureWriter& File() { return static_cast<CaptureWriter&>(*writers_.Get(kWriterFile)); }
  CaptureWriter& Events() { return static_cast<CaptureWriter&>(*writers_.Get(kWriterEvent)); }

 private:
  UtilObjectFactory<BaseLogWriter> writers_;
};

}  // namespace tuvo::test
