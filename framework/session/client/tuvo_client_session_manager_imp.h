#pragma once
// The one client session manager of a process (slot 0 of its factory): the
// service list for name lookup, loaded from the first of the discovery
// cache, the discovery configuration and the common configuration; twelve
// shared worker threads for the transports' receive and send steps; the
// process priority class and the threads' priorities from settings.
#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "framework/base/log/base_log.h"
#include "framework/base/log/repeated_failure.h"
#include "framework/base/lock/base_mutex_lock.h"
#include "framework/base/thread/owned_worker_thread.h"
#include "framework/session/client/tuvo_client_session_manager.h"
#include "framework/values/tree/util_values.h"
#include "platform/files/file_stamp.h"

namespace tuvo {

class TuvoClientSessionManagerImp : public TuvoClientSessionManager {
 public:
  explicit TuvoClientSessionManagerImp(int32_t argument = 0);
  ~TuvoClientSessionManagerImp() override;
  TuvoClientSessionManagerImp(const TuvoClientSessionManagerImp&) = delete;
  TuvoClientSessionManagerImp& operator=(const TuvoClientSessionManagerImp&) = delete;

  // Reloads the service list.
  bool ThreadCall(int32_t kind) override;
  bool Exit() override { return false; }
  BaseString getIpAndPort(const BaseString& name, int32_t group, const BaseString& node,
                          int32_t& port) override;  // NOLINT(readability-identifier-naming)
  bool AddThreadTarget(int32_t code, UtilObject* target, int32_t thread) override;
  bool DeleteThreadTarget(UtilObject* target, int32_t thread) override;
  int32_t GetThreadNum(int32_t kind) override;

  // false when no service list file exists or the one found cannot be read.
  bool loadConfig();  // NOLINT(readability-identifier-naming)
  // Rotation width of the receive and send kinds: 4 with four or more
  // processors, 2 with two or three, 1 with one.
  static int32_t RotationWidth(int32_t processors);
  // For tests: the processor count GetThreadNum works with.
  void SetProcessorCount(int32_t processors);

 private:
  void ApplyPriorities();

  BaseLog log_{0, 0, kMakeOwning};
  BaseMutexHolder lock_;                         // tags: getIpAndPort 6, GetThreadNum 7, loadConfig 8
  UtilValues serviceList_ TUVO_GUARDED_BY(lock_){0, kValuesTree, kMakeOwning};
  // The file the list was last read from whole, and its version then.
  std::string loadedFrom_ TUVO_GUARDED_BY(lock_);
  platform::FileStamp loadedStamp_ TUVO_GUARDED_BY(lock_);
  std::array<BaseThread, 12> shareThreads_;      // made in the constructor, ended in the destructor
  OwnedWorkerThread thread_{this, "TuvoClientSessionManager.m_thread"};
  int32_t processors_ TUVO_GUARDED_BY(lock_) = 0;  // 0 until the first GetThreadNum
  int32_t receiveTurn_ TUVO_GUARDED_BY(lock_) = 0;
  int32_t sendTurn_ TUVO_GUARDED_BY(lock_) = 0;
  // Names the service list lacks, each logged once per burst of lookups.
  std::map<std::string, RepeatedFailure> missingNames_ TUVO_GUARDED_BY(lock_);
};

}  // namespace tuvo
