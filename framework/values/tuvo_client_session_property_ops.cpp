// The tree operations of the property client: in the local modes each runs
// the tree operation of the same name on the loaded configuration.
#include "framework/base/base_lock_convention.h"
#include "framework/values/password_hash.h"
#include "framework/values/tuvo_client_session_property.h"

namespace tuvo {
namespace {

// The by-id and by-path overloads of an operation share one tag. SetPassword goes by
// kTagSetString, CheckPassword by kTagGetString, and GetAllProperty and CopyTree both by kTagTree,
// so a tag alone does not tell which method was called.
enum Tag : int32_t {
  kTagGetId = 22, kTagGetParentId = 23, kTagGetChildId = 24, kTagGetNextChildId = 25, kTagGetSize = 26,
  kTagFind = 27, kTagGetNodeName = 28, kTagGetFullPathName = 29, kTagGetValue = 30, kTagGetLong = 31,
  kTagGetString = 32, kTagGetBool = 33, kTagGetFloat = 34, kTagSetValue = 35, kTagSetLong = 36,
  kTagSetString = 37, kTagSetBool = 38, kTagSetFloat = 39, kTagNewChild = 40, kTagDelete = 41,
  kTagChange = 42, kTagTree = 60,
};

// The text of a failed string read: a pointer to the empty text.
const char kNoText[] = "";

}  // namespace

// Shared path of the operations that have no ok flag. R is deduced from the failure argument, so
// its type must be exactly the method's result type: -1 gives int32_t, false gives bool. The
// caller gets the same failure value whether the lock was not obtained or the mode is not local.
template <class R, class Local>
R TuvoClientSessionPropertyImp::Run(int32_t tag, R failure, Local local) {
  // The lock object lives until the function returns, so the mode test, the tree operation and the
  // building of the result all happen under one lock.
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, tag)) return failure;
  if (!IsLocal()) return failure;
  return local(tree_);
}

// Variant of Run for reads whose failure value could also be a real value. It writes ok only on
// its own failures; once the tree operation runs, ok is whatever that operation makes of it, so
// each lambda must pass ok on.
template <class R, class Local>
R TuvoClientSessionPropertyImp::RunOk(int32_t tag, R failure, bool& ok, Local local) {
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, tag) || !IsLocal()) {
    ok = false;
    return failure;
  }
  return local(tree_);
}

