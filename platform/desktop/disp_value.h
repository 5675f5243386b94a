#pragma once
// The values of dispatch calls and events: long (32-bit), boolean and text,
// or nothing (no result). An argument may be passed by reference: the called
// method writes its out-value into it.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace tuvo::desk {

using DispValue = std::variant<std::monostate, int32_t, bool, std::string>;

struct DispArg {
  DispValue value;
  bool byRef = false;  // an out-value: the method writes it
};

enum class DispStatus {
  kOk,
  kUnknownMember,  // no method with that dispatch id or name
  kBadArgCount,
  kTypeMismatch,  // an argument of another type, or an out-value passed by value
  kNoControl,     // the container holds no control
};

inline DispArg Out(DispValue initial = {}) { return DispArg{std::move(initial), true}; }

// Builds an argument list: Args(1, true, std::string("x")).
template <class... V>
std::vector<DispArg> Args(V&&... values) {
  std::vector<DispArg> out;
  out.reserve(sizeof...(V));
  (out.push_back(DispArg{DispValue(std::forward<V>(values)), false}), ...);
  return out;
}

}  // namespace tuvo::desk
