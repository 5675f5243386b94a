// The property session's commands that change the tree's shape, save it,
// or send it as XML.
#include "framework/base/log/trace_scope.h"
#include "framework/service/tuvo_service_object_manager.h"
#include "framework/session/server/request_values.h"
#include "framework/service/sessions/tuvo_server_session_property.h"
#include "framework/values/cipher/password_hash.h"
#include "framework/values/tree/util_values_io.h"

namespace tuvo {
namespace {

// True when some node of the tree is named "password" (any letter case).
bool HoldsPassword(const UtilValues& tree) {
  // Stops at the first hit. The result decides whether SendTree has to make its second pass
  // through the text.
  for (int32_t id = tree.GetNextLeafId(0); id > 0; id = tree.GetNextLeafId(id)) {
    if (IsPasswordName(tree.GetNodeName(id).View())) return true;
  }
  return false;
}

}  // namespace

bool TuvoServerSessionProperty::addCommand(const UtilValues& request) {
  TraceScope trace(log_, "TuvoServerSessionProperty::addCommand()");
  const std::optional<int32_t> id = LongValue(request, "/param/id");
  const std::optional<int32_t> index = LongValue(request, "/param/index");
  // The conditions run from left to right, so the tree is changed only when the session may write
  // and both numbers were sent. The tree's own result then becomes "OK." or "ERROR.".
  return MayWrite() && id && index && Selected().NewChildNode(*id, *index);
}

bool TuvoServerSessionProperty::deleteCommand(const UtilValues& request) {
  TraceScope trace(log_, "TuvoServerSessionProperty::deleteCommand()");
  const std::optional<int32_t> id = LongValue(request, "/param/id");
  return MayWrite() && id && Selected().DeleteNode(*id);
}

bool TuvoServerSessionProperty::changeCommand(const UtilValues& request) {
  TraceScope trace(log_, "TuvoServerSessionProperty::changeCommand()");
  const std::optional<int32_t> id = LongValue(request, "/param/id");
  const std::optional<int32_t> first = LongValue(request, "/param/index1");
  const std::optional<int32_t> second = LongValue(request, "/param/index2");
  // The two indexes are positions among the children of the one node "id"; without all three
  // numbers nothing is changed.
  return MayWrite() && id && first && second && Selected().ChangeChildNode(*id, *first, *second);
}

bool TuvoServerSessionProperty::saveCommand() {
  TraceScope trace(log_, "TuvoServerSessionProperty::saveCommand()");
  // Only the stored configuration can be saved; a session started on the active copy is refused
  // even with a login.
  if (active_ || !MayWrite()) return false;
  TuvoServiceObjectCommon common = TuvoServiceObjectManager(0).GetServiceObjectCommon();
  return common.HasImplementation() && common.saveSetting(ServiceName());
}

// Asks the common service object anew on each call, while Selected() gives the tree shared at the
// last START.
UtilValues TuvoServerSessionProperty::NamedTree() {
  TuvoServiceObjectCommon common = TuvoServiceObjectManager(0).GetServiceObjectCommon();
  log_.Debug(0, BaseString("active property"), BaseString(""), active_ ? 1 : 0);
  return active_ ? common.getActiveConfig(ServiceName()) : common.getConfig(ServiceName());
}

bool TuvoServerSessionProperty::getAllCommand(TuvoMessage& message, UtilValues& answer) {
  TraceScope trace(log_, "TuvoServerSessionProperty::getAllCommand()");
  UtilValues tree = NamedTree();
  return SendTree(tree, message, answer);
}

bool TuvoServerSessionProperty::getTreeCommand(const UtilValues& request, TuvoMessage& message, UtilValues& answer) {
  TraceScope trace(log_, "TuvoServerSessionProperty::getTreeCommand()");
  const std::optional<int32_t> id = LongValue(request, "/param/id");
  if (!id) return false;
  log_.Debug(0, BaseString("m_active:"), BaseString(""), active_ ? 1 : 0);
  // An id is required, and the subtree is a copy, so SendTree works apart from the configuration
  // here.
  UtilValues subtree = NamedTree().CopyTree(*id);
  return SendTree(subtree, message, answer);
}

// Each step that can fail comes before the message is touched, so on false the payload and
// "/data/length" are not set and the client gets only the "ERROR." answer.
bool TuvoServerSessionProperty::SendTree(UtilValues& tree, TuvoMessage& message, UtilValues& answer) {
  if (!tree.HasImplementation()) return false;
  UtilValuesIO io(0, 0, kMakeOwning);
  std::string text;
  if (!io.SaveMemory(tree, text, true)) return false;
  // GETALL passes the configuration tree itself, so blanking in place would wipe the stored
  // passwords; hence the detour through a copy. A tree without password nodes is sent as first
  // written.
  if (HoldsPassword(tree)) {
    // Blank the secrets in a copy read back from the text, so the copy keeps
    // every attribute of the original.
    UtilValues copy(0, kValuesTree, kMakeShared);
    if (!io.LoadMemory(copy, text)) return false;
    for (int32_t id = copy.GetNextLeafId(0); id > 0; id = copy.GetNextLeafId(id)) {
      if (IsPasswordName(copy.GetNodeName(id).View())) copy.SetValue(id, UtilTypedValue("", 0, kMakeOwning));
    }
    text.clear();
    if (!io.SaveMemory(copy, text, true)) return false;
  }
  // The whole document or nothing: a tree too large is refused, never cut.
  if (text.size() > static_cast<size_t>(kMaxTreeBytes)) {
    log_.Error(0, BaseString("tree too large"), BaseString(""), static_cast<int32_t>(text.size()));
    return false;
  }
  const int32_t size = static_cast<int32_t>(text.size());
  BaseMemoryBlock block = SharedBlockOf(text);
  if (!block.HasImplementation()) return false;
  message.SetData(block);
  // The length goes into the answer and not into the message's present values, because Recv
  // replaces those with the answer once the handler returns.
  answer.PutValue(PathText("/data/length"), UtilTypedValue(size, 0, kMakeOwning));
  return true;
}

}  // namespace tuvo
