#pragma once
// The tree form of the values: every node under its id, the root 0.
// The tree takes no lock inside its operations; code that shares a tree
// between threads brackets each use with Lock(tag) / Unlock(tag).
#include <map>
#include <string>
#include <vector>

#include "framework/values/tree/util_values.h"
#include "framework/values/tree/values_lazy_lock.h"

namespace tuvo {

class UtilValuesTree final : public UtilValues {
 public:
  explicit UtilValuesTree(int32_t argument = 0);
  ~UtilValuesTree() override;
  UtilValuesTree(const UtilValuesTree&) = delete;
  UtilValuesTree& operator=(const UtilValuesTree&) = delete;

  UtilValues* NewInstance(int32_t argument) override { return new UtilValuesTree(argument); }
  // Names and values in the same shape; no attributes, fresh ids.
  UtilValues* Clone() override;
  bool Lock(int32_t tag) override { return lock_.Lock(tag); }
  bool Unlock(int32_t tag) override { return lock_.Unlock(tag); }

  using UtilValues::GetBool;
  using UtilValues::GetLong;
  using UtilValues::GetStringPtr;

  int32_t GetId(PathText path) const override;
  int32_t GetId(int32_t parentId, PathText path) const override;
  int32_t GetParentId(int32_t id) const override;
  int32_t GetChildId(int32_t id, int32_t index) const override;
  int32_t GetNextChildId(int32_t id) const override;
  int32_t GetSizeOfChildlen(int32_t id) const override;
  int32_t Find(int32_t startId, const UtilValues& pattern) const override;
  int32_t Find(int32_t startId, PathText path, const UtilTypedValue& value) const override;
  UtilNode GetNode(int32_t id) const override;
  const UtilNode* PeekNode(int32_t id) const override;
  BaseString GetNodeName(int32_t id) const override;
  BaseString GetFullPathName(int32_t id) const override;
  int32_t GetNextLeafId(int32_t id) const override;

  UtilTypedValue GetValue(PathText path) const override;
  UtilTypedValue GetValue(int32_t id) const override;
  int32_t GetLong(int32_t id, bool& ok) const override;
  int32_t GetLong(PathText path, bool& ok) const override;
  const char* GetStringPtr(int32_t id, bool& ok) const override;
  const char* GetStringPtr(PathText path, bool& ok) const override;
  bool GetBool(int32_t id, bool& ok) const override;
  bool GetBool(PathText path, bool& ok) const override;
  float GetFloat(int32_t id, bool& ok) const override;
  float GetFloat(PathText path, bool& ok) const override;

  bool SetValue(PathText path, const UtilTypedValue& value) override;
  bool SetValue(int32_t id, const UtilTypedValue& value) override;
  bool SetLong(PathText path, int32_t value) override;
  bool SetLong(int32_t id, int32_t value) override;
  bool SetString(PathText path, PathText text) override;
  bool SetString(int32_t id, PathText text) override;
  bool SetBool(PathText path, bool value) override;
  bool SetBool(int32_t id, bool value) override;
  bool SetFloat(PathText path, float value) override;
  bool SetFloat(int32_t id, float value) override;
  bool SetPassword(PathText path, PathText text) override;
  bool CheckPassword(PathText path, PathText text) const override;
  bool NewChildNode(int32_t id, int32_t position) override;
  bool DeleteNode(int32_t id) override;
  bool ChangeChildNode(int32_t id, int32_t first, int32_t second) override;
  int32_t AddChildNode(UtilNode& node, int32_t parentId, int32_t position) override;
  bool PutValue(PathText path, const UtilTypedValue& value) override;
  UtilValues CopyTree(int32_t id) const override;
  BaseString GetLastWriteTime() const override;
  void TraceMember(BaseLog& log, const BaseString& name) const override;
  bool Reinit(int32_t argument) override;
  bool CopyTo(int32_t sourceId, UtilValues& destination, int32_t destinationParentId) const override;

  // How many candidate ids AddChildNode tries before it gives up.
  static constexpr int32_t kIdSearchLimit = 10000;

 private:
  UtilNode* Node(int32_t id) const;
  // Enter a node under its id in the maps, and take it out again.
  void Enter(int32_t id, const UtilNode& node);
  void Leave(int32_t id);
  // The node's value object when the node exists and holds a value.
  UtilTypedValue* ValueOf(int32_t id) const;
  // Resolves `path` step by step from `id`.
  int32_t Resolve(int32_t id, std::string_view path) const;
  // The full path; false when a node on the way is missing.
  bool RenderPath(int32_t id, std::string& out) const;
  // 1 when the full path holds an indexed segment (or a name with "["), so
  // that it has no place in the path map; 0 when it holds none; -1 when a
  // link on the way is broken. Found without rendering the path. With
  // `depth`, the walk goes on to the root and stores the number of steps
  // (-1 when a node on the way is missing).
  int32_t PathIndexed(int32_t id, int32_t* depth = nullptr) const;
  bool IsWithin(int32_t id, int32_t ancestor) const;
  bool DeleteNode(int32_t id, int32_t level);
  bool CopyTo(int32_t sourceId, UtilValues& destination, int32_t destinationParentId, int32_t level) const;
  // Stores a typed value of the setter's kind in an existing node.
  template <class Apply>
  bool Store(int32_t id, Apply apply);
  void Touch();

  ValuesLazyLock lock_;
  int32_t nextId_ = 0;
  UtilNode root_;
  mutable std::map<int32_t, UtilNode> mainMap_;
  // The same nodes by id for the ids below kDenseIds, so that a lookup is
  // one step: entry k points into mainMap_ at id k, null when there is none.
  // Bounded, since ids only grow: higher ids are looked up in mainMap_.
  static constexpr int32_t kDenseIds = 1 << 16;
  std::vector<UtilNode*> byId_;
  // Unindexed full paths at the time each node was added: a node inserted
  // in front of the first sibling of its name may not take over its path.
  std::map<std::string, int32_t, std::less<>> pathMap_;
  int64_t lastWriteMs_ = 0;
};

}  // namespace tuvo
