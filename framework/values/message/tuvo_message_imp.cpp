#include "framework/values/message/tuvo_message_imp.h"

#include "framework/base/lock/base_lock_convention.h"

namespace tuvo {
namespace {

// Lock tags of the accessors; the record of a lock wait that ran out carries
// them. 10 to 13 were the four number fields' reads, which take no lock.
enum MessageImpTag : int32_t {
  kTagGetValues = 14,
  kTagGetHeader = 15,
  kTagGetData = 16,
  kTagSetType = 17,
  kTagSetNumber = 18,
  kTagSetFirstId = 19,
  kTagSetSecondId = 20,
  kTagSetValues = 21,
  kTagSetHeader = 22,
  kTagSetData = 23,
  kTagSwapIds = 24,
  kTagReinit = 25,
  kTagRecycle = 26,
};

}  // namespace

// The values are made when first asked for: most messages get theirs from
// SetValues (a reader's, a reply's), and a set made here would only be
// thrown away.
TuvoMessageImp::TuvoMessageImp(int32_t /*argument*/) : TuvoMessage(ImplementationRole{}) {}

TuvoMessageImp::~TuvoMessageImp() {
  if (auto* list = dataList_.load(std::memory_order_acquire)) {
    list->Clear();
    delete list;
  }
}

BaseLockedList<BaseMemoryBlock>* TuvoMessageImp::DataList() {
  BaseLockedList<BaseMemoryBlock>* list = dataList_.load(std::memory_order_acquire);
  if (list != nullptr) return list;
  auto* made = new BaseLockedList<BaseMemoryBlock>();
  if (dataList_.compare_exchange_strong(list, made, std::memory_order_acq_rel, std::memory_order_acquire)) return made;
  delete made;
  return list;
}

bool TuvoMessageImp::Locked(BaseMutexLock& lock, int32_t tag) {
  if (lock.Lock(tag)) return true;
  // The logger is made when a record is due: messages are made for every
  // request and picture, and almost none ever writes one.
  std::call_once(logOnce_, [this] { log_ = std::make_unique<BaseLog>(0, 0, kMakeOwning); });
  WriteMutexTimeout(*log_, kLogError, tag, BaseString(""), lock_.GetLockTag());
  return false;
}

TuvoMessage* TuvoMessageImp::NewInstance(int32_t argument) {
  auto* message = new TuvoMessageImp(argument);
  message->Reinit(argument);
  return message;
}

bool TuvoMessageImp::Reinit(int32_t /*argument*/) {
  // Other threads may read the fields through shared handles meanwhile.
  BaseMutexLock lock(lock_);
  if (!Locked(lock, kTagReinit)) return false;
  type_ = kMessageSsp;
  number_ = 0;
  firstId_ = -1;
  secondId_ = -1;
  if (values_.IsValid()) values_.DeleteChildNodes(0);
  header_.Reset();
  data_.Reset();
  return true;
}

int32_t TuvoMessageImp::Read(const std::atomic<int32_t>& field) { return field.load(std::memory_order_acquire); }

bool TuvoMessageImp::Write(std::atomic<int32_t>& field, int32_t value, int32_t tag) {
  BaseMutexLock lock(lock_);
  if (!Locked(lock, tag)) return false;
  field.store(value, std::memory_order_release);
  return true;
}

int32_t TuvoMessageImp::GetType() { return Read(type_); }
int32_t TuvoMessageImp::GetNumber() { return Read(number_); }
int32_t TuvoMessageImp::GetFirstId() { return Read(firstId_); }
int32_t TuvoMessageImp::GetSecondId() { return Read(secondId_); }
bool TuvoMessageImp::SetType(int32_t type) { return Write(type_, type, kTagSetType); }
bool TuvoMessageImp::SetNumber(int32_t number) { return Write(number_, number, kTagSetNumber); }
bool TuvoMessageImp::SetFirstId(int32_t id) { return Write(firstId_, id, kTagSetFirstId); }
bool TuvoMessageImp::SetSecondId(int32_t id) { return Write(secondId_, id, kTagSetSecondId); }

UtilValues& TuvoMessageImp::GetValues(UtilValues& output) {
  BaseMutexLock lock(lock_);
  if (!Locked(lock, kTagGetValues)) {
    // A separate tree, so the caller never writes into nothing.
    output.Share(UtilValues(0, kValuesTree, kMakeShared));
    return output;
  }
  if (!values_.IsValid()) values_.Share(UtilValues(0, kValuesFlat, kMakeShared));
  output.Share(values_);
  return output;
}

BaseMemoryBlock& TuvoMessageImp::ShareBlock(const BaseMemoryBlock& member, BaseMemoryBlock& output, int32_t tag) {
  BaseMutexLock lock(lock_);
  if (!Locked(lock, tag)) {
    output.Share(BaseMemoryBlock(0, kMakeShared));
    return output;
  }
  if (member.HasImplementation()) {
    output.Share(member);
  } else {
    output.Reset();
  }
  return output;
}

BaseMemoryBlock& TuvoMessageImp::GetHeader(BaseMemoryBlock& output) {
  return ShareBlock(header_, output, kTagGetHeader);
}

BaseMemoryBlock& TuvoMessageImp::GetData(BaseMemoryBlock& output) { return ShareBlock(data_, output, kTagGetData); }

template <class Handle>
bool TuvoMessageImp::ShareInto(Handle& member, const Handle& source, int32_t tag) {
  BaseMutexLock lock(lock_);
  if (!Locked(lock, tag)) return false;
  member.Share(source);
  return true;
}

bool TuvoMessageImp::SetValues(const UtilValues& values) { return ShareInto(values_, values, kTagSetValues); }
bool TuvoMessageImp::SetHeader(const BaseMemoryBlock& block) { return ShareInto(header_, block, kTagSetHeader); }
bool TuvoMessageImp::SetData(const BaseMemoryBlock& block) { return ShareInto(data_, block, kTagSetData); }

bool TuvoMessageImp::SwapIds() {
  BaseMutexLock lock(lock_);
  if (!Locked(lock, kTagSwapIds)) return false;
  const int32_t first = firstId_.load(std::memory_order_relaxed);
  firstId_.store(secondId_.load(std::memory_order_relaxed), std::memory_order_release);
  secondId_.store(first, std::memory_order_release);
  return true;
}

bool TuvoMessageImp::Recycle() {
  // What the message let go of is released after the lock: a picture's
  // block goes back to its pool, values to whoever else holds them.
  UtilValues values;
  BaseMemoryBlock header;
  BaseMemoryBlock data;
  {
    BaseMutexLock lock(lock_);
    if (!Locked(lock, kTagRecycle)) return false;
    values.Share(values_);
    header.Share(header_);
    data.Share(data_);
    values_.Reset();
    header_.Reset();
    data_.Reset();
    number_.store(0, std::memory_order_release);
    firstId_.store(-1, std::memory_order_release);
    secondId_.store(-1, std::memory_order_release);
  }
  return ClearData();
}

bool TuvoMessageImp::ClearData() {
  if (auto* list = dataList_.load(std::memory_order_acquire)) list->Clear();
  return true;
}

bool TuvoMessageImp::AddData(const BaseMemoryBlock& block) { return DataList()->Insert(block, -1); }

int32_t TuvoMessageImp::GetDataCount() {
  auto* list = dataList_.load(std::memory_order_acquire);
  return list != nullptr ? list->GetSize() : 0;
}

BaseMemoryBlock& TuvoMessageImp::GetDataAt(BaseMemoryBlock& output, int32_t index) {
  auto* list = dataList_.load(std::memory_order_acquire);
  output.Share(list != nullptr ? list->GetAt(index) : BaseMemoryBlock());
  return output;
}

}  // namespace tuvo
