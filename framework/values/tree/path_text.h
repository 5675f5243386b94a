#pragma once
// A read-only text argument of the values operations: paths, names, and
// texts to store. It binds to every text form callers hold (C text, std
// string, view, BaseString) without copying, and remembers a null C text,
// which the operations refuse where an empty text would mean the root.
#include <string>
#include <string_view>

#include "framework/base/text/base_string.h"
#include "framework/base/object/util_typed_value.h"

namespace tuvo {

class PathText {
 public:
  PathText(const char* text)  // NOLINT(google-explicit-constructor): texts convert freely
      : view_(text != nullptr ? std::string_view(text) : std::string_view()), null_(text == nullptr),
        terminated_(text != nullptr) {}
  PathText(std::string_view text) : view_(text) {}  // NOLINT(google-explicit-constructor)
  PathText(const std::string& text) : view_(text), terminated_(true) {}  // NOLINT(google-explicit-constructor)
  PathText(const BaseString& text)  // NOLINT(google-explicit-constructor)
      : view_(text.View()), null_(!text.HasImplementation()), terminated_(text.HasImplementation()) {}

  std::string_view View() const { return view_; }
  bool IsNull() const { return null_; }
  bool Empty() const { return view_.empty(); }

  // Stores the text in a typed value, without an intermediate string object
  // when the bytes already end in a zero byte and hold none inside.
  void StoreIn(UtilTypedValue& value) const {
    if (terminated_ && view_.find('\0') == std::string_view::npos) {
      value.SetString(view_.data());
    } else {
      value.SetString(BaseString(view_));
    }
  }

 private:
  std::string_view view_;
  bool null_ = false;
  bool terminated_ = false;
};

}  // namespace tuvo
