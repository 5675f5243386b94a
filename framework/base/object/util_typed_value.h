#pragma once
// A typed value: one scalar of type long (32-bit), float (single), string or
// bool, or nothing yet. It can be read as any of the four types; the
// conversions are part of the contract, because configuration files store
// every value as text and readers ask for the type they expect.
#include "framework/base/text/base_string.h"
#include "framework/base/object/util_handle.h"

namespace tuvo {

class BaseLog;

enum TypedValueType : int32_t {
  kTypeError = -1,
  kTypeDefault = 0,
  kTypeLong = 1,
  kTypeString = 2,
  kTypeBool = 3,
  kTypeFloat = 4,
};

class UtilTypedValue : public UtilHandle<UtilTypedValue> {
 public:
  // An empty handle.
  UtilTypedValue() : UtilHandle(0, 0, kMakeEmpty) {}
  UtilTypedValue(const UtilTypedValue& other) = default;
  UtilTypedValue(const UtilTypedValue& other, int32_t copyMode) : UtilHandle(other, copyMode) {}
  UtilTypedValue(UtilTypedValue&&) noexcept = default;
  UtilTypedValue& operator=(const UtilTypedValue& other) = default;
  UtilTypedValue(int32_t value, int32_t slot, int32_t mode) : UtilHandle(value, slot, mode) {}
  UtilTypedValue(const char* text, int32_t slot, int32_t mode) : UtilHandle(0, slot, mode) { SetString(text); }
  UtilTypedValue(const BaseString& text, int32_t slot, int32_t mode) : UtilHandle(0, slot, mode) {
    SetString(text);
  }
  UtilTypedValue(bool value, int32_t slot, int32_t mode) : UtilHandle(0, slot, mode) { SetBool(value); }
  UtilTypedValue(float value, int32_t slot, int32_t mode) : UtilHandle(0, slot, mode) { SetFloat(value); }

  virtual void SetString(const char* text) { TUVO_FORWARD_VOID(SetString(text)); }
  virtual void SetString(BaseString text) { TUVO_FORWARD_VOID(SetString(text)); }
  virtual void SetFloat(float value) { TUVO_FORWARD_VOID(SetFloat(value)); }
  virtual void SetBool(bool value) { TUVO_FORWARD_VOID(SetBool(value)); }
  virtual void SetLong(int32_t value) { TUVO_FORWARD_VOID(SetLong(value)); }
  // On a handle: release, then deep-copy the source (an empty source leaves
  // this handle empty). On an implementation: take the source's type and value.
  virtual void SetValue(const UtilTypedValue& other) { UtilHandle::operator=(other); }
  virtual bool IsEqual(const UtilTypedValue& other) const { TUVO_FORWARD(IsEqual(other), false); }
  virtual bool IsLess(const UtilTypedValue& other) const { TUVO_FORWARD(IsLess(other), false); }
  virtual int32_t GetLong() const { TUVO_FORWARD(GetLong(), -1); }
  virtual bool GetBool() const { TUVO_FORWARD(GetBool(), false); }
  virtual float GetFloat() const { TUVO_FORWARD(GetFloat(), -1.0F); }
  virtual BaseString GetString() const { TUVO_FORWARD(GetString(), BaseString()); }
  virtual const char* GetStringPtr() const { TUVO_FORWARD(GetStringPtr(), nullptr); }
  // The value read as text without a copy: valid until the value changes or
  // is read as text again.
  virtual std::string_view GetStringView() const { TUVO_FORWARD(GetStringView(), std::string_view()); }
  virtual int32_t GetType() const { TUVO_FORWARD(GetType(), kTypeError); }
  virtual void Dump(BaseLog& log, const BaseString& name) const { TUVO_FORWARD_VOID(Dump(log, name)); }

  // The line Dump formats (it is not emitted anywhere).
  static std::string DumpLine(const UtilTypedValue& value, const BaseString& name);

 protected:
  explicit UtilTypedValue(ImplementationRole) {}
};

// A string value read as another type: what GetLong, GetBool and GetFloat
// of a string value answer, for stores that keep a text without a value
// object.
int32_t LongOfText(std::string_view text);
bool BoolOfText(std::string_view text);
float FloatOfText(std::string_view text);

class UtilTypedValueImp final : public UtilTypedValue {
 public:
  // The long `value` (the factory's prototype makes long values).
  explicit UtilTypedValueImp(int32_t value);
  // Type default, nothing set.
  UtilTypedValueImp();

  UtilTypedValue* NewInstance(int32_t value) override { return new UtilTypedValueImp(value); }
  UtilTypedValue* Clone() override;

  void SetString(const char* text) override;
  void SetString(BaseString text) override;
  void SetFloat(float value) override;
  void SetBool(bool value) override;
  void SetLong(int32_t value) override;
  void SetValue(const UtilTypedValue& other) override;
  bool IsEqual(const UtilTypedValue& other) const override;
  bool IsLess(const UtilTypedValue& other) const override;
  int32_t GetLong() const override;
  bool GetBool() const override;
  float GetFloat() const override;
  BaseString GetString() const override;
  const char* GetStringPtr() const override;
  std::string_view GetStringView() const override;
  int32_t GetType() const override { return type_; }
  void Dump(BaseLog& log, const BaseString& name) const override;

 private:
  int32_t type_ = kTypeDefault;
  int32_t long_ = 0;
  bool bool_ = false;
  float float_ = 0.0F;
  std::string string_;
  // Where text conversions of non-text values leave their result.
  mutable std::string conversion_;
};

}  // namespace tuvo
