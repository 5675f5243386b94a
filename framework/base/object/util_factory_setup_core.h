#pragma once
// The core setup object: creates the framework base's factories and
// registers their implementations. It is built explicitly (never by static
// initialisation across files) and ends in reverse order: registrars first,
// then the factories, the mutex factory last because every other one holds
// mutexes from it. A registrar whose prototypes hold objects of another
// slot (loggers, trace contexts) is registered after that slot's, so it
// ends before it and its objects still find their factory.
#include <memory>
#include <vector>

#include "framework/base/log/base_log.h"
#include "framework/base/log/base_log_writer_debug_win.h"
#include "framework/base/log/base_log_writer_file_win.h"
#include "framework/base/memory/base_memory_block_win.h"
#include "framework/base/lock/base_mutex.h"
#include "framework/base/text/base_string.h"
#include "framework/base/thread/base_thread_share_win.h"
#include "framework/base/log/base_thread_trace.h"
#include "framework/base/thread/base_thread_win.h"
#include "framework/base/time/base_time.h"
#include "framework/base/object/util_factory.h"
#include "framework/base/system/util_system_info.h"
#include "framework/base/log/util_time_statistics.h"
#include "framework/base/log/util_trace_context.h"
#include "framework/base/object/util_typed_value.h"

namespace tuvo {

class UtilFactorySetupCore {
 public:
  UtilFactorySetupCore();
  ~UtilFactorySetupCore();
  UtilFactorySetupCore(const UtilFactorySetupCore&) = delete;
  UtilFactorySetupCore& operator=(const UtilFactorySetupCore&) = delete;

 private:
  // Factories, in order of creation.
  std::unique_ptr<UtilObjectFactory<BaseMutex>> mutexes_;
  std::unique_ptr<UtilObjectFactory<BaseLogWriter>> logWriters_;
  std::unique_ptr<UtilObjectFactory<BaseString>> strings_;
  std::unique_ptr<UtilObjectFactory<BaseLog>> logs_;
  std::unique_ptr<UtilObjectFactory<BaseThreadTrace>> threadTraces_;
  std::unique_ptr<UtilObjectFactory<UtilTraceContext>> traceContexts_;
  std::unique_ptr<UtilObjectFactory<UtilTypedValue>> typedValues_;
  std::unique_ptr<UtilObjectFactory<BaseTime>> times_;
  std::unique_ptr<UtilObjectFactory<UtilSystemInfo>> systemInfos_;
  std::unique_ptr<UtilObjectFactory<BaseThread>> threads_;
  std::unique_ptr<UtilPooledObjectFactory<BaseMemoryBlock>> memoryBlocks_;
  std::unique_ptr<UtilObjectFactory<UtilTimeStatistics>> timeStatistics_;

  // Registrars, in order of registration.
  std::unique_ptr<UtilFactoryEntry<BaseMutexWin>> mutexEntry_;
  std::unique_ptr<UtilFactoryEntry<BaseStringWin>> stringEntry_;
  std::unique_ptr<UtilFactoryEntry<BaseLogWin>> logEntry_;
  std::unique_ptr<UtilFactoryEntry<BaseLogWriterDebugWin>> debugWriterEntry_;
  std::unique_ptr<UtilFactoryEntry<BaseLogWriterFileWin>> fileWriterEntry_;
  std::unique_ptr<UtilFactoryEntry<UtilTraceContextImp>> traceContextEntry_;
  std::unique_ptr<UtilFactoryEntry<BaseThreadTraceWin>> threadTraceEntry_;
  std::unique_ptr<UtilFactoryEntry<UtilTypedValueImp>> typedValueEntry_;
  std::unique_ptr<UtilFactoryEntry<BaseTimeWin>> timeEntry_;
  std::unique_ptr<UtilFactoryEntry<BaseThreadWin>> threadEntry_;
  std::unique_ptr<UtilFactoryEntry<BaseThreadShareWin>> shareThreadEntry_;
  // One pool per size class; the pools end with their factory.
  std::vector<UtilPooledFactoryEntry<BaseMemoryBlockWin>> memoryBlockEntries_;
  std::unique_ptr<UtilFactoryEntry<UtilTimeStatisticsWin>> timeStatisticsEntry_;
  // Last: the system information holds threads, blocks and loggers.
  std::unique_ptr<UtilFactoryEntry<UtilSystemInfoWin>> systemInfoEntry_;
};

}  // namespace tuvo
