// The tree operations of the property client: in the local modes each runs
// the tree operation of the same name on the loaded configuration; in
// remote mode each is one request of the property protocol.
#include <string>

#include "framework/base/lock/base_lock_convention.h"
#include "framework/values/cipher/password_hash.h"
#include "framework/values/property/tuvo_client_session_property.h"
#include "framework/values/tree/util_values_io.h"

namespace tuvo {
namespace {

// These tags go to LockOrReport and to the remote Call, to mark the records of a failed operation.
// An id overload and its path overload share one tag, and SetPassword, CheckPassword,
// GetAllProperty and CopyTree borrow or share tags as well, so in remote mode the name passed
// beside the tag is what tells such operations apart.
enum PropertyOpsTag : int32_t {
  kTagGetId = 22, kTagGetParentId = 23, kTagGetChildId = 24, kTagGetNextChildId = 25, kTagGetSize = 26,
  kTagFind = 27, kTagGetNodeName = 28, kTagGetFullPathName = 29, kTagGetValue = 30, kTagGetLong = 31,
  kTagGetString = 32, kTagGetBool = 33, kTagGetFloat = 34, kTagSetValue = 35, kTagSetLong = 36,
  kTagSetString = 37, kTagSetBool = 38, kTagSetFloat = 39, kTagNewChild = 40, kTagDelete = 41,
  kTagChange = 42, kTagTree = 60,
};

// The text of a failed string read: a pointer to the empty text.
const char kNoText[] = "";

// A remote text read hands out a copy that belongs to the calling thread:
// no transport thread and no other caller can replace it under the reader.
const char* KeepForCaller(const UtilTypedValue& value) {
  // There is one buffer per thread, not per client or per call. The returned pointer holds until
  // the same thread makes its next remote text read, even on another client, so a caller that
  // needs two texts at once must copy the first before asking for the second.
  thread_local std::string kept;
  kept.assign(value.GetStringView());
  return kept.c_str();
}

// Fields not set here keep their defaults: an empty path, and -1 for both indexes. Callers whose
// request kind needs an index add it afterwards.
PropertyRequest ById(int32_t kind, int32_t id) {
  PropertyRequest r;
  r.kind = kind;
  r.id = id;
  return r;
}

PropertyRequest ByPath(int32_t kind, PathText path) {
  PropertyRequest r;
  r.kind = kind;
  r.path.assign(path.View());
  return r;
}

// Completes a set request that already carries its id or path. The value is taken with kCopyDeep,
// not as a shared handle, because the request is queued for the protocol's own thread.
PropertyRequest Setting(PropertyRequest r, const UtilTypedValue& value, const char* type) {
  r.value = UtilTypedValue(value, kCopyDeep);
  r.typeName = type;
  return r;
}

// A value whose type has no case here is sent as "string", so a new value type needs its own case
// before SetValue can name it to the service.
const char* TypeName(const UtilTypedValue& value) {
  switch (value.GetType()) {
    case kTypeLong: return "long";
    case kTypeBool: return "bool";
    case kTypeFloat: return "float";
    default: return "string";
  }
}

UtilTypedValue PathTextValue(PathText text) {
  UtilTypedValue value("", 0, kMakeOwning);
  text.StoreIn(value);
  return value;
}

// The two overloads let each typed getter be written alike for ids and paths. The request does not
// say which type is wanted: the service sends the value as it holds it, and the getter converts it
// on this side.
PropertyRequest ValueRequest(int32_t id) { return ById(kRequestValueById, id); }
PropertyRequest ValueRequest(PathText path) { return ByPath(kRequestValueByPath, path); }

// The answer of a remote value read. A reply that names no type (the node
// has no value) fails the read, as the same read does in the local modes.
template <class Read>
auto ValueAnswer(Read read) {
  // `read` runs even when the value is not valid; RunOk then drops its result because `answered`
  // is false. With KeepForCaller this means that a failed read also replaces the text kept from an
  // earlier one.
  return [read](const PropertyReply& reply, bool& answered) {
    answered = reply.value.IsValid();
    return read(reply.value);
  };
}

// An OK reply that carried no id yields -1, the same result as a failed request.
auto Id(const PropertyReply& reply) { return reply.id; }
// For requests whose only answer is success or failure. Run calls it only after Call has returned
// true, so reaching it already means success.
auto Answered(const PropertyReply&) { return true; }

// The tree a GETALL or GETTREE reply carries, read into a new tree; a
// handle without a tree when the text cannot be read.
UtilValues TreeOf(const PropertyReply& reply) {
  // The tree is handed out only after LoadMemory has succeeded, so a caller never gets a half-read
  // one. An empty payload is turned away before the parser is tried.
  UtilValues tree(0, kValuesTree, kMakeShared);
  UtilValuesIO io(0, 0, kMakeOwning);
  if (reply.payload.empty() || !io.LoadMemory(tree, reply.payload)) return UtilValues();
  return tree;
}

}  // namespace

// Runs one operation in whichever mode the client is in. `local` runs with the lock held and may
// use the tree freely; `ask` and `answer` run after its release and must not touch the client's
// members. R is deduced from `failure`, so that argument fixes the return type: the -1 in GetId
// makes it int32_t. A failed lock and a failed request give the same value.
template <class R, class Local, class Ask, class Answer>
R TuvoClientSessionPropertyImp::Run(int32_t tag, const char* name, R failure, Local local, Ask ask, Answer answer) {
  TuvoPropertyRemote remote;
  {
    BaseMutexLock lock(lock_);
    if (!LockOrReport(lock, lock_, log_, tag)) return failure;
    if (IsLocal()) return local(tree_);
    // remote_ may be read only under the lock, so this call takes its own handle here and waits on
    // that one. Other threads can use or retarget the client in the meantime.
    remote.Share(remote_);
  }
  // The wait for the reply runs without the client's lock.
  PropertyReply reply;
  // The request is built only here, so local mode never pays for it. The lambdas capture the
  // caller's arguments by reference, which holds because the caller stays inside its method until
  // Call returns.
  if (!remote.Call(ask(), tag, name, reply)) return failure;
  return answer(reply);
}

// The variant of Run for typed reads that report through `ok`. The remote path writes `ok` only to
// clear it and never sets it to true, so the caller must start with true. One flag can therefore
// serve several reads and be tested once after the last. In local mode the tree's getter receives
// the same flag through the lambda.
template <class R, class Local, class Ask, class Answer>
R TuvoClientSessionPropertyImp::RunOk(int32_t tag, const char* name, R failure, bool& ok, Local local, Ask ask,
                                      Answer answer) {
  TuvoPropertyRemote remote;
  {
    BaseMutexLock lock(lock_);
    if (!LockOrReport(lock, lock_, log_, tag)) {
      ok = false;
      return failure;
    }
    if (IsLocal()) return local(tree_);
    remote.Share(remote_);
  }
  PropertyReply reply;
  bool answered = false;
  R result = failure;
  // `answered` stays false when Call fails, and `answer` leaves it false when the reply held no
  // value. Both cases end in the same failure below, whatever `result` holds by then.
  if (remote.Call(ask(), tag, name, reply)) result = answer(reply, answered);
  if (!answered) {
    ok = false;
    return failure;
  }
  return result;
}

int32_t TuvoClientSessionPropertyImp::GetId(int32_t parentId, PathText path) {
  return Run(
      kTagGetId, "GetId", -1, [&](UtilValues& t) { return t.GetId(parentId, path); },
      [&] {
        // This request kind needs both fields: the relative path set by ByPath, and the parent's
        // id in the field that otherwise names the node itself.
        PropertyRequest r = ByPath(kRequestIdByParent, path);
        r.id = parentId;
        return r;
      },
      Id);
}
int32_t TuvoClientSessionPropertyImp::GetId(PathText path) {
  return Run(
      kTagGetId, "GetId", -1, [&](UtilValues& t) { return t.GetId(path); },
      [&] { return ByPath(kRequestIdByPath, path); }, Id);
}
int32_t TuvoClientSessionPropertyImp::GetParentId(int32_t id) {
  return Run(
      kTagGetParentId, "GetParentId", -1, [&](UtilValues& t) { return t.GetParentId(id); },
      [&] { return ById(kRequestParentId, id); }, Id);
}
int32_t TuvoClientSessionPropertyImp::GetChildId(int32_t id, int32_t index) {
  return Run(
      kTagGetChildId, "GetChildId", -1, [&](UtilValues& t) { return t.GetChildId(id, index); },
      [&] {
        PropertyRequest r = ById(kRequestChildId, id);
        r.index = index;
        return r;
      },
      Id);
}
int32_t TuvoClientSessionPropertyImp::GetNextChildId(int32_t id) {
  return Run(
      kTagGetNextChildId, "GetNextChildId", -1, [&](UtilValues& t) { return t.GetNextChildId(id); },
      [&] { return ById(kRequestNextChildId, id); }, Id);
}
// The count comes back in reply.size, not in reply.id. It starts at -1, so 0 means a node without
// children while -1 means that no count was obtained.
int32_t TuvoClientSessionPropertyImp::GetSizeOfChildlen(int32_t id) {
  return Run(
      kTagGetSize, "GetSizeOfChildlen", -1, [&](UtilValues& t) { return t.GetSizeOfChildlen(id); },
      [&] { return ById(kRequestSizeOfChildlen, id); }, [](const PropertyReply& reply) { return reply.size; });
}
int32_t TuvoClientSessionPropertyImp::Find(int32_t startId, PathText path, const UtilTypedValue& value) {
  return Run(
      kTagFind, "Find", -1, [&](UtilValues& t) { return t.Find(startId, path, value); },
      [&] {
        // The start id travels in `id` beside the relative path. Unlike a set request, this one
        // leaves typeName empty and sends only the value to look for.
        PropertyRequest r = ByPath(kRequestFind, path);
        r.id = startId;
        r.value = UtilTypedValue(value, kCopyDeep);
        return r;
      },
      Id);
}
// The failure value is made the same way as the initial text of a reply, so a failed request and
// an OK reply without a text look alike to the caller.
BaseString TuvoClientSessionPropertyImp::GetNodeName(int32_t id) {
  return Run(
      kTagGetNodeName, "GetNodeName", BaseString(0, 0, kMakeEmpty), [&](UtilValues& t) { return t.GetNodeName(id); },
      [&] { return ById(kRequestNodeName, id); }, [](const PropertyReply& reply) { return reply.text; });
}
BaseString TuvoClientSessionPropertyImp::GetFullPathName(int32_t id) {
  return Run(
      kTagGetFullPathName, "GetFullPathName", BaseString(0, 0, kMakeEmpty),
      [&](UtilValues& t) { return t.GetFullPathName(id); }, [&] { return ById(kRequestFullPathName, id); },
      [](const PropertyReply& reply) { return reply.text; });
}
// This uses Run and not RunOk because the returned value can speak for itself: both a failed
// request and a node without a value give a default UtilTypedValue, for which the caller can test
// IsValid.
UtilTypedValue TuvoClientSessionPropertyImp::GetValue(PathText path) {
  return Run(
      kTagGetValue, "GetValue", UtilTypedValue(), [&](UtilValues& t) { return t.GetValue(path); },
      [&] { return ByPath(kRequestValueByPath, path); }, [](const PropertyReply& reply) { return reply.value; });
}
UtilTypedValue TuvoClientSessionPropertyImp::GetValue(int32_t id) {
  return Run(
      kTagGetValue, "GetValue", UtilTypedValue(), [&](UtilValues& t) { return t.GetValue(id); },
      [&] { return ById(kRequestValueById, id); }, [](const PropertyReply& reply) { return reply.value; });
}

// A node may well hold -1, so the result alone proves nothing: a stored -1 returns -1 with `ok`
// untouched, a failed read returns -1 with `ok` false.
int32_t TuvoClientSessionPropertyImp::GetLong(int32_t id, bool& ok) {
  return RunOk(kTagGetLong, "GetLong", -1, ok, [&](UtilValues& t) { return t.GetLong(id, ok); },
               [&] { return ValueRequest(id); }, ValueAnswer([](const UtilTypedValue& v) { return v.GetLong(); }));
}
int32_t TuvoClientSessionPropertyImp::GetLong(PathText path, bool& ok) {
  return RunOk(kTagGetLong, "GetLong", -1, ok, [&](UtilValues& t) { return t.GetLong(path, ok); },
               [&] { return ValueRequest(path); }, ValueAnswer([](const UtilTypedValue& v) { return v.GetLong(); }));
}
// A remote result points to the calling thread's kept text and lasts until that thread's next
// remote text read. A failed lock or request gives the empty text and not null; in local mode the
// pointer is whatever the tree returns.
const char* TuvoClientSessionPropertyImp::GetStringPtr(int32_t id, bool& ok) {
  return RunOk(kTagGetString, "GetStringPtr", kNoText, ok, [&](UtilValues& t) { return t.GetStringPtr(id, ok); },
               [&] { return ValueRequest(id); }, ValueAnswer(KeepForCaller));
}
const char* TuvoClientSessionPropertyImp::GetStringPtr(PathText path, bool& ok) {
  return RunOk(kTagGetString, "GetStringPtr", kNoText, ok, [&](UtilValues& t) { return t.GetStringPtr(path, ok); },
               [&] { return ValueRequest(path); }, ValueAnswer(KeepForCaller));
}
// false is both a legal value and the failure result, so only `ok` separates a stored false from a
// failed read.
bool TuvoClientSessionPropertyImp::GetBool(int32_t id, bool& ok) {
  return RunOk(kTagGetBool, "GetBool", false, ok, [&](UtilValues& t) { return t.GetBool(id, ok); },
               [&] { return ValueRequest(id); }, ValueAnswer([](const UtilTypedValue& v) { return v.GetBool(); }));
}
bool TuvoClientSessionPropertyImp::GetBool(PathText path, bool& ok) {
  return RunOk(kTagGetBool, "GetBool", false, ok, [&](UtilValues& t) { return t.GetBool(path, ok); },
               [&] { return ValueRequest(path); }, ValueAnswer([](const UtilTypedValue& v) { return v.GetBool(); }));
}
float TuvoClientSessionPropertyImp::GetFloat(int32_t id, bool& ok) {
  return RunOk(kTagGetFloat, "GetFloat", 0.0F, ok, [&](UtilValues& t) { return t.GetFloat(id, ok); },
               [&] { return ValueRequest(id); }, ValueAnswer([](const UtilTypedValue& v) { return v.GetFloat(); }));
}
float TuvoClientSessionPropertyImp::GetFloat(PathText path, bool& ok) {
  return RunOk(kTagGetFloat, "GetFloat", 0.0F, ok, [&](UtilValues& t) { return t.GetFloat(path, ok); },
               [&] { return ValueRequest(path); }, ValueAnswer([](const UtilTypedValue& v) { return v.GetFloat(); }));
}

// The type name is derived from the value, so a long value of 8000 is sent as "long". The typed
// setters below name their type themselves and share these two request kinds.
bool TuvoClientSessionPropertyImp::SetValue(PathText path, const UtilTypedValue& value) {
  return Run(
      kTagSetValue, "SetValue", false, [&](UtilValues& t) { return t.SetValue(path, value); },
      [&] { return Setting(ByPath(kRequestSetByPath, path), value, TypeName(value)); }, Answered);
}
bool TuvoClientSessionPropertyImp::SetValue(int32_t id, const UtilTypedValue& value) {
  return Run(
      kTagSetValue, "SetValue", false, [&](UtilValues& t) { return t.SetValue(id, value); },
      [&] { return Setting(ById(kRequestSetById, id), value, TypeName(value)); }, Answered);
}
// In remote mode this differs from SetBool or SetFloat only in the value and the type name it
// sends. Locally it calls the tree's own typed setter, so what happens on a node of another type
// is decided there.
bool TuvoClientSessionPropertyImp::SetLong(PathText path, int32_t value) {
  return Run(
      kTagSetLong, "SetLong", false, [&](UtilValues& t) { return t.SetLong(path, value); },
      [&] { return Setting(ByPath(kRequestSetByPath, path), UtilTypedValue(value, 0, kMakeOwning), "long"); },
      Answered);
}
bool TuvoClientSessionPropertyImp::SetLong(int32_t id, int32_t value) {
  return Run(
      kTagSetLong, "SetLong", false, [&](UtilValues& t) { return t.SetLong(id, value); },
      [&] { return Setting(ById(kRequestSetById, id), UtilTypedValue(value, 0, kMakeOwning), "long"); }, Answered);
}
// Path and text have the same type here, so the compiler will not notice swapped arguments.
bool TuvoClientSessionPropertyImp::SetString(PathText path, PathText text) {
  return Run(
      kTagSetString, "SetString", false, [&](UtilValues& t) { return t.SetString(path, text); },
      [&] { return Setting(ByPath(kRequestSetByPath, path), PathTextValue(text), "string"); }, Answered);
}
bool TuvoClientSessionPropertyImp::SetString(int32_t id, PathText text) {
  return Run(
      kTagSetString, "SetString", false, [&](UtilValues& t) { return t.SetString(id, text); },
      [&] { return Setting(ById(kRequestSetById, id), PathTextValue(text), "string"); }, Answered);
}
bool TuvoClientSessionPropertyImp::SetBool(PathText path, bool value) {
  return Run(
      kTagSetBool, "SetBool", false, [&](UtilValues& t) { return t.SetBool(path, value); },
      [&] { return Setting(ByPath(kRequestSetByPath, path), UtilTypedValue(value, 0, kMakeOwning), "bool"); },
      Answered);
}
bool TuvoClientSessionPropertyImp::SetBool(int32_t id, bool value) {
  return Run(
      kTagSetBool, "SetBool", false, [&](UtilValues& t) { return t.SetBool(id, value); },
      [&] { return Setting(ById(kRequestSetById, id), UtilTypedValue(value, 0, kMakeOwning), "bool"); }, Answered);
}
bool TuvoClientSessionPropertyImp::SetFloat(PathText path, float value) {
  return Run(
      kTagSetFloat, "SetFloat", false, [&](UtilValues& t) { return t.SetFloat(path, value); },
      [&] { return Setting(ByPath(kRequestSetByPath, path), UtilTypedValue(value, 0, kMakeOwning), "float"); },
      Answered);
}
bool TuvoClientSessionPropertyImp::SetFloat(int32_t id, float value) {
  return Run(
      kTagSetFloat, "SetFloat", false, [&](UtilValues& t) { return t.SetFloat(id, value); },
      [&] { return Setting(ById(kRequestSetById, id), UtilTypedValue(value, 0, kMakeOwning), "float"); },
      Answered);
}
// Stores only the hash, as an ordinary string. An empty text is hashed like any other and becomes
// a password that CheckPassword accepts; only a null text is refused.
bool TuvoClientSessionPropertyImp::SetPassword(PathText path, PathText text) {
  if (text.IsNull()) return false;
  // Hashed here in every mode: the text is neither stored nor sent.
  const std::string hash = HashPassword(text.View());
  // An empty hash means that hashing failed. Going on would replace the stored password with an
  // empty text.
  if (hash.empty()) return false;
  return Run(
      kTagSetString, "SetPassword", false, [&](UtilValues& t) { return t.SetString(path, hash); },
      [&] { return Setting(ByPath(kRequestSetByPath, path), UtilTypedValue(hash.c_str(), 0, kMakeOwning), "string"); },
      Answered);
}
// Locally the stored text is read from the tree and verified in this process. In remote mode the
// candidate goes to the service, which does the comparison, and an OK reply is the match. A result
// of false may therefore also mean a missing node, a failed lock or a time-out.
bool TuvoClientSessionPropertyImp::CheckPassword(PathText path, PathText text) {
  if (text.IsNull()) return false;
  return Run(
      kTagGetString, "CheckPassword", false,
      [&](UtilValues& t) {
        bool ok = true;
        // The pointer is used up inside this lambda, which Run calls with the lock held, so no
        // other operation of this client can change the node between the read and the comparison.
        const char* stored = t.GetStringPtr(path, ok);
        return ok && stored != nullptr && VerifyPassword(text.View(), stored);
      },
      [&] {
        PropertyRequest r = ByPath(kRequestCheckPassword, path);
        r.value = PathTextValue(text);
        return r;
      },
      Answered);
}
// The index is passed on unchecked in both modes; its range is judged by the tree or by the
// service.
bool TuvoClientSessionPropertyImp::NewChildNode(int32_t id, int32_t index) {
  return Run(
      kTagNewChild, "NewChildNode", false, [&](UtilValues& t) { return t.NewChildNode(id, index); },
      [&] {
        PropertyRequest r = ById(kRequestAddList, id);
        r.index = index;
        return r;
      },
      Answered);
}
bool TuvoClientSessionPropertyImp::DeleteNode(int32_t id) {
  return Run(
      kTagDelete, "DeleteNode", false, [&](UtilValues& t) { return t.DeleteNode(id); },
      [&] { return ById(kRequestDeleteNode, id); }, Answered);
}
bool TuvoClientSessionPropertyImp::ChangeChildNode(int32_t id, int32_t first, int32_t second) {
  return Run(
      kTagChange, "ChangeChildNode", false, [&](UtilValues& t) { return t.ChangeChildNode(id, first, second); },
      [&] {
        // The request has one field for each position, and `first` and `second` must keep this
        // order to match the local call.
        PropertyRequest r = ById(kRequestChangeChild, id);
        r.index = first;
        r.secondIndex = second;
        return r;
      },
      Answered);
}
// In local mode the result shares the client's own tree: a change made through it shows in the
// client's next read, and it does not pass through Run and its lock. In remote mode the result is
// a new tree parsed from the reply, and changes to it reach neither the client nor the service.
// Use CopyTree for a tree of one's own in the local modes.
UtilValues TuvoClientSessionPropertyImp::GetAllProperty() {
  return Run(
      kTagTree, "GetAllProperty", UtilValues(), [&](UtilValues& t) { return UtilValues(t, kCopyShare); },
      [] {
        PropertyRequest r;
        r.kind = kRequestGetAll;
        return r;
      },
      TreeOf);
}
// A reply whose text cannot be read gives a handle without a tree, just as a failed request does,
// so callers need to test only for that.
UtilValues TuvoClientSessionPropertyImp::CopyTree(int32_t id) {
  return Run(
      kTagTree, "CopyTree", UtilValues(), [&](UtilValues& t) { return t.CopyTree(id); },
      [&] { return ById(kRequestGetTree, id); }, TreeOf);
}

}  // namespace tuvo
