#pragma once
// The trace context of one thread: a logger named after the thread's owner
// and the nesting depth of the traced calls open on that thread.
#include <cstdint>

#include "framework/base/log/base_log.h"
#include "framework/base/text/base_string.h"
#include "framework/base/object/util_handle.h"

namespace tuvo {

class UtilTraceContext : public UtilHandle<UtilTraceContext> {
 public:
  UtilTraceContext() : UtilHandle(0, 0, kMakeEmpty) {}
  UtilTraceContext(int32_t argument, int32_t slot, int32_t mode) : UtilHandle(argument, slot, mode) {}
  UtilTraceContext(const UtilTraceContext&) = default;
  UtilTraceContext(const UtilTraceContext& other, int32_t copyMode) : UtilHandle(other, copyMode) {}
  UtilTraceContext& operator=(const UtilTraceContext&) = default;

  // Names the context's logger, which reads that name's level setting.
  virtual bool SetName(const BaseString& name) { TUVO_FORWARD(SetName(name), false); }
  virtual bool Write(int32_t level, int32_t tag, const BaseString& subject, const BaseString& message) {
    TUVO_FORWARD(Write(level, tag, subject, message), false);
  }
  virtual void SetDepth(int32_t depth) { TUVO_FORWARD_VOID(SetDepth(depth)); }
  virtual int32_t GetDepth() const { TUVO_FORWARD(GetDepth(), -1); }
  virtual int32_t IncrementDepth() { TUVO_FORWARD(IncrementDepth(), -1); }
  virtual int32_t DecrementDepth() { TUVO_FORWARD(DecrementDepth(), -1); }
  // A line of the call tree: the subject is one tab per open level (kept as
  // tabs in the file, unlike tabs inside texts, which are escaped).
  virtual bool WriteAtDepth(int32_t level, int32_t tag, const BaseString& message) {
    TUVO_FORWARD(WriteAtDepth(level, tag, message), false);
  }

 protected:
  explicit UtilTraceContext(ImplementationRole) {}
};

class UtilTraceContextImp final : public UtilTraceContext {
 public:
  static constexpr int32_t kLogLevel = 5;

  explicit UtilTraceContextImp(int32_t argument = 0);
  UtilTraceContext* NewInstance(int32_t argument) override { return new UtilTraceContextImp(argument); }
  UtilTraceContext* Clone() override;

  bool SetName(const BaseString& name) override { return log_.SetName(name); }
  bool Write(int32_t level, int32_t tag, const BaseString& subject, const BaseString& message) override {
    return log_.Write(level, tag, subject, message);
  }
  void SetDepth(int32_t depth) override { depth_ = depth; }
  int32_t GetDepth() const override { return depth_; }
  int32_t IncrementDepth() override { return ++depth_; }
  int32_t DecrementDepth() override { return --depth_; }
  bool WriteAtDepth(int32_t level, int32_t tag, const BaseString& message) override;

 private:
  BaseLog log_{kLogLevel, 0, kMakeOwning};
  int32_t depth_ = 0;
};

}  // namespace tuvo
