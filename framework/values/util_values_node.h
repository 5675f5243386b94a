#pragma once
// The node implementation of the values trees.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/base/base_log.h"
#include "framework/values/util_node.h"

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
  int32_t IndexOfChildId(int32_t childId) const override;
  int32_t GetSizeOfChildlen() const override { return static_cast<int32_t>(children_.size()); }
  bool ChangeChildNode(int32_t first, int32_t second) override;
  bool InsertAttribute(PathText name, const UtilTypedValue& value) override;
  bool DeleteAttribute(PathText name) override;
  UtilTypedValue GetAttribute(PathText name) const override;
  bool SetListIndex(int32_t index) override;
  int32_t GetListIndex() const override { return listIndex_; }

 private:
  void LogError(const char* operation, const char* message);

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
  std::map<std::string, UtilTypedValue, std::less<>> attributes_;
  int32_t listIndex_ = 0;
};

}  // namespace tuvo
