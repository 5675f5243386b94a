#pragma once
// The flat form of the values that carries a message's header fields and
// parameters: one entry per full path, no intermediate nodes, and two fixed
// roots, "/param" (id 10000) and "/data" (id 20000), whose children are the
// entries under them in the order they were first put. Operations that need
// a real tree write an "Illegal Method" record and fail.
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/values/tree/util_values.h"
#include "framework/values/tree/values_lazy_lock.h"
#include "platform/sync/annotated_mutex.h"

namespace tuvo {

class UtilValuesFlat final : public UtilValues {
 public:
  static constexpr int32_t kParamId = 10000;
  static constexpr int32_t kDataId = 20000;

  explicit UtilValuesFlat(int32_t argument = 0);
  ~UtilValuesFlat() override;
  UtilValuesFlat(const UtilValuesFlat&) = delete;
  UtilValuesFlat& operator=(const UtilValuesFlat&) = delete;

  UtilValues* NewInstance(int32_t argument) override { return new UtilValuesFlat(argument); }
  // Every entry with its own copy of the value, numbered afresh from 1.
  UtilValues* Clone() override;
  bool Lock(int32_t tag) override { return lock_.Lock(tag); }
  bool Unlock(int32_t tag) override { return lock_.Unlock(tag); }

  using UtilValues::GetBool;
  using UtilValues::GetLong;
  using UtilValues::GetStringPtr;

  int32_t GetId(PathText path) const override;
  int32_t GetId(int32_t parentId, PathText name) const override;
  int32_t GetParentId(int32_t id) const override;
  int32_t GetChildId(int32_t id, int32_t index) const override;
  int32_t GetNextChildId(int32_t id) const override;
  int32_t GetSizeOfChildlen(int32_t id) const override;
  int32_t Find(int32_t startId, const UtilValues& pattern) const override;
  int32_t Find(int32_t startId, PathText path, const UtilTypedValue& value) const override;
  UtilNode GetNode(int32_t id) const override;
  BaseString GetNodeName(int32_t id) const override;
  BaseString GetFullPathName(int32_t id) const override;
  int32_t GetNextLeafId(int32_t id) const override;

  UtilTypedValue GetValue(PathText path) const override;
  bool HasValue(PathText path) const override;
  UtilTypedValue GetValue(int32_t id) const override;
  int32_t GetText(PathText path, std::string& text) const override;
  int32_t GetLong(int32_t id, bool& ok) const override;
  int32_t GetLong(PathText path, bool& ok) const override;
  const char* GetStringPtr(int32_t id, bool& ok) const override;
  const char* GetStringPtr(PathText path, bool& ok) const override;
  bool GetBool(int32_t id, bool& ok) const override;
  bool GetBool(PathText path, bool& ok) const override;
  float GetFloat(int32_t id, bool& ok) const override;
  float GetFloat(PathText path, bool& ok) const override;

  // By path: replaces the value of exactly that path, or puts a new entry.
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
  bool DeleteChildNodes(int32_t id) override;
  bool ChangeChildNode(int32_t id, int32_t first, int32_t second) override;
  int32_t AddChildNode(UtilNode& node, int32_t parentId, int32_t position) override;
  // Stores the value object itself (shared, not copied) under the path,
  // with "/" put in front when missing.
  bool PutValue(PathText path, const UtilTypedValue& value) override;
  // Puts a string value as PutValue would, keeping only its text: the value
  // object is made when one is asked for (GetValue), and the reads by type
  // answer from the text. A received message's header fields are put this
  // way, and most of them are never read as an object. A text read through
  // GetStringPtr stays where it is until the next PutText on the set.
  bool PutText(PathText path, std::string_view text);
  UtilValues CopyTree(int32_t id) const override;
  BaseString GetLastWriteTime() const override;
  void TraceMember(BaseLog& log, const BaseString& name) const override;
  bool Reinit(int32_t argument) override;
  bool CopyTo(int32_t sourceId, UtilValues& destination, int32_t destinationParentId) const override;

