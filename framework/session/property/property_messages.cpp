/*
 * Builds the START and tree requests of the property protocol and reads what their replies carry.
 * A request's kind picks the command word, then the parameters put under "/param", and the same
 * kind must be given again to read the reply, because the reply is decoded by kind alone. Values
 * travel with a type name beside them, which the reading side uses to restore the type. The
 * functions share no state, so order matters only within one exchange.
 */
#include "framework/session/property/property_messages.h"

#include "framework/values/tree/util_values.h"

namespace tuvo {
namespace {

void PutText(UtilValues& values, const char* path, std::string_view text) {
  values.PutValue(PathText(path), UtilTypedValue(BaseString(text), 0, kMakeOwning));
}

void PutLong(UtilValues& values, const char* path, int32_t number) {
  values.PutValue(PathText(path), UtilTypedValue(number, 0, kMakeOwning));
}

// A value to send: an empty one goes as the empty text, so the parameter is
// there for the server to read.
UtilTypedValue Sendable(const UtilTypedValue& value) {
  // Both tests are needed: a handle may be invalid, or valid with a type no higher than
  // kTypeDefault, and either way it holds nothing to send.
  if (value.IsValid() && value.GetType() > kTypeDefault) return value;
  return UtilTypedValue("", 0, kMakeOwning);
}

// The reply's text at `path` as a typed value of the type `type` names;
// empty for any other type name.
UtilTypedValue TypedReplyValue(const UtilValues& values) {
  // The type name decides the result, not the form in which the value arrived: a value of 12 with
  // type "float" comes back as a float. The names are compared exactly, so "Long" would give the
  // empty typed value.
  const UtilTypedValue received = values.GetValue(PathText("/param/value"));
  const std::string type = values.GetValue(PathText("/param/type")).GetString().Str();
  if (type == "long") return UtilTypedValue(received.GetLong(), 0, kMakeOwning);
  if (type == "bool") return UtilTypedValue(received.GetBool(), 0, kMakeOwning);
  if (type == "float") return UtilTypedValue(received.GetFloat(), 0, kMakeOwning);
  if (type == "string") {
    // A string reply without a value becomes a valid empty text, which a caller can tell from the
    // invalid value returned when the type is missing or unknown.
    return received.IsValid() ? UtilTypedValue(received.GetString(), 0, kMakeOwning)
                              : UtilTypedValue("", 0, kMakeOwning);
  }
  return UtilTypedValue();
}

}  // namespace

// Eleven kinds share "GET", so the word alone does not tell which read was asked for;
// "/param/name" does that in the request. A new kind needs a case here, or MakeRequestMessage
// returns an empty handle for it.
const char* PropertyCommand(int32_t kind) {
  switch (kind) {
    case kRequestIdByPath:
    case kRequestIdByParent:
    case kRequestParentId:
    case kRequestChildId:
    case kRequestNextChildId:
    case kRequestSizeOfChildlen:
    case kRequestNodeName:
    case kRequestFullPathName:
    case kRequestValueById:
    case kRequestValueByPath:
    case kRequestLastTime: return "GET";
    case kRequestFind: return "FIND";
    case kRequestSetById:
    case kRequestSetByPath: return "SET";
    case kRequestAddList: return "ADD";
    case kRequestDeleteNode: return "DELETE";
    case kRequestChangeChild: return "CHANGE";
    case kRequestSave: return "SAVE";
    case kRequestGetAll: return "GETALL";
    case kRequestGetTree: return "GETTREE";
    case kRequestCheckPassword: return "CHECK";
    default: return "";
  }
}

// These names must match the ones TypedReplyValue compares against, or a value written with one
// type would not read back as that type.
const char* PropertyTypeName(const UtilTypedValue& value) {
  switch (value.GetType()) {
    case kTypeLong: return "long";
    case kTypeBool: return "bool";
    case kTypeFloat: return "float";
    default: return "string";
  }
}

TuvoMessage MakeCommandMessage(const char* command, const std::string& interface) {
  TuvoMessage message(0, 0, kMakeShared);
  message.SetType(kMessageSsp);
  // The puts go through this handle and have to land in the message's own tree, since the message
  // is what is returned.
  UtilValues values = message.GetValues();
  PutText(values, "/command", command);
  PutText(values, "/interface", interface);
  return message;
}

TuvoMessage MakeStartMessage(const std::string& interface, const std::string& node, bool active, bool readOnly,
                             const std::string& loginName, const std::string& loginPassword) {
  TuvoMessage message = MakeCommandMessage("START", interface);
  UtilValues values = message.GetValues();
  PutText(values, "/param/node", node);
  // A flag that is false is left out altogether rather than sent as false.
  if (active) values.PutValue(PathText("/param/active"), UtilTypedValue(true, 0, kMakeOwning));
  if (readOnly) values.PutValue(PathText("/param/readOnly"), UtilTypedValue(true, 0, kMakeOwning));
  // The password decides for both fields: a login name given with an empty password is not sent at
  // all.
  if (!loginPassword.empty()) {
    PutText(values, "/param/loginName", loginName);
    PutText(values, "/param/loginPassword", loginPassword);
  }
  return message;
}

TuvoMessage MakeRequestMessage(const PropertyRequest& r, const std::string& interface) {
  const char* command = PropertyCommand(r.kind);
  // Stops before a message is built, so a kind without a command word, such as kRequestNone, never
  // yields a half-filled request.
  if (*command == '\0') return TuvoMessage();
  TuvoMessage message = MakeCommandMessage(command, interface);
  UtilValues v = message.GetValues();
  switch (r.kind) {
    case kRequestIdByPath:
      PutText(v, "/param/name", "id");
      PutText(v, "/param/path", r.path);
      break;
    // The path is relative here: "rpath" is resolved from the parent in "pid", while
    // kRequestIdByPath sends "path" with no starting node.
    case kRequestIdByParent:
      PutText(v, "/param/name", "id");
      PutLong(v, "/param/pid", r.id);
      PutText(v, "/param/rpath", r.path);
      break;
    case kRequestParentId:
      PutText(v, "/param/name", "parentId");
      PutLong(v, "/param/cid", r.id);
      break;
    case kRequestChildId:
      PutText(v, "/param/name", "childId");
      PutLong(v, "/param/pid", r.id);
      PutLong(v, "/param/index", r.index);
      break;
    case kRequestNextChildId:
      PutText(v, "/param/name", "nextChildId");
      PutLong(v, "/param/bid", r.id);
      break;
    case kRequestSizeOfChildlen:
      PutText(v, "/param/name", "sizeOfChildlen");
      PutLong(v, "/param/id", r.id);
      break;
    // FIND has a command word of its own, so it needs no "/param/name"; its reply is read from
    // "/param/id" like the two id requests.
    case kRequestFind:
      PutLong(v, "/param/sid", r.id);
      PutText(v, "/param/rpath", r.path);
      v.PutValue(PathText("/param/value"), Sendable(r.value));
      break;
    case kRequestNodeName:
    case kRequestFullPathName:
    case kRequestValueById:
      PutText(v, "/param/name",
              r.kind == kRequestNodeName ? "nodeName" : r.kind == kRequestFullPathName ? "fullPathName" : "value");
      PutLong(v, "/param/id", r.id);
      break;
    case kRequestValueByPath:
      PutText(v, "/param/name", "value");
      PutText(v, "/param/path", r.path);
      break;
    case kRequestSetById:
    case kRequestSetByPath:
      PutText(v, "/param/name", "value");
      if (r.kind == kRequestSetById) {
        PutLong(v, "/param/id", r.id);
      } else {
        PutText(v, "/param/path", r.path);
      }
      v.PutValue(PathText("/param/value"), Sendable(r.value));
      // A type name given by the caller wins over the value's own type: the text "5" with typeName
      // "long" is announced as "long". Without one, a long 5 gives "long" by itself, and a value
      // of no listed type gives "string", which fits the empty text Sendable puts in its place.
      PutText(v, "/param/type", r.typeName.empty() ? PropertyTypeName(r.value) : r.typeName);
      break;
    case kRequestAddList:
      PutText(v, "/param/name", "list");
      PutLong(v, "/param/id", r.id);
      PutLong(v, "/param/index", r.index);
      break;
    case kRequestDeleteNode:
      PutText(v, "/param/name", "node");
      PutLong(v, "/param/id", r.id);
      break;
    case kRequestChangeChild:
      PutText(v, "/param/name", "child");
      PutLong(v, "/param/id", r.id);
      PutLong(v, "/param/index1", r.index);
      // Both positions are children of the one node in "id".
      PutLong(v, "/param/index2", r.secondIndex);
      break;
    case kRequestGetTree:
      PutLong(v, "/param/id", r.id);
      break;
    case kRequestLastTime:
      PutText(v, "/param/name", "lastTime");
      break;
    case kRequestCheckPassword:
      PutText(v, "/param/name", "password");
      PutText(v, "/param/path", r.path);
      v.PutValue(PathText("/param/value"), Sendable(r.value));
      break;
    default:  // SAVE, GETALL: the command alone
      break;
  }
  return message;
}

// Only the field that belongs to `kind` is written and the others keep what they held, so pass a
// fresh reply for each request. Whether the service answered OK is not checked here; the caller
// must have settled that from the reply's command first.
void ReadPropertyReply(int32_t kind, TuvoMessage& message, PropertyReply& reply) {
  const UtilValues values = message.GetValues();
  const auto number = [&values](const char* path) { return values.GetValue(PathText(path)).GetLong(); };
  const auto text = [&values](const char* path) {
    const UtilTypedValue value = values.GetValue(PathText(path));
    return value.IsValid() ? value.GetString() : BaseString("");
  };
  switch (kind) {
    case kRequestIdByPath:
    case kRequestIdByParent:
    case kRequestFind: reply.id = number("/param/id"); break;
    case kRequestParentId: reply.id = number("/param/parentId"); break;
    case kRequestChildId: reply.id = number("/param/childId"); break;
    case kRequestNextChildId: reply.id = number("/param/nextChildId"); break;
    // The count comes back under "size", not under the requested name "sizeOfChildlen", unlike
    // nodeName or parentId, which are read under the name that was asked for.
    case kRequestSizeOfChildlen: reply.size = number("/param/size"); break;
    case kRequestNodeName: reply.text = text("/param/nodeName"); break;
    case kRequestFullPathName: reply.text = text("/param/fullPathName"); break;
    case kRequestLastTime: reply.text = text("/param/lastTime"); break;
    case kRequestValueById:
    case kRequestValueByPath: reply.value = TypedReplyValue(values); break;
    case kRequestGetAll:
    case kRequestGetTree: {
      // The payload is the message's data block, not a parameter. Without a block, or with an
      // empty one, reply.payload stays as it was.
      BaseMemoryBlock data = message.GetData();
      if (data.HasImplementation() && data.GetData() != nullptr && data.GetDataSize() > 0) {
        // Copied by length, so zero bytes inside the payload are kept and the reply does not
        // depend on the message's block afterwards.
        reply.payload.assign(reinterpret_cast<const char*>(data.GetData()), static_cast<size_t>(data.GetDataSize()));
      }
      break;
    }
    // The remaining kinds, such as SET, ADD, SAVE and CHECK, take nothing from the reply's
    // parameters.
    default: break;
  }
}

}  // namespace tuvo
