#pragma once
// The dispatch interface of one control class: its C++ methods bound to
// dispatch ids and names. Invoke checks the argument count and types and
// calls the typed method, so containers may call either way and reach the
// same code. Method argument types: int32_t, bool, std::string (by value or
// const reference) and, for out-values, int32_t*, bool*, std::string*;
// results: void, int32_t, bool, std::string.
#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/desktop/disp_value.h"

namespace tuvo::desk {

namespace dispatch_detail {

template <class A>
struct Arg {  // by value: int32_t, bool, std::string
  static bool Prepare(DispArg& arg) { return std::holds_alternative<A>(arg.value); }
  static A& Get(DispArg& arg) { return std::get<A>(arg.value); }
};

template <class A>
struct Arg<A*> {  // out-values
  static bool Prepare(DispArg& arg) {
    if (!arg.byRef) return false;
    if (std::holds_alternative<std::monostate>(arg.value)) arg.value = A{};
    return std::holds_alternative<A>(arg.value);
  }
  static A* Get(DispArg& arg) { return &std::get<A>(arg.value); }
};

template <class A>
using Plain = std::remove_cvref_t<A>;

}  // namespace dispatch_detail

inline bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

template <class T>
class DispatchTable {
 public:
  using Thunk = std::function<DispStatus(T&, std::vector<DispArg>&, DispValue*)>;

  template <class R, class... A>
  DispatchTable& Method(int32_t id, std::string name, R (T::*fn)(A...)) {
    entries_[id] = Entry{std::move(name), [fn](T& self, std::vector<DispArg>& args, DispValue* result) {
                           return Call(self, fn, args, result, std::index_sequence_for<A...>{});
                         }};
    return *this;
  }

  // A method that T inherits from a base class.
  template <class B, class R, class... A>
    requires(std::is_base_of_v<B, T> && !std::is_same_v<B, T>)
  DispatchTable& Method(int32_t id, std::string name, R (B::*fn)(A...)) {
    return Method(id, std::move(name), static_cast<R (T::*)(A...)>(fn));
  }

  DispStatus Invoke(T& self, int32_t id, std::vector<DispArg>& args, DispValue* result) const {
    const auto it = entries_.find(id);
    if (it == entries_.end()) return DispStatus::kUnknownMember;
    return it->second.thunk(self, args, result);
  }

  // The dispatch id of a method name (any case); -1 when none.
  int32_t IdOfName(std::string_view name) const {
    for (const auto& [id, entry] : entries_) {
      if (SameName(entry.name, name)) return id;
    }
    return -1;
  }

 private:
  struct Entry {
    std::string name;
    Thunk thunk;
  };

  template <class R, class... A, size_t... I>
  static DispStatus Call(T& self, R (T::*fn)(A...), std::vector<DispArg>& args, DispValue* result,
                         std::index_sequence<I...>) {
    using namespace dispatch_detail;
    if (args.size() != sizeof...(A)) return DispStatus::kBadArgCount;
    if (!(Arg<Plain<A>>::Prepare(args[I]) && ...)) return DispStatus::kTypeMismatch;
    if constexpr (std::is_void_v<R>) {
      (self.*fn)(Arg<Plain<A>>::Get(args[I])...);
      if (result != nullptr) *result = std::monostate{};
    } else {
      R value = (self.*fn)(Arg<Plain<A>>::Get(args[I])...);
      if (result != nullptr) *result = DispValue(std::move(value));
    }
    return DispStatus::kOk;
  }

  std::map<int32_t, Entry> entries_;
};

}  // namespace tuvo::desk
