#pragma once
// Values trees: named nodes carrying typed values, addressed by a stable
// integer id or by a "/"-separated path whose steps may carry an occurrence
// index ("name[n]"). Slot 0 of the values factory makes the tree form
// (configuration, property data), slot 1 the flat form that carries the
// parameters of a message.
//
// An operation that takes an ok flag sets it to false when it fails and
// leaves it untouched when it succeeds; callers set it to true first.
#include <cstdint>
#include <string>

#include "framework/base/log/base_log.h"
#include "framework/base/text/base_string.h"
#include "framework/base/object/util_handle.h"
#include "framework/base/object/util_typed_value.h"
#include "framework/values/tree/path_text.h"
#include "framework/values/tree/util_node.h"

namespace tuvo {

enum ValuesSlot : int32_t { kValuesTree = 0, kValuesFlat = 1 };

class UtilValues : public UtilHandle<UtilValues> {
 public:
  // An empty handle.
  UtilValues() : UtilHandle(0, 0, kMakeEmpty) {}
  // A new tree (slot 0) or flat set (slot 1); the argument is not read.
  UtilValues(int32_t argument, int32_t slot, int32_t mode) : UtilHandle(argument, slot, mode) {}
  UtilValues(const UtilValues& other) = default;
  UtilValues(const UtilValues& other, int32_t copyMode) : UtilHandle(other, copyMode) {}
  UtilValues(UtilValues&&) noexcept = default;
  UtilValues& operator=(const UtilValues& other) = default;

  // The handle gets a copy (Clone) of the other's implementation.
  virtual UtilValues& Assign(const UtilValues& other) {
    UtilHandle::operator=(other);
    return *this;
  }

  // --- lookups ---------------------------------------------------------------
  // From the root; one leading "/" is dropped. -1 when nothing is there.
  virtual int32_t GetId(PathText path) const { TUVO_FORWARD(GetId(path), -1); }
  // From `parentId`; nothing is dropped.
  virtual int32_t GetId(int32_t parentId, PathText path) const { TUVO_FORWARD(GetId(parentId, path), -1); }
  virtual int32_t GetParentId(int32_t id) const { TUVO_FORWARD(GetParentId(id), -1); }
  virtual int32_t GetChildId(int32_t id, int32_t index) const { TUVO_FORWARD(GetChildId(id, index), -1); }
  virtual int32_t GetNextChildId(int32_t id) const { TUVO_FORWARD(GetNextChildId(id), -1); }
  virtual int32_t GetSizeOfChildlen(int32_t id) const { TUVO_FORWARD(GetSizeOfChildlen(id), -1); }
  // The first sibling from `startId` on whose subtree holds every leaf value
  // of `pattern` at the same relative path.
  virtual int32_t Find(int32_t startId, const UtilValues& pattern) const {
    TUVO_FORWARD(Find(startId, pattern), -1);
  }
  // The first sibling from `startId` on whose node at `path` (itself when
  // empty) holds a value equal to `value`.
  virtual int32_t Find(int32_t startId, PathText path, const UtilTypedValue& value) const {
    TUVO_FORWARD(Find(startId, path, value), -1);
  }
  // A handle sharing the node; empty when missing.
  virtual UtilNode GetNode(int32_t id) const { TUVO_FORWARD(GetNode(id), UtilNode(0, 0, kMakeOwning)); }
  // The stored node itself, for reading in place without a handle: valid
  // until the node is deleted. Null when missing, and for forms that keep no
  // node objects (GetNode is the way there).
  virtual const UtilNode* PeekNode(int32_t id) const { TUVO_FORWARD(PeekNode(id), nullptr); }
  virtual BaseString GetNodeName(int32_t id) const { TUVO_FORWARD(GetNodeName(id), BaseString()); }
  virtual BaseString GetFullPathName(int32_t id) const { TUVO_FORWARD(GetFullPathName(id), BaseString()); }
  // The next node without children in increasing id order (0 starts).
  virtual int32_t GetNextLeafId(int32_t id) const { TUVO_FORWARD(GetNextLeafId(id), -1); }

