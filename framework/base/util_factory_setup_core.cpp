/*
 * Creates the factories for the framework's core objects, then fills their slots with prototype
 * entries for the implementations. The initializer list makes the factories first, because the
 * entries built in the constructor body take their places in them. Destruction runs by hand in an
 * explicit order: an entry is dropped before the factory it belongs to, and mutexes go last of
 * all.
 */
#include "framework/base/util_factory_setup_core.h"

namespace tuvo {

UtilFactorySetupCore::UtilFactorySetupCore()
    : mutexes_(std::make_unique<UtilObjectFactory<BaseMutex>>(1)),
      logWriters_(std::make_unique<UtilObjectFactory<BaseLogWriter>>(4)),
      strings_(std::make_unique<UtilObjectFactory<BaseString>>(1)),
      logs_(std::make_unique<UtilObjectFactory<BaseLog>>(1)),
      typedValues_(std::make_unique<UtilObjectFactory<UtilTypedValue>>(1)),
      threads_(std::make_unique<UtilObjectFactory<BaseThread>>(2)),
      memoryBlocks_(std::make_unique<UtilPooledObjectFactory<BaseMemoryBlock>>(kMemoryBlockClassCount)),
      timeStatistics_(std::make_unique<UtilObjectFactory<UtilTimeStatistics>>(1)) {
  mutexEntry_ = std::make_unique<UtilFactoryEntry<BaseMutexWin>>(0);
  stringEntry_ = std::make_unique<UtilFactoryEntry<BaseStringWin>>(0);
  logEntry_ = std::make_unique<UtilFactoryEntry<BaseLogWin>>(0);
  typedValueEntry_ = std::make_unique<UtilFactoryEntry<UtilTypedValueImp>>(0);
  threadEntry_ = std::make_unique<UtilFactoryEntry<BaseThreadWin>>(kThreadSingle);
  shareThreadEntry_ = std::make_unique<UtilFactoryEntry<BaseThreadShareWin>>(kThreadShare);
  memoryBlockEntries_.reserve(kMemoryBlockClasses.size());
  // The slot number doubles as the index into kMemoryBlockClasses, whose value becomes the entry's
  // argument. Slot 0 alone is given kMemoryBlockPreCreated; the others get 0.
  for (int32_t slot = 0; slot < kMemoryBlockClassCount; ++slot) {
    memoryBlockEntries_.emplace_back(true, slot == 0 ? kMemoryBlockPreCreated : 0, slot,
                                     static_cast<int32_t>(kMemoryBlockClasses[static_cast<size_t>(slot)]));
  }
  timeStatisticsEntry_ = std::make_unique<UtilFactoryEntry<UtilTimeStatisticsWin>>(0);
}

UtilFactorySetupCore::~UtilFactorySetupCore() {
  timeStatisticsEntry_.reset();
  // The pools' blocks hold loggers and mutexes: they end while those
  // prototypes are still registered.
  memoryBlockEntries_.clear();
  memoryBlocks_.reset();
  shareThreadEntry_.reset();
  threadEntry_.reset();
  typedValueEntry_.reset();
  logEntry_.reset();
  stringEntry_.reset();
  timeStatistics_.reset();
  threads_.reset();
  typedValues_.reset();
  logs_.reset();
  strings_.reset();
  logWriters_.reset();
  // Mutexes were set up first and are taken down last, so their prototype outlasts the other
  // objects released above.
  mutexEntry_.reset();
  mutexes_.reset();
}

}  // namespace tuvo
