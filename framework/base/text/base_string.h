#pragma once
// The framework's text type: a counted byte string (UTF-8 inside every
// program) behind an interface handle, with the token cut used to take file
// names, extensions, service names and paths apart.
#include <string>
#include <string_view>

#include "framework/base/object/util_handle.h"

namespace tuvo {

class BaseString : public UtilHandle<BaseString> {
 public:
  // The empty text.
  BaseString();
  // A null text gives the empty text.
  BaseString(const char* text);  // NOLINT(google-explicit-constructor): texts convert freely
  BaseString(std::string_view text);  // NOLINT(google-explicit-constructor)
  BaseString(const std::string& text) : BaseString(std::string_view(text)) {}  // NOLINT
  // A string holding `number` in decimal; mode as for every handle.
  BaseString(int32_t number, int32_t slot, int32_t mode) : UtilHandle(number, slot, mode) {}
  BaseString(const BaseString& other) = default;
  BaseString(const BaseString& other, int32_t copyMode) : UtilHandle(other, copyMode) {}
  BaseString(BaseString&& other) noexcept = default;
  // Releases its own text and takes a copy of the source's.
  BaseString& operator=(const BaseString& other) = default;
  BaseString& operator=(BaseString&& other) noexcept {
    if (this != &other) UtilHandle::operator=(other);
    return *this;
  }

  virtual BaseString& Assign(const char* text) {
    TUVO_FORWARD_VOID(Assign(text));
    return *this;
  }
  virtual BaseString operator+(const char* text) const { TUVO_FORWARD(operator+(text), BaseString(*this)); }
  virtual BaseString operator+(const BaseString& other) const {
    TUVO_FORWARD(operator+(other), BaseString(*this));
  }
  virtual const char* GetStringPtr() const { TUVO_FORWARD(GetStringPtr(), nullptr); }
  virtual bool IsLess(const BaseString& other) const { TUVO_FORWARD(IsLess(other), false); }
  virtual bool operator==(const BaseString& other) const { TUVO_FORWARD(operator==(other), false); }
  virtual bool operator!=(const BaseString& other) const { TUVO_FORWARD(operator!=(other), false); }
  virtual BaseString& Append(const BaseString& other) {
    TUVO_FORWARD_VOID(Append(other));
    return *this;
  }
  virtual bool Less(const BaseString& a, const BaseString& b) const { TUVO_FORWARD(Less(a, b), false); }
  virtual bool Equal(const BaseString& a, const char* b) const { TUVO_FORWARD(Equal(a, b), false); }
  virtual bool Equal(const char* a, const BaseString& b) const { TUVO_FORWARD(Equal(a, b), false); }
  virtual bool Equal(const BaseString& a, const BaseString& b) const { TUVO_FORWARD(Equal(a, b), false); }
  virtual int32_t GetLength() const { TUVO_FORWARD(GetLength(), 0); }
  virtual int32_t Find(const char* text, int32_t start) const { TUVO_FORWARD(Find(text, start), -1); }
  virtual BaseString Mid(int32_t start, int32_t end) const { TUVO_FORWARD(Mid(start, end), Empty()); }
  virtual BaseString GetToken(const char* separator, int32_t from, int32_t to) const {
    TUVO_FORWARD(GetToken(separator, from, to), Empty());
  }
  virtual bool Replace(const char* oldText, const char* newText) {
    TUVO_FORWARD(Replace(oldText, newText), false);
  }

  // Comparisons with a text: false on a handle without text.
  bool operator==(const char* text) const { return HasImplementation() && *this == BaseString(text); }
  bool operator!=(const char* text) const { return HasImplementation() && *this != BaseString(text); }

  // The bytes, for C++ callers; empty without text.
  std::string_view View() const {
    const char* p = GetStringPtr();
    return p != nullptr ? std::string_view(p, static_cast<size_t>(GetLength())) : std::string_view();
  }
  std::string Str() const { return std::string(View()); }

  // Orders as Less does; for use as a key of ordered containers.
  struct Order {
    bool operator()(const BaseString& a, const BaseString& b) const;
  };

 protected:
  explicit BaseString(ImplementationRole) {}
  // A handle without implementation (status null).
  static BaseString Empty() { return BaseString(0, 0, kMakeEmpty); }
};

class BaseStringWin final : public BaseString {
 public:
  explicit BaseStringWin(int32_t number = 0);
  BaseStringWin(ImplementationRole, std::string text);

  BaseString* NewInstance(int32_t number) override { return new BaseStringWin(number); }
  BaseString* Clone() override { return new BaseStringWin(ImplementationRole{}, text_); }

  BaseString& Assign(const char* text) override;
  BaseString operator+(const char* text) const override;
  BaseString operator+(const BaseString& other) const override;
  const char* GetStringPtr() const override { return text_.c_str(); }
  bool IsLess(const BaseString& other) const override;
  bool operator==(const BaseString& other) const override;
  bool operator!=(const BaseString& other) const override;
  BaseString& Append(const BaseString& other) override;
  bool Less(const BaseString& a, const BaseString& b) const override;
  bool Equal(const BaseString& a, const char* b) const override;
  bool Equal(const char* a, const BaseString& b) const override;
  bool Equal(const BaseString& a, const BaseString& b) const override;
  int32_t GetLength() const override { return static_cast<int32_t>(text_.size()); }
  int32_t Find(const char* text, int32_t start) const override;
  BaseString Mid(int32_t start, int32_t end) const override;
  BaseString GetToken(const char* separator, int32_t from, int32_t to) const override;
  bool Replace(const char* oldText, const char* newText) override;

  // Keeps bytes a C text cannot carry (embedded zero bytes).
  void SetText(std::string text) { text_ = std::move(text); }

 private:
  std::string text_;
};

}  // namespace tuvo