 private:
  enum List : int8_t { kNoList, kParamList, kDataList };
  // A path or a text in one of the set's byte stores: its bytes followed by
  // a zero byte, so a text reads as a C text in place.
  struct Bytes {
    uint32_t at = 0;
    uint32_t size = 0;
  };
  struct Entry {
    Bytes path;  // in paths_
    int32_t id;
    List list;
    int32_t listPosition;
    // For an entry put as text: its value until the value object is made
    // from it (hasText false: none).
    bool hasText;
    Bytes text;  // in texts_
    UtilTypedValue value;
  };
  // Below this many entries a path is found by a plain scan.
  static constexpr size_t kIndexThreshold = 16;

  Entry* FindPath(std::string_view path) const;
  // Null for a null path.
  const Entry* FindEntry(PathText path) const;
  // The entry's value when it holds one; null (and `ok` false) otherwise.
  const UtilTypedValue* Held(const Entry* entry, bool& ok) const;
  // The text of an entry put as text whose value object is not made yet
  // (null when there is none); valid until the next PutText.
  const char* PlainText(const Entry* entry, std::string_view& text) const;
  std::string_view PathOf(const Entry& entry) const { return View(paths_, entry.path); }
  static std::string_view View(const std::string& store, Bytes bytes) { return {store.data() + bytes.at, bytes.size}; }
  // Adds the bytes and their zero byte at the end of a store.
  static Bytes Keep(std::string& store, std::string_view bytes);
  // The entry's value object, made from its text when it has none yet.
  const UtilTypedValue& ValueOf(Entry& entry) const;
  // The reads by type, from the text or the value object.
  int32_t LongOf(const Entry* entry, bool& ok) const;
  const char* StringPtrOf(const Entry* entry, bool& ok) const;
  bool BoolOf(const Entry* entry, bool& ok) const;
  float FloatOf(const Entry* entry, bool& ok) const;
  // Keeps the full path ("/" put in front when missing) at the end of
  // paths_ and takes the id a new entry takes; false for a path that cannot
  // be put. A path that is there already gives its bytes back (DropPath).
  bool NewPath(PathText path, Bytes& full, int32_t& id);
  void DropPath(Bytes full) { paths_.resize(full.at); }
  // The entry no longer has its kept text; those bytes are counted as
  // unused until CompactTexts.
  void DropText(Entry& entry);
  // Keeps only the texts still in use: a set whose texts are put again
  // and again does not grow without end.
  void CompactTexts();
  Entry* FindId(int32_t id) const;
  int32_t NextId();
  Entry& Append(int32_t id, Bytes path, const UtilTypedValue& value);
  // Replaces the value of exactly `path`, or puts a new entry.
  bool Store(PathText path, const UtilTypedValue& value);
  bool Store(int32_t id, const UtilTypedValue& value);
  void IllegalMethod(int32_t number) const;

  ValuesLazyLock lock_;
  mutable std::once_flag logOnce_;
  mutable std::unique_ptr<BaseLog> log_;
  int32_t counter_ = 0;
  // True once the counter went round; ids may then be in use again.
  bool wrapped_ = false;
  // In increasing id order.
  mutable std::vector<Entry> entries_;
  struct PathHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_map<std::string, int32_t, PathHash, std::equal_to<>> pathIndex_;
  std::vector<int32_t> params_;
  std::vector<int32_t> data_;
  // The paths and the kept texts of the entries, each in one buffer a set
  // instead of a string an entry. A text put again is kept anew at the end.
  std::string paths_;
  std::string texts_;
  size_t unusedTextBytes_ = 0;
  // Taken where a text entry's value object may be made (a read through
  // GetValue) and where its text is read instead: readers of one set may
  // be on several threads.
  mutable Mutex textLock_;
};

}  // namespace tuvo
