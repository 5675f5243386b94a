#pragma once
// The scoped function trace. With tracing on, the entry and exit of a traced
// method on a registered thread are written as "text{" and "}" lines, one tab
// of indentation per open level, so the daily log shows the call tree. With
// tracing off a scope costs one query and formats nothing.
#include <cstdint>

#include "framework/base/log/base_log.h"
#include "framework/base/log/util_trace_context.h"

namespace tuvo {

class TraceScope {
 public:
  // Longest trace text: longer texts are cut.
  static constexpr size_t kMaxText = 199;

  TraceScope(BaseLog& log, const char* format, ...) __attribute__((format(printf, 3, 4)));
  ~TraceScope();
  TraceScope(const TraceScope&) = delete;
  TraceScope& operator=(const TraceScope&) = delete;

  // One line inside the scope, at the current depth.
  void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));

 private:
  bool enabled_ = false;
  UtilTraceContext context_;
};

}  // namespace tuvo
