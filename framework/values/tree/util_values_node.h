#pragma once
// The node implementation of the values trees.
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/base/log/base_log.h"
#include "framework/values/tree/util_node.h"

namespace tuvo {

class UtilValuesNode final : public UtilNode {
 public:
  explicit UtilValuesNode(int32_t argument = 0);

  UtilNode* NewInstance(int32_t argument) override { return new UtilValuesNode(argument); }
  // Name, value and attributes (each value cloned); no id, parent or children.
  UtilNode* Clone() override;
  bool InitInstance() override;

  UtilNode& Assign(const UtilNode& other) override;
  bool SetId(int32_t id) override;
  int32_t GetId() const override { return id_; }
  bool SetName(PathText name) override;
  BaseString GetName() const override { return BaseString(std::string_view(name_)); }
  std::string_view GetNameView() const override { return name_; }
  bool SetValue(const UtilTypedValue& value) override;
  UtilTypedValue GetValue() const override;
  UtilTypedValue* GetValueObject() const override { return &value_; }
  bool SetParentId(int32_t id) override;
  int32_t GetParentId() const override { return parentId_; }
  bool AddChildId(int32_t childId, int32_t position, PathText childName) override;
  bool DelateChildId(int32_t position) override;
  int32_t GetChildIdByName(PathText step) const override;
  int32_t GetChildId(int32_t position) const override;
  BaseString GetChildNameWithIndex(int32_t childId) const override;
  bool AppendChildSegment(std::string& out, int32_t childId) const override;
  int32_t GetChildSegment(int32_t childId, std::string_view& name) const override;
  int32_t IndexOfChildId(int32_t childId) const override;
  int32_t GetSizeOfChildlen() const override { return static_cast<int32_t>(children_.size()); }
  bool ChangeChildNode(int32_t first, int32_t second) override;
  bool InsertAttribute(PathText name, const UtilTypedValue& value) override;
  bool DeleteAttribute(PathText name) override;
  UtilTypedValue GetAttribute(PathText name) const override;
  bool InsertAttributeText(PathText name, std::string_view text) override;
  AttributeView ViewAttribute(PathText name) const override;
  bool SetListIndex(int32_t index) override;
  int32_t GetListIndex() const override { return listIndex_; }

 private:
  // An attribute kept as its text until a handle asks to share its value.
  // The handle lives behind a pointer: assigning handles copies deeply,
  // and moving entries in the list must not.
  struct Attribute {
    std::string name;
    std::string text;                       // the string value while `value` is null
    std::unique_ptr<UtilTypedValue> value;  // the shared value, once a handle shares it
  };
  // Positions of the children by name and by id, kept for nodes with many
  // children so that path steps and segments do not scan the lists.
  struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
  };
  struct ChildIndex {
    std::unordered_map<std::string, std::vector<int32_t>, StringHash, std::equal_to<>> byName;  // ascending
    std::unordered_map<int32_t, int32_t> byId;  // first position of each id
  };
  // Below this many children a scan of the names is quicker than hashing.
  static constexpr size_t kIndexFrom = 16;

  void LogError(const char* operation, const char* message);
  // The index when the node has enough children for one; built on demand.
  ChildIndex* Index() const;
  Attribute* FindAttribute(std::string_view name) const;
  // Bit of a known attribute name, 0 for any other name.
  static uint32_t KnownBit(std::string_view name);

  // Made on the first error: most nodes never write a record, and a tree
  // holds many thousands of them.
  std::unique_ptr<BaseLog> log_;
  int32_t id_ = -1;
  std::string name_;
  mutable UtilTypedValue value_;
  int32_t parentId_ = -1;
  // Parallel lists: entry k of the names names the child whose id is entry k.
  std::vector<int32_t> children_;
  std::vector<std::string> childrenName_;
  // Dropped whenever the lists change other than at their end.
  mutable std::unique_ptr<ChildIndex> index_;
  // Attributes of the names the XML form knows whose text is empty and that
  // no handle shares, one bit each (most attributes of a read file); all
  // others in the list.
  mutable uint32_t emptyKnown_ = 0;
  mutable std::vector<Attribute> attributes_;
  int32_t listIndex_ = 0;
};

}  // namespace tuvo
