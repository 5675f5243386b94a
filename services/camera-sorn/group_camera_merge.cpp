/*
 * Picks the recorders out of the discovery tree and appends their fetched cameras to the active
 * tree. AppendRecorder and AppendCameras both make elements through NewElement, which copies a
 * class template so that its nodes are there before values arrive. For a camera, CopyBelow then
 * lays the fetched values over the template, and MarkRecorder must come after it to overwrite the
 * recorder's number and name. Appending never replaces older elements, so a rebuild has to begin
 * with ClearGroupLists. Nothing is kept between calls outside the trees passed in.
 */
#include "services/camera-sorn/group_camera_merge.h"

#include <algorithm>

#include "framework/values/tree/values_limits.h"

namespace tuvo::camerasorn {
namespace {

std::string Text(const UtilValues& tree, int32_t parent, const char* path) {
  const int32_t id = tree.GetId(parent, PathText(path));
  bool ok = id > 0;
  const char* text = ok ? tree.GetStringPtr(id, ok) : nullptr;
  return ok && text != nullptr ? std::string(text) : std::string();
}

// The child of `parent` named `name` that is its `occurrence`-th of that
// name; made (without value) when missing.
int32_t ChildOccurrence(UtilValues& tree, int32_t parent, const std::string& name, int32_t occurrence) {
  // Occurrences count from 0: the second "position" below one parent is looked up as
  // "position[1]", so it does not land on the first.
  const std::string step = name + "[" + std::to_string(occurrence) + "]";
  const int32_t found = tree.GetId(parent, PathText(step));
  if (found > 0) return found;
  UtilNode node(0, 0, kMakeOwning);
  if (!node.SetName(PathText(name))) return -1;
  return tree.AddChildNode(node, parent, -1);
}

// The attributes a node made here takes from where it came from (those the
// XML reader keeps): tree copies carry names and values only, and without
// "type" a number would be written to the cache file as text.
constexpr const char* kKeptAttributes[] = {"type", "save", "class", "const", "min", "max", "record_id", "number"};

// Pairs children by their index, so it fits a target just copied from the source; after nodes were
// added or reordered, attributes would land on the wrong ones.
void CopyAttributes(const UtilValues& source, int32_t from, UtilValues& target, int32_t to, int32_t depth) {
  if (depth > values::kMaxDepth) return;
  const UtilNode original = source.GetNode(from);
  UtilNode made = target.GetNode(to);
  if (!original.HasImplementation() || !made.HasImplementation()) return;
  for (const char* name : kKeptAttributes) {
    const UtilNode::AttributeView attribute = original.ViewAttribute(name);
    if (attribute.present) made.InsertAttributeText(name, attribute.text);
  }
  const int32_t count = std::min(source.GetSizeOfChildlen(from), target.GetSizeOfChildlen(to));
  for (int32_t i = 0; i < count; ++i) {
    CopyAttributes(source, source.GetChildId(from, i), target, target.GetChildId(to, i), depth + 1);
  }
}

// The "type" attribute that writes `value` back as what it is.
void MarkType(UtilValues& tree, int32_t id, const UtilTypedValue& value) {
  UtilNode node = tree.GetNode(id);
  // A type already there, such as one from the template, wins over the value's own.
  if (!node.HasImplementation() || node.ViewAttribute("type").present) return;
  switch (value.GetType()) {
    case kTypeLong:
      node.InsertAttributeText("type", "long");
      break;
    case kTypeBool:
      node.InsertAttributeText("type", "bool");
      break;
    case kTypeFloat:
      node.InsertAttributeText("type", "float");
      break;
    default:
      break;
  }
}

// Copies the subtree below `from` of `source` into `to` of `target`, node
// for node at the same relative path (names with their occurrence), with
// the group's target nodes where the rule asks for them.
void CopyBelow(const UtilValues& source, int32_t from, UtilValues& target, int32_t to, const CameraCopyRule& rule,
               int32_t depth) {
  // Depth counts from 0 at the camera; whatever lies deeper than kMaxDepth is left out without a
  // report.
  if (depth > values::kMaxDepth) return;
  std::vector<std::pair<std::string, int32_t>> seen;  // name, occurrences so far
  const int32_t count = source.GetSizeOfChildlen(from);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t child = source.GetChildId(from, i);
    if (child < 0) continue;
    const std::string name = source.GetNodeName(child).Str();
    auto it = std::find_if(seen.begin(), seen.end(), [&](const auto& s) { return s.first == name; });
    if (it == seen.end()) it = seen.insert(seen.end(), {name, 0});
    const int32_t into = ChildOccurrence(target, to, name, it->second++);
    if (into < 0) continue;
    UtilTypedValue value = source.GetValue(child);
    // A source node without a value leaves the template's value standing, and its children are
    // still copied.
    if (value.IsValid()) {
      if (rule.rewriteNodes && name == "targetNode" && value.GetType() == kTypeString) {
        const std::string node = value.GetStringPtr() != nullptr ? value.GetStringPtr() : "";
        value = UtilTypedValue(RewriteTargetNode(node, rule.group).c_str(), 0, kMakeOwning);
      }
      target.SetValue(into, value);
      MarkType(target, into, value);
    }
    CopyBelow(source, child, target, into, rule, depth + 1);
  }
}

// Every node named "no" or "name" below a node whose name holds "maral"
// gets the recorder's number and name: the copied ones and those the
// template brought.
void MarkRecorder(UtilValues& tree, int32_t id, bool underMaral, const CameraCopyRule& rule, int32_t depth) {
  if (depth > values::kMaxDepth) return;
  const int32_t count = tree.GetSizeOfChildlen(id);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t child = tree.GetChildId(id, i);
    if (child < 0) continue;
    const std::string name = tree.GetNodeName(child).Str();
    if (underMaral && name == "no") {
      tree.SetValue(child, UtilTypedValue(rule.group, 0, kMakeOwning));
      MarkType(tree, child, UtilTypedValue(rule.group, 0, kMakeOwning));
    }
    if (underMaral && name == "name") tree.SetValue(child, UtilTypedValue(rule.unitName.c_str(), 0, kMakeOwning));
    // The flag reaches the children only, after the node's own name was tested: in a camera,
    // "maral/no" gets the group number, while the camera's own "no" and "name" keep what was
    // copied. Once set, it holds for all deeper levels.
    MarkRecorder(tree, child, underMaral || name.find("maral") != std::string::npos, rule, depth + 1);
  }
}