  // --- reads -----------------------------------------------------------------
  virtual UtilTypedValue GetValue(PathText path) const { TUVO_FORWARD(GetValue(path), UtilTypedValue()); }
  // Whether a value is held at the path, without making a value object
  // where the form keeps texts (an implementation that does not say reads
  // the value).
  virtual bool HasValue(PathText path) const {
    return impl_ != nullptr ? impl_->HasValue(path) : GetValue(path).IsValid();
  }
  virtual UtilTypedValue GetValue(int32_t id) const { TUVO_FORWARD(GetValue(id), UtilTypedValue()); }
  // The type of the value at the path (kTypeError when none is held); a
  // string's bytes, a zero byte inside included, go into `text`, reusing
  // its room. A form that keeps texts answers from the text without making
  // a value object (a kept text is a string).
  virtual int32_t GetText(PathText path, std::string& text) const;
  virtual int32_t GetLong(int32_t id, bool& ok) const { return Fail(impl_ ? impl_->GetLong(id, ok) : -1, ok); }
  virtual int32_t GetLong(PathText path, bool& ok) const {
    return Fail(impl_ ? impl_->GetLong(path, ok) : -1, ok);
  }
  int32_t GetLong(PathText path) const {
    bool ok = true;
    return GetLong(path, ok);
  }
  // Points into the node's own value: valid until that value changes, is
  // read as text again, or the node goes.
  virtual const char* GetStringPtr(int32_t id, bool& ok) const {
    return Fail(impl_ ? impl_->GetStringPtr(id, ok) : nullptr, ok);
  }
  virtual const char* GetStringPtr(PathText path, bool& ok) const {
    return Fail(impl_ ? impl_->GetStringPtr(path, ok) : nullptr, ok);
  }
  const char* GetStringPtr(PathText path) const {
    bool ok = true;
    return GetStringPtr(path, ok);
  }
  virtual bool GetBool(int32_t id, bool& ok) const { return Fail(impl_ ? impl_->GetBool(id, ok) : false, ok); }
  virtual bool GetBool(PathText path, bool& ok) const {
    return Fail(impl_ ? impl_->GetBool(path, ok) : false, ok);
  }
  bool GetBool(PathText path) const {
    bool ok = true;
    return GetBool(path, ok);
  }
  virtual float GetFloat(int32_t id, bool& ok) const {
    return Fail(impl_ ? impl_->GetFloat(id, ok) : 0.0F, ok);
  }
  virtual float GetFloat(PathText path, bool& ok) const {
    return Fail(impl_ ? impl_->GetFloat(path, ok) : 0.0F, ok);
  }

  // --- writes ----------------------------------------------------------------
  // The setters change an existing node of a tree and never make one.
  virtual bool SetValue(PathText path, const UtilTypedValue& value) { TUVO_FORWARD(SetValue(path, value), false); }
  virtual bool SetValue(int32_t id, const UtilTypedValue& value) { TUVO_FORWARD(SetValue(id, value), false); }
  virtual bool SetLong(PathText path, int32_t value) { TUVO_FORWARD(SetLong(path, value), false); }
  virtual bool SetLong(int32_t id, int32_t value) { TUVO_FORWARD(SetLong(id, value), false); }
  virtual bool SetString(PathText path, PathText text) { TUVO_FORWARD(SetString(path, text), false); }
  virtual bool SetString(int32_t id, PathText text) { TUVO_FORWARD(SetString(id, text), false); }
  virtual bool SetBool(PathText path, bool value) { TUVO_FORWARD(SetBool(path, value), false); }
  virtual bool SetBool(int32_t id, bool value) { TUVO_FORWARD(SetBool(id, value), false); }
  virtual bool SetFloat(PathText path, float value) { TUVO_FORWARD(SetFloat(path, value), false); }
  virtual bool SetFloat(int32_t id, float value) { TUVO_FORWARD(SetFloat(id, value), false); }
  virtual bool SetPassword(PathText path, PathText text) { TUVO_FORWARD(SetPassword(path, text), false); }
  virtual bool CheckPassword(PathText path, PathText text) const { TUVO_FORWARD(CheckPassword(path, text), false); }
  // Adds one element to a list node from its class template; the position
  // is not read.
  virtual bool NewChildNode(int32_t id, int32_t position) { TUVO_FORWARD(NewChildNode(id, position), false); }
  virtual bool DeleteNode(int32_t id) { TUVO_FORWARD(DeleteNode(id), false); }
  // Deletes the children from the last to the first; true when every one
  // went.
  virtual bool DeleteChildNodes(int32_t id);
  virtual bool ChangeChildNode(int32_t id, int32_t first, int32_t second) {
    TUVO_FORWARD(ChangeChildNode(id, first, second), false);
  }
  // Links a prepared node under `parentId`; the tree shares it from then on.
  // Returns its new id, -1 when refused.
  virtual int32_t AddChildNode(UtilNode& node, int32_t parentId, int32_t position) {
    TUVO_FORWARD(AddChildNode(node, parentId, position), -1);
  }
  // Sets a value by path, making the node and its missing ancestors.
  virtual bool PutValue(PathText path, const UtilTypedValue& value) { TUVO_FORWARD(PutValue(path, value), false); }
  // A new tree holding a copy of the subtree (names and values).
  virtual UtilValues CopyTree(int32_t id) const { TUVO_FORWARD(CopyTree(id), UtilValues()); }
  // 17-digit local standard time of the last change.
  virtual BaseString GetLastWriteTime() const { TUVO_FORWARD(GetLastWriteTime(), BaseString()); }
  virtual void TraceMember(BaseLog& log, const BaseString& name) const;
  // Empties the set back to its root.
  virtual bool Reinit(int32_t argument) { TUVO_FORWARD(Reinit(argument), false); }
  // Copies the node `sourceId` (its children only for 0) with its subtree
  // under `destinationParentId` of `destination`.
  virtual bool CopyTo(int32_t sourceId, UtilValues& destination, int32_t destinationParentId) const {
    TUVO_FORWARD(CopyTo(sourceId, destination, destinationParentId), false);
  }

 protected:
  explicit UtilValues(ImplementationRole) {}

  // On a handle without implementation every ok flag reads false.
  template <class T>
  T Fail(T result, bool& ok) const {
    if (impl_ == nullptr) ok = false;
    return result;
  }
};

}  // namespace tuvo
