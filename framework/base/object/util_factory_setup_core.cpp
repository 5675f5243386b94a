/*
 * Creates the framework base's object factories, registers implementations in them by slot, and
 * takes both down again in a fixed order. A factory must exist before an entry for it is built, so
 * the initializer list makes all the factories and the constructor body then adds the entries. The
 * destructor spells out its order because plain member destruction would drop the mutex entry
 * before the other factories.
 */
#include "framework/base/object/util_factory_setup_core.h"

namespace tuvo {

UtilFactorySetupCore::UtilFactorySetupCore()
    : mutexes_(std::make_unique<UtilObjectFactory<BaseMutex>>(1)),
      logWriters_(std::make_unique<UtilObjectFactory<BaseLogWriter>>(4)),
      strings_(std::make_unique<UtilObjectFactory<BaseString>>(1)),
      logs_(std::make_unique<UtilObjectFactory<BaseLog>>(1)),
      threadTraces_(std::make_unique<UtilObjectFactory<BaseThreadTrace>>(1)),
      traceContexts_(std::make_unique<UtilObjectFactory<UtilTraceContext>>(1)),
      typedValues_(std::make_unique<UtilObjectFactory<UtilTypedValue>>(1)),
      times_(std::make_unique<UtilObjectFactory<BaseTime>>(1)),
      systemInfos_(std::make_unique<UtilObjectFactory<UtilSystemInfo>>(1)),
      threads_(std::make_unique<UtilObjectFactory<BaseThread>>(2)),
      memoryBlocks_(std::make_unique<UtilPooledObjectFactory<BaseMemoryBlock>>(kMemoryBlockClassCount)),
      timeStatistics_(std::make_unique<UtilObjectFactory<UtilTimeStatistics>>(1)) {
  mutexEntry_ = std::make_unique<UtilFactoryEntry<BaseMutexWin>>(0);
  stringEntry_ = std::make_unique<UtilFactoryEntry<BaseStringWin>>(0);
  logEntry_ = std::make_unique<UtilFactoryEntry<BaseLogWin>>(0);
  // The debug and file writers sit in one BaseLogWriter factory under different slots, which is
  // how UtilFactorySetups::Start finds the file writer. Nothing is registered here for
  // kWriterEvent, so Start has to test what Get returns.
  debugWriterEntry_ = std::make_unique<UtilFactoryEntry<BaseLogWriterDebugWin>>(kWriterDebug);
  fileWriterEntry_ = std::make_unique<UtilFactoryEntry<BaseLogWriterFileWin>>(kWriterFile);
  traceContextEntry_ = std::make_unique<UtilFactoryEntry<UtilTraceContextImp>>(0);
  threadTraceEntry_ = std::make_unique<UtilFactoryEntry<BaseThreadTraceWin>>(0);
  typedValueEntry_ = std::make_unique<UtilFactoryEntry<UtilTypedValueImp>>(0);
  timeEntry_ = std::make_unique<UtilFactoryEntry<BaseTimeWin>>(0);
  threadEntry_ = std::make_unique<UtilFactoryEntry<BaseThreadWin>>(kThreadSingle);
  shareThreadEntry_ = std::make_unique<UtilFactoryEntry<BaseThreadShareWin>>(kThreadShare);
  // With the room reserved up front, emplace_back does not relocate entries that are already
  // built, provided the class table holds kMemoryBlockClassCount sizes.
  memoryBlockEntries_.reserve(kMemoryBlockClasses.size());
  for (int32_t slot = 0; slot < kMemoryBlockClassCount; ++slot) {
    // Only slot 0 passes a pre-created count; the other size classes pass 0.
    memoryBlockEntries_.emplace_back(true, slot == 0 ? kMemoryBlockPreCreated : 0, slot,
                                     static_cast<int32_t>(kMemoryBlockClasses[static_cast<size_t>(slot)]));
  }
  timeStatisticsEntry_ = std::make_unique<UtilFactoryEntry<UtilTimeStatisticsWin>>(0);
  systemInfoEntry_ = std::make_unique<UtilFactoryEntry<UtilSystemInfoWin>>(0);
}

UtilFactorySetupCore::~UtilFactorySetupCore() {
  systemInfoEntry_.reset();
  timeStatisticsEntry_.reset();
  // The pools' blocks hold loggers and mutexes: they end while those
  // prototypes are still registered.
  memoryBlockEntries_.clear();
  memoryBlocks_.reset();
  shareThreadEntry_.reset();
  threadEntry_.reset();
  timeEntry_.reset();
  typedValueEntry_.reset();
  threadTraceEntry_.reset();
  traceContextEntry_.reset();
  fileWriterEntry_.reset();
  debugWriterEntry_.reset();
  logEntry_.reset();
  stringEntry_.reset();
  systemInfos_.reset();
  timeStatistics_.reset();
  threads_.reset();
  times_.reset();
  typedValues_.reset();
  traceContexts_.reset();
  threadTraces_.reset();
  logs_.reset();
  strings_.reset();
  logWriters_.reset();
  // The mutex entry outlasts every other factory, so its prototype is still registered while their
  // destructors run.
  mutexEntry_.reset();
  mutexes_.reset();
}

}  // namespace tuvo