// Appends a copy of the template of the list at `listPath` to that list
// of `tree`; the new element's id, -1 when there is none to copy.
int32_t NewElement(UtilValues& tree, const UtilValues& templates, const char* listPath) {
  const int32_t list = tree.GetId(PathText(listPath));
  if (list <= 0) return -1;
  std::string kind;
  // The configuration is asked first for the list's class; the tree's own attribute counts only
  // when the configuration names none.
  for (const UtilValues* holder : {&templates, static_cast<const UtilValues*>(&tree)}) {
    const UtilNode node = holder->GetNode(holder->GetId(PathText(listPath)));
    if (kind.empty() && node.HasImplementation()) kind = std::string(node.ViewAttribute("class").text);
  }
  const int32_t pattern = kind.empty() ? -1 : templates.GetId(PathText("/_class/" + kind));
  if (pattern <= 0) return -1;
  // The new element is found by its position: with 3 children before, a good copy makes 4 and the
  // new one is child 3. With another count that index could not be relied on, so the result is -1.
  const int32_t before = tree.GetSizeOfChildlen(list);
  if (!templates.CopyTo(pattern, tree, list) || tree.GetSizeOfChildlen(list) != before + 1) return -1;
  const int32_t element = tree.GetChildId(list, before);
  CopyAttributes(templates, pattern, tree, element, 0);
  return element;
}

}  // namespace

