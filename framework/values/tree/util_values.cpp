/*
 * Holds the UtilValues operations that need more than a plain forward. Each passes the call on
 * when the handle has an implementation; the rest of the body is the fallback, built on the
 * interface's other virtual operations.
 */
#include "framework/values/tree/util_values.h"

namespace tuvo {

int32_t UtilValues::GetText(PathText path, std::string& text) const {
  if (impl_ != nullptr) return impl_->GetText(path, text);
  const UtilTypedValue value = GetValue(path);
  if (!value.IsValid()) return kTypeError;
  const int32_t type = value.GetType();
  // text changes only for a string value; for other types the caller gets the type and must not
  // read text.
  if (type == kTypeString) text.assign(value.GetStringView());
  return type;
}

bool UtilValues::DeleteChildNodes(int32_t id) {
  if (impl_ != nullptr) return impl_->DeleteChildNodes(id);
  if (mode_ != kModeImplementation) return false;
  // Carried out with the interface's own operations, so it serves any
  // implementation that does not know better.
  const int32_t count = GetSizeOfChildlen(id);
  bool all = true;
  // Going from the last child to the first keeps the remaining positions valid: with three
  // children it deletes 2, 1, 0. A count of zero or less skips the loop and gives true.
  for (int32_t position = count - 1; position >= 0; --position) {
    // A refused deletion is remembered but does not stop the loop, so the other children still go.
    if (!DeleteNode(GetChildId(id, position))) all = false;
  }
  return all;
}

void UtilValues::TraceMember(BaseLog& log, const BaseString& name) const {
  if (impl_ != nullptr) {
    impl_->TraceMember(log, name);
    return;
  }
  log.Trace(0, BaseString("UtilValues(" + name.Str() + ") is null object"), BaseString(""));
}

}  // namespace tuvo
