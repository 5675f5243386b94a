/*
 * Implements the trace context: a clone carries over logger and depth, and tree lines turn the
 * depth into indentation.
 */
#include "framework/base/log/util_trace_context.h"

#include <algorithm>
#include <string>

namespace tuvo {

UtilTraceContextImp::UtilTraceContextImp(int32_t /*argument*/) : UtilTraceContext(ImplementationRole{}) {}

UtilTraceContext* UtilTraceContextImp::Clone() {
  auto* copy = new UtilTraceContextImp();
  copy->log_ = log_;
  copy->depth_ = depth_;
  return copy;
}

bool UtilTraceContextImp::WriteAtDepth(int32_t level, int32_t tag, const BaseString& message) {
  if (auto* logger = dynamic_cast<BaseLogWin*>(log_.GetImplementation())) {
    return logger->WriteIndented(level, tag, depth_, message);
  }
  // std::max keeps a negative depth from turning into a huge string length in the cast.
  return log_.Write(level, tag, BaseString(std::string(static_cast<size_t>(std::max(depth_, 0)), '\t')), message);
}

}  // namespace tuvo