RecorderWalk GroupRecorders(const UtilValues& discovery) {
  RecorderWalk walk;
  const int32_t list = discovery.GetId(PathText("/discoveryList"));
  const int32_t count = list > 0 ? discovery.GetSizeOfChildlen(list) : 0;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t entry = discovery.GetChildId(list, i);
    if (entry < 0) continue;
    const int32_t groupId = discovery.GetId(entry, PathText("groupNum"));
    bool ok = groupId > 0;
    const int32_t group = ok ? discovery.GetLong(groupId, ok) : 0;
    if (!ok || group == 0) continue;
    // An entry without a status passes, since Text gives an empty string for it; one without a
    // model name does not pass the later test.
    if (Text(discovery, entry, "status") == "NOT_FOUND") continue;
    GroupRecorder recorder{group, Text(discovery, entry, "name"), Text(discovery, entry, "ip")};
    if (Text(discovery, entry, "modelName").find("Maral") == std::string::npos) continue;
    // Tested after the filters, so only accepted entries count: if group 2 is first "NOT_FOUND"
    // and then present, the second entry is taken as new. A group accepted three times appears
    // twice in `repeatedGroups`.
    const bool repeated = std::any_of(walk.recorders.begin(), walk.recorders.end(),
                                      [group](const GroupRecorder& r) { return r.group == group; });
    if (repeated) {
      walk.repeatedGroups.push_back(group);
      continue;
    }
    walk.recorders.push_back(std::move(recorder));
  }
  return walk;
}

int32_t CameraLimit(const UtilValues& discovery) {
  const int32_t id = discovery.GetId(PathText("/unit/cameraLimitSorn"));
  bool ok = id > 0;
  const int32_t limit = ok ? discovery.GetLong(id, ok) : 0;
  // An unreadable or negative limit also falls back to the default, while 0 is kept as a real
  // limit.
  return ok && limit >= 0 ? limit : kDefaultCameraLimit;
}

std::string RewriteTargetNode(const std::string& text, int32_t group) {
  const size_t open = text.find('[');
  if (open == std::string::npos || open == 0) return text;
  const size_t close = text.find(']', open);
  if (close == std::string::npos) return text;
  // Only the first bracket pair changes: for "kd[0]/ch[2]" and group 7, `open` is 2 and `close` is
  // 4, so "kd", "[7]" and the text from 5 on give "kd[7]/ch[2]".
  return text.substr(0, open) + "[" + std::to_string(group) + "]" + text.substr(close + 1);
}

void ClearGroupLists(UtilValues& active) {
  for (const char* path : {"/cameraList", "/maralList"}) {
    const int32_t id = active.GetId(PathText(path));
    // Only the children go; the list nodes must stay, because NewElement and AppendCameras give up
    // when the list is missing.
    if (id > 0) active.DeleteChildNodes(id);
  }
}

bool AppendRecorder(UtilValues& active, const UtilValues& templates, int32_t group, const std::string& name,
                    const std::string& ip) {
  const int32_t entry = NewElement(active, templates, "/maralList");
  if (entry <= 0) return false;
  active.SetValue(active.GetId(entry, PathText("no")), UtilTypedValue(group, 0, kMakeOwning));
  active.SetValue(active.GetId(entry, PathText("name")), UtilTypedValue(name.c_str(), 0, kMakeOwning));
  active.SetValue(active.GetId(entry, PathText("ipAddress")), UtilTypedValue(ip.c_str(), 0, kMakeOwning));
  return true;
}

int32_t AppendCameras(UtilValues& active, const UtilValues& templates, const UtilValues& copy,
                      const CameraCopyRule& rule, bool& limited) {
  limited = false;
  const int32_t target = active.GetId(PathText("/cameraList"));
  const int32_t source = copy.GetId(PathText("/cameraList"));
  if (target <= 0 || source <= 0) return 0;
  int32_t appended = 0;
  const int32_t count = copy.GetSizeOfChildlen(source);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t camera = copy.GetChildId(source, i);
    if (camera < 0 || copy.GetNodeName(camera).Str() != "camera") continue;
    // Counts this call's cameras alone and is tested only when another camera turns up: with limit
    // 2, two cameras leave `limited` false and a third sets it. A limit of 0 admits none.
    if (rule.limit >= 0 && appended >= rule.limit) {
      limited = true;
      break;
    }
    const int32_t element = NewElement(active, templates, "/cameraList");
    // Ends the loop with the cameras appended so far; `limited` stays false, as the limit was not
    // the cause.
    if (element <= 0) break;
    // The index runs on across recorders: with 4 elements in the list, the new one makes 5 and
    // gets 4. CopyBelow starts at the camera's children, so the recorder's own value does not
    // replace it.
    active.SetValue(element, UtilTypedValue(active.GetSizeOfChildlen(target) - 1, 0, kMakeOwning));
    CopyBelow(copy, camera, active, element, rule, 0);
    MarkRecorder(active, element, false, rule, 0);
    ++appended;
  }
  return appended;
}

}  // namespace tuvo::camerasorn
