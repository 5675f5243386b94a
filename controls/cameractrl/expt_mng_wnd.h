#pragma once
// The camera control's export client: one control session on
// "control.export" of the AVI export service, the export order, the
// service's progress reports raised as EvExptProgress and EvExptRemaindTime
// (once each per report, the last one of 100 included), cancel.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "framework/base/lock/base_mutex_lock.h"
#include "framework/base/object/util_object.h"
#include "framework/session/client/tuvo_client_session_control.h"
#include "platform/sync/annotated_mutex.h"

namespace tuvo::controls {

struct ExportSink {
  std::function<void(int32_t progress)> progress;
  std::function<void(const std::string& text)> remaining;
  std::function<void(int32_t type, int32_t code)> error;
};

struct ExportOrder {
  std::string liveNode, audioNode1, audioNode2, audioNode3;
  std::string startTime, endTime;  // 17-digit local time texts
  std::string path, prefix;
};

class CMExptMngWnd : public UtilLockedObject {
 public:
  CMExptMngWnd();
  ~CMExptMngWnd() override;

  // Takes the control's outputs (-5003 when one is missing) and makes the
  // session again when an earlier Stop released it.
  int32_t SetControl(ExportSink sink);
  int32_t StartSession(const std::string& address, int32_t port, const std::string& node);
  int32_t StartExport(const ExportOrder& order);
  int32_t GetProgress();
  std::string GetRemaindTime();
  int32_t Cancel(bool erase);
  int32_t StopSession();
  int32_t Stop();

  int32_t Message(TuvoMessage& message, int32_t tag) override;

  // "%H:%M:%S" of a number of seconds.
  static std::string SpanText(int64_t seconds);
  // The 14 leading digits form a real date and time.
  static bool ValidTime(const std::string& text);
  // A local time text written again in local standard time (17 digits).
  static std::string ServiceTime(const std::string& localText);

 private:
  // The session to the export service, started on the target last set
  // when none runs; 0, or why not.
  int32_t EnsureSession();
  BaseMutexHolder lock_;
  // Changed on the container's thread only; read by Message under lock_.
  std::optional<TuvoClientSessionControl> session_;
  bool started_ TUVO_GUARDED_BY(lock_) = false;
  std::string address_, node_;
  int32_t port_ = 0;
  bool hasTarget_ = false;
  int32_t progress_ TUVO_GUARDED_BY(lock_) = 0;
  std::string remaining_ TUVO_GUARDED_BY(lock_) = "00:00:00";
  ExportSink sink_ TUVO_GUARDED_BY(lock_);
  // EvError when lock_ cannot be had; never held for long.
  Mutex errorLock_;
  std::function<void(int32_t type, int32_t code)> errorOut_ TUVO_GUARDED_BY(errorLock_);
};

}  // namespace tuvo::controls
