/*
 * Writes a traced call as an opening line, optional inner lines and a closing brace, through the
 * thread's context shared at construction. The constructor raises the depth after its line and the
 * destructor lowers it before its own, so both lines get the same indentation.
 */
#include "framework/base/log/trace_scope.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "framework/base/log/base_thread_trace.h"

namespace tuvo {
namespace {

std::string Format(const char* format, va_list args) {
  // The extra byte holds the terminator, so kMaxText characters fit.
  char buffer[TraceScope::kMaxText + 1];
  std::vsnprintf(buffer, sizeof buffer, format != nullptr ? format : "", args);
  return buffer;
}

}  // namespace

TraceScope::TraceScope(BaseLog& log, const char* format, ...) {
  // Tracing is decided when the registry is made: with none tracing, a
  // scope costs one atomic read and no handle.
  if (!BaseThreadTraceWin::AnyEnabled()) return;
  BaseThreadTrace trace(0);
  enabled_ = trace.IsEnabled();
  if (!enabled_) return;
  context_.Share(trace.GetCurrentContext());
  va_list args;
  va_start(args, format);
  const std::string text = Format(format, args);
  va_end(args);
  if (context_.HasImplementation()) {
    context_.WriteAtDepth(kLogDebug, 0, BaseString(text + "{"));
    context_.IncrementDepth();
  } else if (log.GetLevel() >= kLogDebug) {
    // Without a context the text is one plain line in the caller's log; Print and the destructor
    // then write nothing.
    log.Debug(0, BaseString(""), BaseString(text));
  }
}

TraceScope::~TraceScope() {
  if (!enabled_ || !context_.HasImplementation()) return;
  context_.DecrementDepth();
  context_.WriteAtDepth(kLogDebug, 0, BaseString("}"));
}

void TraceScope::Print(const char* format, ...) {
  if (!enabled_ || !context_.HasImplementation()) return;
  va_list args;
  va_start(args, format);
  const std::string text = Format(format, args);
  va_end(args);
  context_.WriteAtDepth(kLogDebug, 0, BaseString(text));
}

}  // namespace tuvo