// An id lookup that cannot run gives -1, the same failure value as the other id and size queries
// below. Callers must test for it before using the result as an id.
int32_t TuvoClientSessionPropertyImp::GetId(int32_t parentId, PathText path) {
  return Run(kTagGetId, -1, [&](UtilValues& t) { return t.GetId(parentId, path); });
}
int32_t TuvoClientSessionPropertyImp::GetId(PathText path) {
  return Run(kTagGetId, -1, [&](UtilValues& t) { return t.GetId(path); });
}
int32_t TuvoClientSessionPropertyImp::GetParentId(int32_t id) {
  return Run(kTagGetParentId, -1, [&](UtilValues& t) { return t.GetParentId(id); });
}
int32_t TuvoClientSessionPropertyImp::GetChildId(int32_t id, int32_t index) {
  return Run(kTagGetChildId, -1, [&](UtilValues& t) { return t.GetChildId(id, index); });
}
int32_t TuvoClientSessionPropertyImp::GetNextChildId(int32_t id) {
  return Run(kTagGetNextChildId, -1, [&](UtilValues& t) { return t.GetNextChildId(id); });
}
// The failure value is -1 and not 0, so a size that could not be read stays distinct from a node
// without children.
int32_t TuvoClientSessionPropertyImp::GetSizeOfChildlen(int32_t id) {
  return Run(kTagGetSize, -1, [&](UtilValues& t) { return t.GetSizeOfChildlen(id); });
}
int32_t TuvoClientSessionPropertyImp::Find(int32_t startId, PathText path, const UtilTypedValue& value) {
  return Run(kTagFind, -1, [&](UtilValues& t) { return t.Find(startId, path, value); });
}
// A name that cannot be read comes back as a BaseString made with kMakeEmpty; there is no flag to
// tell this failure from an empty name.
BaseString TuvoClientSessionPropertyImp::GetNodeName(int32_t id) {
  return Run(kTagGetNodeName, BaseString(0, 0, kMakeEmpty), [&](UtilValues& t) { return t.GetNodeName(id); });
}
BaseString TuvoClientSessionPropertyImp::GetFullPathName(int32_t id) {
  return Run(kTagGetFullPathName, BaseString(0, 0, kMakeEmpty), [&](UtilValues& t) { return t.GetFullPathName(id); });
}
// On failure the caller receives a default-constructed UtilTypedValue, so it has to examine the
// value itself before reading from it.
UtilTypedValue TuvoClientSessionPropertyImp::GetValue(PathText path) {
  return Run(kTagGetValue, UtilTypedValue(), [&](UtilValues& t) { return t.GetValue(path); });
}
UtilTypedValue TuvoClientSessionPropertyImp::GetValue(int32_t id) {
  return Run(kTagGetValue, UtilTypedValue(), [&](UtilValues& t) { return t.GetValue(id); });
}
// A stored -1 and a failed read look alike in the result, and only ok separates them. Outside the
// local modes, GetLong(7, ok) returns -1 with ok set to false and never reaches the tree.
int32_t TuvoClientSessionPropertyImp::GetLong(int32_t id, bool& ok) {
  return RunOk(kTagGetLong, -1, ok, [&](UtilValues& t) { return t.GetLong(id, ok); });
}
int32_t TuvoClientSessionPropertyImp::GetLong(PathText path, bool& ok) {
  return RunOk(kTagGetLong, -1, ok, [&](UtilValues& t) { return t.GetLong(path, ok); });
}
// The failure text has static storage, so the pointer returned for a failed read stays valid and
// can be read as an empty string. Check ok to tell it from a setting that is really empty.
const char* TuvoClientSessionPropertyImp::GetStringPtr(int32_t id, bool& ok) {
  return RunOk(kTagGetString, kNoText, ok, [&](UtilValues& t) { return t.GetStringPtr(id, ok); });
}
const char* TuvoClientSessionPropertyImp::GetStringPtr(PathText path, bool& ok) {
  return RunOk(kTagGetString, kNoText, ok, [&](UtilValues& t) { return t.GetStringPtr(path, ok); });
}
// The failure value false is also an ordinary setting, so a caller that ignores ok takes an
// unreadable flag for one that is switched off.
bool TuvoClientSessionPropertyImp::GetBool(int32_t id, bool& ok) {
  return RunOk(kTagGetBool, false, ok, [&](UtilValues& t) { return t.GetBool(id, ok); });
}
bool TuvoClientSessionPropertyImp::GetBool(PathText path, bool& ok) {
  return RunOk(kTagGetBool, false, ok, [&](UtilValues& t) { return t.GetBool(path, ok); });
}
// The F suffix matters: R is deduced from this argument, and a plain 0.0 would make RunOk work in
// double instead of float.
float TuvoClientSessionPropertyImp::GetFloat(int32_t id, bool& ok) {
  return RunOk(kTagGetFloat, 0.0F, ok, [&](UtilValues& t) { return t.GetFloat(id, ok); });
}
float TuvoClientSessionPropertyImp::GetFloat(PathText path, bool& ok) {
  return RunOk(kTagGetFloat, 0.0F, ok, [&](UtilValues& t) { return t.GetFloat(path, ok); });
}
// False covers both a refusal by the tree and a call that never reached it, and the setters below
// follow the same rule.
bool TuvoClientSessionPropertyImp::SetValue(PathText path, const UtilTypedValue& value) {
  return Run(kTagSetValue, false, [&](UtilValues& t) { return t.SetValue(path, value); });
}
bool TuvoClientSessionPropertyImp::SetValue(int32_t id, const UtilTypedValue& value) {
  return Run(kTagSetValue, false, [&](UtilValues& t) { return t.SetValue(id, value); });
}
bool TuvoClientSessionPropertyImp::SetLong(PathText path, int32_t value) {
  return Run(kTagSetLong, false, [&](UtilValues& t) { return t.SetLong(path, value); });
}
bool TuvoClientSessionPropertyImp::SetLong(int32_t id, int32_t value) {
  return Run(kTagSetLong, false, [&](UtilValues& t) { return t.SetLong(id, value); });
}
bool TuvoClientSessionPropertyImp::SetString(PathText path, PathText text) {
  return Run(kTagSetString, false, [&](UtilValues& t) { return t.SetString(path, text); });
}
bool TuvoClientSessionPropertyImp::SetString(int32_t id, PathText text) {
  return Run(kTagSetString, false, [&](UtilValues& t) { return t.SetString(id, text); });
}
bool TuvoClientSessionPropertyImp::SetBool(PathText path, bool value) {
  return Run(kTagSetBool, false, [&](UtilValues& t) { return t.SetBool(path, value); });
}
bool TuvoClientSessionPropertyImp::SetBool(int32_t id, bool value) {
  return Run(kTagSetBool, false, [&](UtilValues& t) { return t.SetBool(id, value); });
}
bool TuvoClientSessionPropertyImp::SetFloat(PathText path, float value) {
  return Run(kTagSetFloat, false, [&](UtilValues& t) { return t.SetFloat(path, value); });
}
bool TuvoClientSessionPropertyImp::SetFloat(int32_t id, float value) {
  return Run(kTagSetFloat, false, [&](UtilValues& t) { return t.SetFloat(id, value); });
}
// Stores only the hash of the text, as an ordinary string setting at the path. A null text is
// refused at once, while a text that is merely empty goes on to the hashing.
bool TuvoClientSessionPropertyImp::SetPassword(PathText path, PathText text) {
  if (text.IsNull()) return false;
  // Hashing comes before Run takes the lock, so other users of the tree do not wait for it. An
  // empty hash counts as a failure, and the old setting is then left as it was.
  const std::string hash = HashPassword(text.View());
  if (hash.empty()) return false;
  return Run(kTagSetString, false, [&](UtilValues& t) { return t.SetString(path, hash); });
}
// Reads the stored hash and verifies the text against it. A null text, a failed read and a wrong
// password all give false.
bool TuvoClientSessionPropertyImp::CheckPassword(PathText path, PathText text) {
  if (text.IsNull()) return false;
  std::string stored;
  const bool read = Run(kTagGetString, false, [&](UtilValues& t) {
    bool ok = true;
    const char* value = t.GetStringPtr(path, ok);
    if (!ok || value == nullptr) return false;
    // The text is copied into a local string while the lock is still held, because the pointer
    // comes from the tree and another call could change the setting once the lock is released.
    stored = value;
    return true;
  });
  // Verification runs after the lock is released, and is skipped when the read failed, so it never
  // sees the initial empty string of a failed read.
  return read && VerifyPassword(text.View(), stored);
}
bool TuvoClientSessionPropertyImp::NewChildNode(int32_t id, int32_t index) {
  return Run(kTagNewChild, false, [&](UtilValues& t) { return t.NewChildNode(id, index); });
}
bool TuvoClientSessionPropertyImp::DeleteNode(int32_t id) {
  return Run(kTagDelete, false, [&](UtilValues& t) { return t.DeleteNode(id); });
}
bool TuvoClientSessionPropertyImp::ChangeChildNode(int32_t id, int32_t first, int32_t second) {
  return Run(kTagChange, false, [&](UtilValues& t) { return t.ChangeChildNode(id, first, second); });
}
// The result is constructed with kCopyShare from the whole loaded tree, while CopyTree below
// leaves the copying to the tree and starts from a given node. Both give a default UtilValues on
// failure.
UtilValues TuvoClientSessionPropertyImp::GetAllProperty() {
  return Run(kTagTree, UtilValues(), [&](UtilValues& t) { return UtilValues(t, kCopyShare); });
}
UtilValues TuvoClientSessionPropertyImp::CopyTree(int32_t id) {
  return Run(kTagTree, UtilValues(), [&](UtilValues& t) { return t.CopyTree(id); });
}

}  // namespace tuvo
