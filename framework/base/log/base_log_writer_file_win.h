#pragma once
// The daily log file writer (log-writer slot 1): one tab-separated line per
// record in "<prefix>YYYYMMDD.log", the prefix being the log folder, the
// program's base name and "-". The file is kept open and reopened under the
// new name by the first record after local midnight; the date is taken from
// the clock seam's wall time, so tests move it across midnight at will.
#include <string>

#include "framework/base/log/base_log.h"
#include "framework/base/lock/base_mutex_lock.h"

namespace tuvo {

class BaseLogWriterFileWin final : public BaseLogWriter {
 public:
  static constexpr int32_t kWaitMs = 2000;

  explicit BaseLogWriterFileWin(int32_t argument = 0);
  ~BaseLogWriterFileWin() override;
  BaseLogWriterFileWin(const BaseLogWriterFileWin&) = delete;
  BaseLogWriterFileWin& operator=(const BaseLogWriterFileWin&) = delete;

  bool Lock(int32_t tag) override;
  bool Unlock(int32_t tag) override;
  BaseLogWriter* NewInstance(const char* /*text*/) override { return new BaseLogWriterFileWin(); }
  BaseLogWriter* NewInstance(int32_t /*argument*/) override { return new BaseLogWriterFileWin(); }
  // Appends one line; false when the lock times out, no prefix is set yet,
  // or the file cannot be opened or written (the next record tries again).
  bool Write(int32_t level, int32_t first, int32_t second, const char* firstText,
             const char* secondText) override;
  // Sets the path prefix once; later calls change nothing. A null text
  // before the first prefix gives false.
  bool Init(const char* prefix) override;
  BaseLogWriterFileWin* GetSelf() { return this; }

  // The name ("YYYYMMDD.log") of the file open now; empty when none.
  std::string GetOpenFileName();

 private:
  bool OpenFor(const std::string& fileName);
  void CloseFile();

  BaseMutexHolder lock_{kWaitMs};
  bool configured_ = false;
  int fd_ = -1;
  std::string prefix_;
  std::string openName_;
};

}  // namespace tuvo
