/*
 * Turns property trees into the plain values a start of the event log works with.
 * FetchPropertyTree gets a tree from another service, and the readers pick single keys or name
 * lists out of it. Missing or unusable values do not stop a reader: it falls back to a default, an
 * empty text or an incomplete mark, and the caller decides whether that matters.
 */
#include "services/eventlog/event_log_settings.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "framework/session/server/request_values.h"
#include "framework/values/property/tuvo_client_session_property.h"
#include "services/eventlog/node_rewrite.h"

namespace tuvo::eventlog {
namespace {

constexpr int32_t kMaxQueueLimit = 1000000;

// The lambda takes unsigned char because tolower is undefined for negative values other than EOF,
// which a plain char above 127 can become.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// For a fallback of 10000, a missing value or 0 gives 10000, 500 gives 500 and 2500000 is held at
// 1000000.
size_t Limit(const UtilValues& active, const char* path, size_t fallback) {
  const std::optional<int32_t> value = LongValue(active, path);
  if (!value || *value < 1) return fallback;
  return static_cast<size_t>(std::min(*value, kMaxQueueLimit));
}

std::string SoundPath(const UtilValues& active, const char* path, BaseLog& log) {
  const std::optional<std::string> value = TextValue(active, path);
  // No sound configured is a normal choice and passes without a warning.
  if (!value || value->empty()) return "";
  if (IsPlayableSoundPath(*value)) return *value;
  log.Warn(0, BaseString(path), BaseString("sound file not usable"));
  return "";
}

}  // namespace

bool IsPlayableSoundPath(const std::string& path) {
  const size_t dot = path.rfind('.');
  // Only the text after the last dot counts: "bell.WAV" passes, "bell.wav.bak" does not.
  if (dot == std::string::npos || Lower(path.substr(dot + 1)) != "wav") return false;
  struct stat info {};
  // stat follows links, so a link to a regular file is accepted and a folder named "x.wav" is not.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

EventLogSettings ReadEventLogSettings(const UtilValues& active, BaseLog& log) {
  EventLogSettings s;
  const std::optional<std::string> db = TextValue(active, "/eventlog/dbNode");
  const std::optional<std::string> next = TextValue(active, "/eventlog/nextEventlogNode");
  // The two nodes are taken together or not at all: with one missing both stay empty, yet the keys
  // below are still read.
  if (!db || !next) {
    log.Error(0, BaseString(""), BaseString("get property info error"));
    s.complete = false;
  } else {
    s.dbNode = *db;
    s.nextNode = *next;
  }
  s.localizedFile = TextValue(active, "/eventlog/localizedFile").value_or("");
  s.syslogOut = BoolValue(active, "/eventlog/eventLogOut").value_or(false);
  s.syslogSocket = TextValue(active, "/eventlog/syslogSocket").value_or(s.syslogSocket);
  s.soundEvent = SoundPath(active, "/eventlog/sound/playFileEvent", log);
  s.soundError = SoundPath(active, "/eventlog/sound/playFileError", log);
  s.queueLimit = Limit(active, "/eventlog/queueLimit", s.queueLimit);
  s.outboxLimit = Limit(active, "/eventlog/dbOutboxLimit", s.outboxLimit);
  return s;
}

RecorderIdentity ReadRecorderIdentity(const UtilValues& tree) {
  RecorderIdentity identity;
  if (!tree.HasImplementation()) return identity;
  const std::optional<int32_t> group = LongValue(tree, "/unit/groupNum");
  const std::optional<std::string> model = TextValue(tree, "/unit/modelName");
  // Group and model are likewise set only as a pair, so an incomplete identity keeps group 0 and
  // an empty model.
  identity.complete = group.has_value() && model.has_value();
  if (identity.complete) {
    identity.groupNum = *group;
    identity.modelName = *model;
  }
  return identity;
}

void ReadNameMap(const UtilValues& tree, const char* listPath, const char* entryName, const char* nodePath,
                 int32_t groupNum, std::map<std::string, std::string>& names) {
  if (!tree.HasImplementation()) return;
  const int32_t list = tree.GetId(PathText(listPath));
  if (list < 0) return;
  const int32_t count = tree.GetSizeOfChildlen(list);
  for (int32_t index = 0; index < count; ++index) {
    const int32_t entry = tree.GetChildId(list, index);
    // Children with another name are passed over, as are entries lacking a node or a name; the
    // rest of the list is still read.
    if (entry < 0 || tree.GetNodeName(entry).Str() != entryName) continue;
    bool ok = true;
    const char* node = tree.GetStringPtr(tree.GetId(entry, PathText(nodePath)), ok);
    if (!ok || node == nullptr) continue;
    ok = true;
    const char* name = tree.GetStringPtr(tree.GetId(entry, PathText("name")), ok);
    if (!ok || name == nullptr) continue;
    const std::string key = groupNum != 0 ? RewriteNode(node, groupNum) : std::string(node);
    // emplace leaves an existing key alone, so names already in the map also win over those of
    // this list.
    names.emplace(key, name);
  }
}

UtilValues FetchPropertyTree(const std::string& target, int32_t waitMs) {
  TuvoClientSessionProperty client(0, 0, kMakeShared);
  client.SetTimeout(waitMs);
  const BaseString none("");
  UtilValues tree;
  // StopProperty is called only after a successful start and once the tree has been fetched; Exit
  // runs in both cases. After a failure the tree has no implementation, which the readers test
  // for.
  if (client.SetTarget(BaseString(target), none, none, 300, -1) && client.StartProperty(false, true, waitMs)) {
    tree = client.GetAllProperty();
    client.StopProperty(waitMs);
  }
  client.Exit();
  return tree;
}

}  // namespace tuvo::eventlog
