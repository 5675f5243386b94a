#pragma once
// A node of a values tree: id, name, typed value, parent id, the ordered
// children (ids with their names) and named attributes. The node keeps the
// structure; the tree maps ids to nodes.
#include <string>
#include <string_view>

#include "framework/base/text/base_string.h"
#include "framework/base/object/util_handle.h"
#include "framework/base/object/util_typed_value.h"
#include "framework/values/tree/path_text.h"

namespace tuvo {

class UtilNode : public UtilHandle<UtilNode> {
 public:
  // An empty handle.
  UtilNode() : UtilHandle(0, 0, kMakeEmpty) {}
  UtilNode(int32_t argument, int32_t slot, int32_t mode) : UtilHandle(argument, slot, mode) {}
  UtilNode(const UtilNode& other) = default;
  UtilNode(const UtilNode& other, int32_t copyMode) : UtilHandle(other, copyMode) {}
  UtilNode(UtilNode&&) noexcept = default;
  UtilNode& operator=(const UtilNode& other) = default;

  // On a handle: release, then deep-copy the other node (name, value,
  // attributes). On a node: take the other's name and value only.
  virtual UtilNode& Assign(const UtilNode& other) {
    UtilHandle::operator=(other);
    return *this;
  }
  virtual bool SetId(int32_t id) { TUVO_FORWARD(SetId(id), false); }
  virtual int32_t GetId() const { TUVO_FORWARD(GetId(), -1); }
  virtual bool SetName(PathText name) { TUVO_FORWARD(SetName(name), false); }
  virtual BaseString GetName() const { TUVO_FORWARD(GetName(), BaseString()); }
  // The name without a copy; valid until the name changes.
  virtual std::string_view GetNameView() const { TUVO_FORWARD(GetNameView(), std::string_view()); }
  // The value becomes a copy of `value`; an empty handle empties it.
  virtual bool SetValue(const UtilTypedValue& value) { TUVO_FORWARD(SetValue(value), false); }
  // An independent copy of the value.
  virtual UtilTypedValue GetValue() const { TUVO_FORWARD(GetValue(), UtilTypedValue("", 0, kMakeOwning)); }
  // The node's own value object, for reads and in-place changes by its tree;
  // null on an empty handle.
  virtual UtilTypedValue* GetValueObject() const { TUVO_FORWARD(GetValueObject(), nullptr); }
  virtual bool SetParentId(int32_t id) { TUVO_FORWARD(SetParentId(id), false); }
  virtual int32_t GetParentId() const { TUVO_FORWARD(GetParentId(), -1); }

  // Children: -1 (or a position at or past the end) appends.
  virtual bool AddChildId(int32_t childId, int32_t position, PathText childName) {
    TUVO_FORWARD(AddChildId(childId, position, childName), false);
  }
  // Removes the child entry at `position` (-1: the last).
  virtual bool DelateChildId(int32_t position) { TUVO_FORWARD(DelateChildId(position), false); }
  // Resolves one path step: "name", "name[n]" (occurrence n), "[n]".
  virtual int32_t GetChildIdByName(PathText step) const { TUVO_FORWARD(GetChildIdByName(step), -1); }
  virtual int32_t GetChildId(int32_t position) const { TUVO_FORWARD(GetChildId(position), -1); }
  // The child's path segment: its name, with "[k]" when k earlier siblings
  // share the name.
  virtual BaseString GetChildNameWithIndex(int32_t childId) const {
    TUVO_FORWARD(GetChildNameWithIndex(childId), BaseString(0, 0, kMakeEmpty));
  }
  // Appends that segment to `out`; false when the id is not a child.
  virtual bool AppendChildSegment(std::string& out, int32_t childId) const {
    TUVO_FORWARD(AppendChildSegment(out, childId), false);
  }
  // The parts of that segment without building it: the name the child was
  // added under (a view valid until the children change) and the number of
  // earlier siblings of that name; -1 when the id is not a child.
  virtual int32_t GetChildSegment(int32_t childId, std::string_view& name) const {
    TUVO_FORWARD(GetChildSegment(childId, name), -1);
  }
  virtual int32_t IndexOfChildId(int32_t childId) const { TUVO_FORWARD(IndexOfChildId(childId), -1); }
  virtual int32_t GetSizeOfChildlen() const { TUVO_FORWARD(GetSizeOfChildlen(), -1); }
  virtual bool ChangeChildNode(int32_t first, int32_t second) { TUVO_FORWARD(ChangeChildNode(first, second), false); }

  // Attributes: the node shares the inserted value object.
  virtual bool InsertAttribute(PathText name, const UtilTypedValue& value) {
    TUVO_FORWARD(InsertAttribute(name, value), false);
  }
  virtual bool DeleteAttribute(PathText name) { TUVO_FORWARD(DeleteAttribute(name), false); }
  // Shares the attribute's value; an empty typed value when there is none.
  virtual UtilTypedValue GetAttribute(PathText name) const {
    TUVO_FORWARD(GetAttribute(name), UtilTypedValue("", 0, kMakeOwning));
  }
  // InsertAttribute of a new string value holding `text`, which no handle
  // shares yet: readers of many attributes need not make a value for each.
  virtual bool InsertAttributeText(PathText name, std::string_view text) {
    TUVO_FORWARD(InsertAttributeText(name, text), false);
  }
  // An attribute read in place: present or not, its text (valid until the
  // attribute changes or is read as text again) and, when a handle shares
  // it, its value object.
  struct AttributeView {
    bool present = false;
    std::string_view text;
    const UtilTypedValue* value = nullptr;
  };
  virtual AttributeView ViewAttribute(PathText name) const { TUVO_FORWARD(ViewAttribute(name), AttributeView()); }
  virtual bool SetListIndex(int32_t index) { TUVO_FORWARD(SetListIndex(index), false); }
  virtual int32_t GetListIndex() const { TUVO_FORWARD(GetListIndex(), -1); }

 protected:
  explicit UtilNode(ImplementationRole) {}
};

}  // namespace tuvo
