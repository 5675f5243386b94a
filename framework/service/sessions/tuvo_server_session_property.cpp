/*
 * Serves remote reads and edits of a configuration tree, one command per request. Recv reads the
 * command word, starts a new answer from the request's header fields, lets one handler fill it and
 * puts it into the message in place of the request. START comes first, because it settles the
 * login state, the read-only flag, the service name and which of the two trees the later handlers
 * work on. Writes need a login or a local client, and password guesses are also counted per peer
 * in the login hold-back.
 */
#include "framework/service/sessions/tuvo_server_session_property.h"

#include "framework/base/log/trace_scope.h"
#include "framework/service/tuvo_service_object_manager.h"
#include "framework/service/sessions/property_access.h"
#include "framework/session/server/request_values.h"
#include "framework/values/cipher/password_hash.h"

namespace tuvo {
namespace {

constexpr ServerSessionTags kPropertyTags{7, 9, 10};
constexpr int32_t kPropertyRecvTag = 5;
constexpr int32_t kPropertyMessageTag = 8;

// GET answers these words and ValueOfType reads the same ones, so a client can send a value back
// in a SET with the type it was given. An invalid value or another type gives the empty word,
// which ValueOfType treats as string.
const char* TypeName(const UtilTypedValue& value) {
  if (!value.IsValid()) return "";
  switch (value.GetType()) {
    case kTypeLong: return "long";
    case kTypeString: return "string";
    case kTypeBool: return "bool";
    case kTypeFloat: return "float";
    default: return "";
  }
}

// "/param/value" read as text, turned into the type "/param/type" names
// (string for anything else) by the typed value's conversions.
UtilTypedValue ValueOfType(const std::string& text, const std::string& type) {
  const UtilTypedValue source(text.c_str(), 0, kMakeOwning);
  // The words must match exactly, letter case included: the text "42" with "long" becomes the
  // number 42, while with "Long" it stays the text "42".
  if (type == "long") return UtilTypedValue(source.GetLong(), 0, kMakeOwning);
  if (type == "bool") return UtilTypedValue(source.GetBool(), 0, kMakeOwning);
  if (type == "float") return UtilTypedValue(source.GetFloat(), 0, kMakeOwning);
  return source;
}

void PutLong(UtilValues& values, const char* path, int32_t value) {
  values.PutValue(PathText(path), UtilTypedValue(value, 0, kMakeOwning));
}

void PutText(UtilValues& values, const char* path, const BaseString& text) {
  values.PutValue(PathText(path), UtilTypedValue(text, 0, kMakeOwning));
}

}  // namespace

TuvoServerSessionProperty::TuvoServerSessionProperty(int32_t argument)
    : TuvoServerSessionBase("TuvoServerSessionProperty", kPropertyTags) {
  init(argument);
}

TuvoServerSessionProperty::~TuvoServerSessionProperty() { end(); }

// Holds no resources to set up, and end() has none to release, so Reinit on this class only traces
// and succeeds.
bool TuvoServerSessionProperty::init(int32_t argument) {
  TraceScope trace(log_, "TuvoServerSessionProperty::init(%d)", argument);
  return true;
}

bool TuvoServerSessionProperty::end() {
  TraceScope trace(log_, "TuvoServerSessionProperty::end()");
  return true;
}

// Requests are served in Recv alone; whatever arrives here gets an error reply and is left
// unchanged.
int32_t TuvoServerSessionProperty::Message(TuvoMessage& /*message*/) {
  TraceScope trace(log_, "TuvoServerSessionProperty::Message()");
  BaseMutexLock lock(lock_);
  LockOrReport(lock, lock_, log_, kPropertyMessageTag);
  return kMessageReplyError;
}

int32_t TuvoServerSessionProperty::Recv(TuvoMessage& message) {
  TraceScope trace(log_, "TuvoServerSessionProperty::Recv()");
  std::string command;
  {
    // The lock covers only the connection event and the reading of the command. The handlers run
    // without it and depend on the requests of one connection being served one after the other.
    BaseMutexLock lock(lock_);
    if (!LockOrReport(lock, lock_, log_, kPropertyRecvTag)) return kMessageReplyError;
    if (message.GetType() == kMessageConnection) {
      if (message.GetStatus() == kConnectionClosed) ReleaseSocket();
      return kMessageNoReply;
    }
    command = CommandOf(message.GetValues());
  }
  static const char* const kCommands[] = {"START", "STOP",   "GET",  "SET",    "FIND",   "ADD",
                                          "DELETE", "CHANGE", "SAVE", "GETALL", "GETTREE", "CHECK"};
  if (std::find(std::begin(kCommands), std::end(kCommands), command) == std::end(kCommands)) {
    return kMessageReplyError;  // unknown, also in another letter case: the message goes back as it came
  }

  // The handlers read from this set and write to a separate one, and the message keeps the
  // request's values until SetValues below, so results cannot be mistaken for parameters.
  const UtilValues request = message.GetValues();
  // The answer keeps the header fields (the session number) of the request.
  UtilValues answer(0, kValuesFlat, kMakeShared);
  for (int32_t id = request.GetNextLeafId(0); id > 0; id = request.GetNextLeafId(id)) {
    const BaseString path = request.GetFullPathName(id);
    if (StartsWith(path.Str(), "/header/")) answer.PutValue(PathText(path.Str()), request.GetValue(id));
  }
  PutText(answer, "/interface", BaseString("property"));
  bool ok = false;
  // GETTREE has no test of its own and is what remains in the last branch. A word added to
  // kCommands without a branch here would run as GETTREE.
  if (command == "START") ok = startCommand(request);
  else if (command == "STOP") ok = true;
  else if (command == "GET") ok = getCommand(request, answer);
  else if (command == "SET") ok = setCommand(request);
  else if (command == "FIND") ok = findCommand(request, answer);
  else if (command == "ADD") ok = addCommand(request);
  else if (command == "DELETE") ok = deleteCommand(request);
  else if (command == "CHANGE") ok = changeCommand(request);
  else if (command == "SAVE") ok = saveCommand();
  else if (command == "GETALL") ok = getAllCommand(message, answer);
  else if (command == "CHECK") ok = checkCommand(request);
  else ok = getTreeCommand(request, message, answer);
  // A failed command replaces the request's values too: a refused SET goes back with its header
  // fields, the interface and "ERROR.SET", without the parameters it was sent with.
  PutText(answer, "/command", BaseString((ok ? "OK." : "ERROR.") + command));
  message.SetValues(answer);
  return ok ? kMessageReply : kMessageReplyError;
}

std::string TuvoServerSessionProperty::Peer() {
  TuvoTransportSocket socket = GetSocket();
  return socket.HasImplementation() ? socket.GetPeerAddress() : std::string();
}

// The local exception holds only while no system password hash is set. Once there is one, a client
// on this machine needs the login in START like any other.
bool TuvoServerSessionProperty::Authorised() {
  return loggedIn_ || (SystemPasswordHash().empty() && IsLoopbackAddress(Peer()));
}

bool TuvoServerSessionProperty::startCommand(const UtilValues& request) {
  TraceScope trace(log_, "TuvoServerSessionProperty::startCommand()");
  TraceScope init(log_, "TuvoServerSessionProperty::initProperty()");
  // Cleared before the password is looked at, so a START that carries none, or a wrong one, ends
  // an earlier login on this connection.
  loggedIn_ = false;
  if (const std::optional<std::string> password = TextValue(request, "/param/loginPassword")) {
    const std::string peer = Peer();
    const LoginResult login = VerifyLogin(peer, *password);
    if (login != LoginResult::kVerified) {
      // The log tells a held-back peer from a wrong password; the client sees "ERROR.START" in
      // both cases.
      log_.Warn(0, BaseString(login == LoginResult::kHeldBack ? "login held back" : "login refused"),
                BaseString(peer.c_str()));
      return false;
    }
    loggedIn_ = true;
  }
  // Missing flags count as false, which selects the stored configuration and allows writing. They
  // are read again on each START that gets past the login.
  active_ = BoolValue(request, "/param/active").value_or(false);
  readOnly_ = BoolValue(request, "/param/readOnly").value_or(false);
  log_.Debug(0, BaseString("m_active:"), BaseString(""), active_ ? 1 : 0);
  serviceName_.reset();
  if (const std::optional<std::string> node = TextValue(request, "/param/node")) {
    // Cuts off a bracketed suffix: "camera[2]" selects "camera". Without a bracket find returns
    // npos and substr keeps the whole name. With no node at all, the reset above leaves the
    // service's own name in force.
    serviceName_ = node->substr(0, node->find('['));
  }
  TuvoServiceObjectCommon common = TuvoServiceObjectManager(0).GetServiceObjectCommon();
  // Selected() goes by active_, so the flag has to be set before this line. Only the chosen one of
  // the two trees is renewed.
  UtilValues& tree = Selected();
  tree.Share(active_ ? common.getActiveConfig(ServiceName()) : common.getConfig(ServiceName()));
  log_.Debug(0, BaseString(active_ ? "m_activeProperty" : "m_property"), BaseString(""));
  // An unknown name gives an empty tree: nothing to serve.
  return tree.HasImplementation() && tree.GetSizeOfChildlen(0) > 0;
}

// False means an unknown "/param/name" or a missing parameter. A lookup in the tree that finds
// nothing is no error here: what the tree returns is passed on with "OK.".
bool TuvoServerSessionProperty::getCommand(const UtilValues& request, UtilValues& answer) {
  TraceScope trace(log_, "TuvoServerSessionProperty::getCommand()");
  const std::optional<std::string> name = TextValue(request, "/param/name");
  if (!name) return false;
  UtilValues& tree = Selected();
  const auto number = [&request](const char* path) { return LongValue(request, path); };
  if (*name == "id") {
    // A full path wins; without one, "rpath" is looked up below the node "pid", and both are then
    // required.
    if (const std::optional<std::string> path = TextValue(request, "/param/path")) {
      PutLong(answer, "/param/id", tree.GetId(PathText(*path)));
      return true;
    }
    const std::optional<int32_t> pid = number("/param/pid");
    const std::optional<std::string> rpath = TextValue(request, "/param/rpath");
    if (!pid || !rpath) return false;
    PutLong(answer, "/param/id", tree.GetId(*pid, PathText(*rpath)));
    return true;
  }
  if (*name == "parentId") {
    const std::optional<int32_t> cid = number("/param/cid");
    if (cid) PutLong(answer, "/param/parentId", tree.GetParentId(*cid));
    return cid.has_value();
  }
  if (*name == "childId") {
    const std::optional<int32_t> pid = number("/param/pid");
    const std::optional<int32_t> index = number("/param/index");
    if (pid && index) PutLong(answer, "/param/childId", tree.GetChildId(*pid, *index));
    return pid && index;
  }
  if (*name == "nextChildId") {
    const std::optional<int32_t> bid = number("/param/bid");
    if (bid) PutLong(answer, "/param/nextChildId", tree.GetNextChildId(*bid));
    return bid.has_value();
  }
  if (*name == "lastTime") {
    PutText(answer, "/param/lastTime", tree.GetLastWriteTime());
    return true;
  }
  if (*name == "value") {
    int32_t id = -1;
    UtilTypedValue value;
    if (const std::optional<std::string> path = TextValue(request, "/param/path")) {
      // The id is fetched along with the value because the password test below needs the name of
      // the node that was reached.
      id = tree.GetId(PathText(*path));
      value = tree.GetValue(PathText(*path));
    } else if (const std::optional<int32_t> byId = number("/param/id")) {
      id = *byId;
      value = tree.GetValue(id);
    } else {
      return false;
    }
    // The test is on the node's own name and not on the path text, so asking by id, or with
    // another spelling of the path, gives the empty text as well.
    if (id > 0 && IsPasswordName(tree.GetNodeName(id).View())) value = UtilTypedValue("", 0, kMakeOwning);
    // A node without a valid value is answered as empty text with an empty type, so "/param/value"
    // is present in each successful answer.
    if (value.IsValid()) {
      answer.PutValue(PathText("/param/value"), value);
    } else {
      PutText(answer, "/param/value", BaseString(""));
    }
    PutText(answer, "/param/type", BaseString(TypeName(value)));
    return true;
  }
  // The names still left all work on one node, so its id is demanded once for them.
  const std::optional<int32_t> id = number("/param/id");
  if (!id) return false;
  if (*name == "sizeOfChildlen") {
    PutLong(answer, "/param/size", tree.GetSizeOfChildlen(*id));
  } else if (*name == "nodeName") {
    PutText(answer, "/param/nodeName", tree.GetNodeName(*id));
  } else if (*name == "fullPathName") {
    PutText(answer, "/param/fullPathName", tree.GetFullPathName(*id));
  } else {
    return false;
  }
  return true;
}

bool TuvoServerSessionProperty::setCommand(const UtilValues& request) {
  TraceScope trace(log_, "TuvoServerSessionProperty::setCommand()");
  const std::optional<std::string> text = TextValue(request, "/param/value");
  // A read-only or unauthorised session is refused before the tree is touched.
  if (!MayWrite() || !text) return false;
  const UtilTypedValue value = ValueOfType(*text, TextValue(request, "/param/type").value_or("string"));
  // When both are sent, the path decides and the id is ignored.
  if (const std::optional<std::string> path = TextValue(request, "/param/path")) {
    return Selected().SetValue(PathText(*path), value);
  }
  if (const std::optional<int32_t> id = LongValue(request, "/param/id")) return Selected().SetValue(*id, value);
  return false;
}

// "/param/name" "password", "/param/path", "/param/value" the candidate: OK
// when it matches the password stored at the path (hashed, or as text in an
// older file). The stored value is never part of the answer.
bool TuvoServerSessionProperty::checkCommand(const UtilValues& request) {
  TraceScope trace(log_, "TuvoServerSessionProperty::checkCommand()");
  const std::optional<std::string> name = TextValue(request, "/param/name");
  const std::optional<std::string> path = TextValue(request, "/param/path");
  const std::optional<std::string> candidate = TextValue(request, "/param/value");
  // An absent name also differs from "password" in this comparison, so it is refused without a
  // test of its own.
  if (name != "password" || !path || !candidate || !Authorised()) return false;
  const std::string peer = Peer();
  // Asked before the comparison, so a peer being held back learns nothing about its candidate, not
  // even when it is right.
  if (!LoginHoldBack().Allowed(peer)) return false;
  const bool match = Selected().CheckPassword(PathText(*path), PathText(*candidate));
  if (match) {
    LoginHoldBack().Succeeded(peer);
  } else {
    LoginHoldBack().Failed(peer);
  }
  return match;
}

// Walks the siblings from "/param/sid" and answers the first whose node at
// "/param/rpath" holds "/param/value". A candidate whose path resolves to a
// password node, however the path is spelled, is a guess at the password:
// only a logged-in client on this machine may make it, and its misses count
// in the hold-back like failed logins. For anyone else such a candidate
// never matches.
bool TuvoServerSessionProperty::findCommand(const UtilValues& request, UtilValues& answer) {
  // A search without a hit still succeeds and answers the id -1; false is kept for missing
  // parameters.
  TraceScope trace(log_, "TuvoServerSessionProperty::findCommand()");
  const std::optional<int32_t> sid = LongValue(request, "/param/sid");
  const std::optional<std::string> rpath = TextValue(request, "/param/rpath");
  const UtilTypedValue value = request.GetValue(PathText("/param/value"));
  if (!sid || !rpath || !value.IsValid()) return false;
  const UtilValues& tree = Selected();
  const std::string peer = Peer();
  const bool maySearchSecrets = Authorised() && IsLoopbackAddress(peer);
  bool heldBack = false;
  bool guessMissed = false;
  bool guessMatched = false;
  int32_t found = -1;
  // Ends at a negative id or one the tree has no node for, so a "sid" that names no node gives -1
  // without a comparison.
  for (int32_t id = *sid; id >= 0 && tree.PeekNode(id) != nullptr; id = tree.GetNextChildId(id)) {
    // With "sid" 4 and "rpath" "name", the node "name" below 4 is compared, then the one below the
    // next sibling. The answer is the sibling's id, not that of "name". An empty "rpath" compares
    // the sibling itself.
    const int32_t target = rpath->empty() ? id : tree.GetId(id, PathText(*rpath));
    if (target < 0) continue;
    const bool secret = IsPasswordName(tree.GetNodeName(target).View());
    if (secret && (!maySearchSecrets || heldBack)) continue;
    // The hold-back is asked until the first miss; after that the command goes on, since it tries
    // one and the same candidate on every sibling. A held-back peer skips the remaining password
    // nodes, but other nodes are still compared.
    if (secret && !guessMissed && !LoginHoldBack().Allowed(peer)) {
      heldBack = true;
      continue;
    }
    const UtilTypedValue held = tree.GetValue(target);
    const bool match = held.IsValid() && held.IsEqual(value);
    if (secret) (match ? guessMatched : guessMissed) = true;
    if (match) {
      found = id;
      break;
    }
  }
  // One command counts once, however many password nodes it tried. If sibling 4 misses and sibling
  // 7 matches, only the success is recorded; if a node that is no password ends the search after a
  // miss, the miss counts.
  if (guessMatched) {
    LoginHoldBack().Succeeded(peer);
  } else if (guessMissed) {
    LoginHoldBack().Failed(peer);
  }
  PutLong(answer, "/param/id", found);
  return true;
}

}  // namespace tuvo
