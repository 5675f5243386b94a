/*
 * Keeps a whole values tree in a map from id to node, where nodes link to each other by id and the
 * root is id 0. Paths are resolved step by step through the nodes' child lists; pathMap_ holds
 * only paths without an index and serves to refuse a node that would take over another's path.
 * AddChildNode and DeleteNode are the pair that keeps the links, mainMap_, byId_ and pathMap_ in
 * agreement, and PutValue, CopyTo and NewChildNode build on them. Walks up or down the tree stop
 * at a depth limit, so broken links cannot trap them.
 */
#include "framework/values/tree/util_values_tree.h"

#include "platform/clock/clock.h"
#include "framework/values/config/last_write_time.h"
#include "framework/values/cipher/password_hash.h"
#include "framework/values/tree/values_limits.h"
#include "framework/values/tree/values_trace.h"

namespace tuvo {
namespace {

// The text before the last "/" (the empty text without one) and after it.
std::string_view ParentPart(std::string_view path) {
  // "a/b/c" gives "a/b"; "a" and "/a" both give the empty text, which GetId resolves to the root.
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}
std::string_view LeafPart(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

UtilNode NewNode() { return UtilNode(0, 0, kMakeOwning); }

}  // namespace

// The root enters the map directly, as AddChildNode needs an existing parent. The member handle
// and the map entry share one node, so Reinit can refill the root through root_.
UtilValuesTree::UtilValuesTree(int32_t /*argument*/) : UtilValues(ImplementationRole{}), root_(NewNode()) {
  root_.SetId(0);
  root_.SetValue(UtilTypedValue("", 0, kMakeOwning));
  root_.InsertAttribute("type", UtilTypedValue("", 0, kMakeOwning));
  Enter(0, root_);
  pathMap_.emplace(std::string(), 0);
  nextId_ = 1;
  Touch();
}

UtilValuesTree::~UtilValuesTree() = default;

// The copy numbers its nodes anew, so ids of this tree must not be used on it. CopyTo starts at
// the root and therefore copies what is below it, not the root's own value.
UtilValues* UtilValuesTree::Clone() {
  auto* copy = new UtilValuesTree(0);
  CopyTo(0, *copy, 0);
  return copy;
}


void UtilValuesTree::Touch() { lastWriteMs_ = Clock::WallMs(); }

// --- lookups -----------------------------------------------------------------

UtilNode* UtilValuesTree::Node(int32_t id) const {
  // Low ids are answered from a plain array, the rest from the map. The result points at the map's
  // own handle and holds until that id leaves the tree.
  if (id >= 0 && id < kDenseIds) {
    return static_cast<size_t>(id) < byId_.size() ? byId_[static_cast<size_t>(id)] : nullptr;
  }
  auto it = mainMap_.find(id);
  return it == mainMap_.end() ? nullptr : &it->second;
}

// Shares the node instead of copying it, so the caller's handle and the tree see the same object.
// byId_ may keep the address of the entry because a std::map does not move its elements when
// others come or go.
void UtilValuesTree::Enter(int32_t id, const UtilNode& node) {
  // Ids mostly grow, so the new entry usually goes at the end.
  const auto hint = mainMap_.empty() || mainMap_.rbegin()->first < id ? mainMap_.end() : mainMap_.lower_bound(id);
  UtilNode* entered = &mainMap_.emplace_hint(hint, id, UtilNode(node, kCopyShare))->second;
  if (id >= 0 && id < kDenseIds) {
    if (static_cast<size_t>(id) >= byId_.size()) byId_.resize(static_cast<size_t>(id) + 1, nullptr);
    byId_[static_cast<size_t>(id)] = entered;
  }
}

void UtilValuesTree::Leave(int32_t id) {
  // Cleared before the erase, as this pointer leads to the entry about to be destroyed.
  if (id >= 0 && static_cast<size_t>(id) < byId_.size()) byId_[static_cast<size_t>(id)] = nullptr;
  mainMap_.erase(id);
}

// Gives the value held in the tree, not a copy. Null stands for an unknown id as well as for a
// value without implementation, so readers need one check.
UtilTypedValue* UtilValuesTree::ValueOf(int32_t id) const {
  UtilNode* node = Node(id);
  if (node == nullptr) return nullptr;
  UtilTypedValue* value = node->GetValueObject();
  return value != nullptr && value->HasImplementation() ? value : nullptr;
}

// With "a/b[1]" the loop steps to child "a", then returns what that node answers for "b[1]". An
// empty rest returns the node reached, so "a/" means the same as "a". A leading "/" is not
// stripped here and would ask for a child with an empty name.
int32_t UtilValuesTree::Resolve(int32_t id, std::string_view path) const {
  if (path.size() > values::kMaxPathLength) return -1;
  // Each step asks the node object itself, not through its handle.
  const auto object = [this](int32_t at) -> const UtilNode* {
    const UtilNode* handle = Node(at);
    return handle != nullptr && handle->HasImplementation() ? handle->GetImplementation() : handle;
  };
  const UtilNode* node = object(id);
  while (node != nullptr) {
    const size_t slash = path.find('/');
    if (slash == std::string_view::npos) return path.empty() ? id : node->GetChildIdByName(path);
    id = node->GetChildIdByName(path.substr(0, slash));
    if (id < 0) return -1;
    node = object(id);
    path.remove_prefix(slash + 1);
  }
  return -1;
}

// Drops one leading "/", so "", "/" and the root are the same, and "/a" equals "a". A null path is
// no path and gives -1.
int32_t UtilValuesTree::GetId(PathText path) const {
  if (path.IsNull()) return -1;
  std::string_view text = path.View();
  if (!text.empty() && text.front() == '/') text.remove_prefix(1);
  return Resolve(0, text);
}

// The path is relative to parentId and is passed on with no "/" removed.
int32_t UtilValuesTree::GetId(int32_t parentId, PathText path) const {
  return path.IsNull() ? -1 : Resolve(parentId, path.View());
}

int32_t UtilValuesTree::GetParentId(int32_t id) const {
  UtilNode* node = Node(id);
  return node != nullptr ? node->GetParentId() : -1;
}

int32_t UtilValuesTree::GetChildId(int32_t id, int32_t index) const {
  UtilNode* node = Node(id);
  return node != nullptr ? node->GetChildId(index) : -1;
}

// Returns the next sibling, not a child. The root has none, and the last sibling gives -1 because
// the position after it is outside the list.
int32_t UtilValuesTree::GetNextChildId(int32_t id) const {
  const UtilNode* node = id != 0 ? Node(id) : nullptr;
  UtilNode* parent = node != nullptr ? Node(node->GetParentId()) : nullptr;
  if (parent == nullptr) return -1;
  const int32_t position = parent->IndexOfChildId(id);
  return position < 0 ? -1 : parent->GetChildId(position + 1);
}

// Tells an unknown node (-1) from a leaf (0).
int32_t UtilValuesTree::GetSizeOfChildlen(int32_t id) const {
  UtilNode* node = Node(id);
  return node != nullptr ? node->GetSizeOfChildlen() : -1;
}

// Tests startId and the siblings after it, never those before it. The path is followed below each
// candidate, but the id returned is the candidate's, not that of the node holding the value.
int32_t UtilValuesTree::Find(int32_t startId, PathText path, const UtilTypedValue& value) const {
  if (path.IsNull()) return -1;
  for (int32_t id = startId; id >= 0 && Node(id) != nullptr; id = GetNextChildId(id)) {
    const UtilTypedValue* held = ValueOf(path.Empty() ? id : Resolve(id, path.View()));
    if (held != nullptr && held->IsEqual(value)) return id;
  }
  return -1;
}

int32_t UtilValuesTree::Find(int32_t startId, const UtilValues& pattern) const {
  if (Node(startId) == nullptr) return -1;
  // The pattern's leaves, anchored at the pattern's root: their full paths
  // without the leading "/" resolve from each candidate.
  struct Leaf {
    std::string path;
    UtilTypedValue value;
  };
  std::vector<Leaf> leaves;
  // Leaf ids are above 0, as the walk starts behind the root, so -1 ends the loop. A pattern
  // without leaves asks for nothing, and startId itself then matches.
  for (int32_t leaf = pattern.GetNextLeafId(0); leaf > 0; leaf = pattern.GetNextLeafId(leaf)) {
    std::string path = pattern.GetFullPathName(leaf).Str();
    if (!path.empty() && path.front() == '/') path.erase(0, 1);
    leaves.push_back({std::move(path), pattern.GetValue(leaf)});
  }
  for (int32_t id = startId; id >= 0 && Node(id) != nullptr; id = GetNextChildId(id)) {
    bool all = true;
    for (const Leaf& leaf : leaves) {
      const UtilTypedValue* held = ValueOf(Resolve(id, leaf.path));
      if (held == nullptr || !held->IsEqual(leaf.value)) {
        all = false;
        break;
      }
    }
    if (all) return id;
  }
  return -1;
}

// The handle shares the node, so writing through it changes the tree.
UtilNode UtilValuesTree::GetNode(int32_t id) const {
  UtilNode* node = Node(id);
  return node != nullptr ? UtilNode(*node, kCopyShare) : UtilNode();
}

// Takes no share in the node: the pointer is good only while the node stays in the tree.
const UtilNode* UtilValuesTree::PeekNode(int32_t id) const {
  const UtilNode* node = Node(id);
  if (node == nullptr) return nullptr;
  return node->HasImplementation() ? node->GetImplementation() : node;
}

BaseString UtilValuesTree::GetNodeName(int32_t id) const {
  UtilNode* node = Node(id);
  return BaseString(node != nullptr ? node->GetNameView() : std::string_view());
}

// Climbs from the node to the root, then writes the segments from the top down, giving for example
// "/list/item[2]". The root gives the empty text and true. On failure the output may already hold
// some segments.
bool UtilValuesTree::RenderPath(int32_t id, std::string& out) const {
  std::vector<int32_t> chain;
  for (int32_t at = id; at != 0;) {
    const UtilNode* node = Node(at);
    // A chain longer than any tree may be deep means the links are broken.
    if (node == nullptr || chain.size() > static_cast<size_t>(values::kMaxDepth)) return false;
    chain.push_back(at);
    at = node->GetParentId();
  }
  int32_t parentId = 0;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    out += '/';
    if (!Node(parentId)->AppendChildSegment(out, *it)) return false;
    parentId = *it;
  }
  return true;
}

// Tells without building text whether the full path would contain a "[": 1 if so, 0 if not, -1 for
// broken links. A segment counts when an earlier sibling has the same name or the name itself
// holds a "[". For "/list/item[2]/x" the climb passes x and answers 1 at item. The depth, if asked
// for, is the number of steps to the root, 0 for the root itself.
int32_t UtilValuesTree::PathIndexed(int32_t id, int32_t* depth) const {
  int32_t indexed = 0;
  int32_t steps = 0;
  for (int32_t at = id; at != 0; ++steps) {
    const UtilNode* node = Node(at);
    if (node == nullptr || steps > values::kMaxDepth) {
      if (depth != nullptr) *depth = -1;
      return -1;
    }
    const UtilNode* parent = Node(node->GetParentId());
    if (indexed == 0) {
      std::string_view name;
      const int32_t earlier = parent != nullptr ? parent->GetChildSegment(at, name) : -1;
      if (earlier < 0) {
        indexed = -1;
      } else if (earlier > 0 || name.find('[') != std::string_view::npos) {
        indexed = 1;
      }
      // Without a depth to report the answer is settled; with one the climb has to go on to the
      // root.
      if (indexed != 0 && depth == nullptr) return indexed;
    }
    at = node->GetParentId();
  }
  if (depth != nullptr) *depth = steps;
  return indexed;
}

// The empty text stands both for the root and for a node whose path cannot be built.
BaseString UtilValuesTree::GetFullPathName(int32_t id) const {
  std::string path;
  return BaseString(RenderPath(id, path) ? std::string_view(path) : std::string_view());
}

// A node counts as within itself, which CopyTo relies on to refuse a node as its own destination.
bool UtilValuesTree::IsWithin(int32_t id, int32_t ancestor) const {
  for (int32_t at = id, steps = 0; at >= 0 && steps <= values::kMaxDepth + 1; ++steps) {
    if (at == ancestor) return true;
    const UtilNode* node = Node(at);
    if (node == nullptr) return false;
    at = node->GetParentId();
  }
  return false;
}

// Goes by ascending id over the whole tree, not by position, and starts behind the given id, which
// must exist. Starting from 0 visits each leaf except the root.
int32_t UtilValuesTree::GetNextLeafId(int32_t id) const {
  auto it = mainMap_.find(id);
  if (it == mainMap_.end()) return -1;
  for (++it; it != mainMap_.end(); ++it) {
    if (it->second.GetSizeOfChildlen() == 0) return it->first;
  }
  return -1;
}

// --- reads -------------------------------------------------------------------

UtilTypedValue UtilValuesTree::GetValue(PathText path) const { return GetValue(GetId(path)); }

// A deep copy, so the caller can change it without touching the tree; an empty handle when there
// is no value.
UtilTypedValue UtilValuesTree::GetValue(int32_t id) const {
  const UtilTypedValue* value = ValueOf(id);
  return value != nullptr ? UtilTypedValue(*value, kCopyDeep) : UtilTypedValue();
}

// ok is only ever set to false. Set it to true before the first read, and one check after several
// reads covers them all; -1 alone does not prove a failure, since it may be the stored number.
int32_t UtilValuesTree::GetLong(int32_t id, bool& ok) const {
  const UtilTypedValue* value = ValueOf(id);
  if (value == nullptr) ok = false;
  return value != nullptr ? value->GetLong() : -1;
}
int32_t UtilValuesTree::GetLong(PathText path, bool& ok) const { return GetLong(GetId(path), ok); }

// The pointer comes from the value held in the tree, not from a copy, so do not keep it across a
// write to that node or its deletion.
const char* UtilValuesTree::GetStringPtr(int32_t id, bool& ok) const {
  const UtilTypedValue* value = ValueOf(id);
  if (value == nullptr) ok = false;
  return value != nullptr ? value->GetStringPtr() : nullptr;
}
const char* UtilValuesTree::GetStringPtr(PathText path, bool& ok) const { return GetStringPtr(GetId(path), ok); }

bool UtilValuesTree::GetBool(int32_t id, bool& ok) const {
  const UtilTypedValue* value = ValueOf(id);
  if (value == nullptr) ok = false;
  return value != nullptr && value->GetBool();
}
bool UtilValuesTree::GetBool(PathText path, bool& ok) const { return GetBool(GetId(path), ok); }

float UtilValuesTree::GetFloat(int32_t id, bool& ok) const {
  const UtilTypedValue* value = ValueOf(id);
  if (value == nullptr) ok = false;
  return value != nullptr ? value->GetFloat() : 0.0F;
}
float UtilValuesTree::GetFloat(PathText path, bool& ok) const { return GetFloat(GetId(path), ok); }

// --- writes ------------------------------------------------------------------

template <class Apply>
bool UtilValuesTree::Store(int32_t id, Apply apply) {
  UtilNode* node = Node(id);
  if (node == nullptr) return false;
  Touch();
  UtilTypedValue* value = node->GetValueObject();
  if (value == nullptr) return false;
  // The node's value is never shared outside the node, so it changes in place.
  if (!value->HasImplementation()) *value = UtilTypedValue(0, 0, kMakeOwning);
  apply(*value);
  return true;
}

bool UtilValuesTree::SetValue(int32_t id, const UtilTypedValue& value) {
  UtilNode* node = Node(id);
  if (node == nullptr) return false;
  Touch();
  return node->SetValue(value);
}
bool UtilValuesTree::SetValue(PathText path, const UtilTypedValue& value) { return SetValue(GetId(path), value); }

bool UtilValuesTree::SetLong(int32_t id, int32_t value) {
  return Store(id, [value](UtilTypedValue& v) { v.SetLong(value); });
}
bool UtilValuesTree::SetLong(PathText path, int32_t value) { return SetLong(GetId(path), value); }

bool UtilValuesTree::SetString(int32_t id, PathText text) {
  return Store(id, [text](UtilTypedValue& v) { text.StoreIn(v); });
}
bool UtilValuesTree::SetString(PathText path, PathText text) { return SetString(GetId(path), text); }

bool UtilValuesTree::SetBool(int32_t id, bool value) {
  return Store(id, [value](UtilTypedValue& v) { v.SetBool(value); });
}
bool UtilValuesTree::SetBool(PathText path, bool value) { return SetBool(GetId(path), value); }

bool UtilValuesTree::SetFloat(int32_t id, float value) {
  return Store(id, [value](UtilTypedValue& v) { v.SetFloat(value); });
}
bool UtilValuesTree::SetFloat(PathText path, float value) { return SetFloat(GetId(path), value); }

// Passwords follow the system's one rule (password_hash.h): stored hashed,
// checked against a hash or, in an older file, against the text.
bool UtilValuesTree::SetPassword(PathText path, PathText text) {
  // The node must exist, since nothing is created here. An empty hash is taken as a failure and
  // the stored value stays.
  const int32_t id = GetId(path);
  if (id < 0 || text.IsNull()) return false;
  const std::string hash = HashPassword(text.View());
  return !hash.empty() && SetString(id, hash);
}

// A missing node or a null text fails before anything is compared.
bool UtilValuesTree::CheckPassword(PathText path, PathText text) const {
  const UtilTypedValue* value = ValueOf(GetId(path));
  return value != nullptr && !text.IsNull() && VerifyPassword(text.View(), value->GetString().View());
}

// Links a new node below a parent and returns its id, or -1. Afterwards the caller's handle shares
// the node with the tree. A negative position appends.
int32_t UtilValuesTree::AddChildNode(UtilNode& node, int32_t parentId, int32_t position) {
  // A node that already has an id belongs to a tree; linking it twice would
  // give one node two places and corrupt both.
  if (!node.HasImplementation() || node.GetId() >= 0) return -1;
  if (node.GetNameView().size() > values::kMaxNameLength) return -1;

  // nextId_ is not moved on success: the next call finds it taken and steps on by one. After id 5
  // was given out and deleted again, the next node therefore gets 5, so an id must not be kept
  // beyond its node's life.
  int32_t candidate = nextId_;
  for (int32_t tries = 1; Node(candidate) != nullptr; ++tries) {
    // Tested before the increment, so nextId_ cannot overflow.
    if (tries >= kIdSearchLimit || nextId_ == std::numeric_limits<int32_t>::max()) return -1;
    candidate = ++nextId_;
  }
  auto* parent = Node(parentId);
  if (parent == nullptr) return -1;
  int32_t depth = -1;
  // Asked before linking: the parent's depth decides whether one more level is allowed, and its
  // answer on indexes spares rendering the path later.
  const int32_t parentIndexed = PathIndexed(parentId, &depth);
  if (depth < 0 || depth + 1 > values::kMaxDepth) return -1;

  node.SetId(candidate);
  if (!parent->AddChildId(candidate, position < 0 ? -1 : position, node.GetNameView())) {
    // Without this reset the node would look linked, and the check at the top would refuse it for
    // good.
    node.SetId(-1);
    return -1;
  }
  node.SetParentId(parentId);
  Enter(candidate, node);

  // Most nodes stand below an indexed segment: their path is not rendered.
  bool indexed = parentIndexed == 1;
  if (parentIndexed == 0) {
    std::string_view name;
    const int32_t earlier = parent->GetChildSegment(candidate, name);
    // A second "item" below "/list" has the path "/list/item[1]"; such paths are kept out of
    // pathMap_.
    indexed = earlier > 0 || name.find('[') != std::string_view::npos;
  }
  std::string path;
  if (!indexed) RenderPath(candidate, path);
  if (!indexed && path.find('[') == std::string::npos) {
    if (!pathMap_.emplace(std::move(path), candidate).second) {
      // Inserted in front of the first sibling of its name: it would take
      // over that sibling's path.
      parent->DelateChildId(parent->IndexOfChildId(candidate));
      // Link, map entry and both ids are taken back, so the caller can add the same node again
      // elsewhere.
      Leave(candidate);
      node.SetId(-1);
      node.SetParentId(-1);
      return -1;
    }
    Touch();
  }
  return candidate;
}

// Writes an existing node, or creates it together with the ancestors it lacks. The empty path is
// refused, so the root's value cannot be set this way.
bool UtilValuesTree::PutValue(PathText path, const UtilTypedValue& value) {
  if (path.IsNull() || path.Empty() || path.View().size() > values::kMaxPathLength) return false;
  if (const int32_t id = GetId(path); id >= 0) return SetValue(id, value);

  // The paths still to make, deepest first, up to the first existing ancestor.
  std::vector<std::string_view> missing{path.View()};
  while (GetId(ParentPart(missing.back())) < 0) {
    if (missing.size() > static_cast<size_t>(values::kMaxDepth)) return false;
    missing.push_back(ParentPart(missing.back()));
  }

  // A put that fails part way leaves the tree as it was.
  const int32_t savedNextId = nextId_;
  const int64_t savedWriteMs = lastWriteMs_;
  std::vector<int32_t> made;
  const auto undo = [&] {
    for (auto it = made.rbegin(); it != made.rend(); ++it) DeleteNode(*it);
    nextId_ = savedNextId;
    // Restored after the deletions, because DeleteNode sets a new write time.
    lastWriteMs_ = savedWriteMs;
    return false;
  };
  // Runs from the last entry to the first, so each parent exists before its child. Only entry 0,
  // the full path, gets the caller's value.
  for (size_t k = missing.size(); k-- > 0;) {
    const int32_t parentId = GetId(ParentPart(missing[k]));
    // Can fail even though the parent was just made: on an empty tree "x[5]/y" first makes a
    // single "x", then finds no "x[5]", and the "x" is deleted again.
    if (parentId < 0) return undo();
    const std::string_view leaf = LeafPart(missing[k]);
    UtilNode node = NewNode();
    node.SetValue(k == 0 ? value : UtilTypedValue(0, 0, kMakeOwning));
    int32_t position = -1;
    if (const size_t open = leaf.find('['); open != std::string_view::npos) {
      const size_t close = leaf.find(']', open + 1);
      // The number in brackets becomes the insertion position, and the name is stored without it.
      // Past the end of the children this appends.
      position = values::ParseDecimal(leaf.substr(open + 1, close == std::string_view::npos ? leaf.npos : close - open - 1));
      node.SetName(leaf.substr(0, open));
    } else {
      node.SetName(leaf);
    }
    const int32_t id = AddChildNode(node, parentId, position);
    if (id < 0) return undo();
    made.push_back(id);
  }
  return true;
}

// Appends a new element to a list node by copying the template that stands under "/_class/" with
// the name in the list's class attribute. The position argument is not used. Anything but a list
// with a class and an existing template is refused before the tree changes.
bool UtilValuesTree::NewChildNode(int32_t id, int32_t /*position*/) {
  UtilNode* node = Node(id);
  if (node == nullptr) return false;
  if (node->ViewAttribute("type").text != "list") return false;
  // An empty class would name "/_class/" itself and copy every template.
  const std::string kind(node->ViewAttribute("class").text);
  if (kind.empty()) return false;
  const int32_t templateId = GetId("/_class/" + kind);
  if (templateId < 0) return false;
  if (!CopyTo(templateId, *this, id)) return false;
  // Copies take no attributes, but each node of the new element keeps the
  // kind its template gives it: a list of its class (or the element's own
  // list, a camera's positions, could never grow), a number stays a number
  // when the element is saved (type="long", as its template reads).
  const auto keepKinds = [this](const auto& self, int32_t from, int32_t to, int32_t level) -> void {
    UtilNode* source = Node(from);
    UtilNode* copy = Node(to);
    if (source == nullptr || copy == nullptr || level > values::kMaxDepth) return;
    const std::string_view type = source->ViewAttribute("type").text;
    if (!type.empty() && type != "string") copy->InsertAttributeText("type", type);
    if (type == "list") copy->InsertAttributeText("class", source->ViewAttribute("class").text);
    for (int32_t k = 0; k < source->GetSizeOfChildlen(); ++k) {
      // Template and copy are walked in parallel by position, which works because CopyTo appends
      // children in their original order.
      self(self, source->GetChildId(k), copy->GetChildId(k), level + 1);
    }
  };
  UtilNode* list = Node(id);
  // CopyTo appended the new element, so it is the list's last child.
  keepKinds(keepKinds, templateId, list->GetChildId(list->GetSizeOfChildlen() - 1), 0);
  return true;
}

bool UtilValuesTree::DeleteNode(int32_t id) { return DeleteNode(id, 0); }

bool UtilValuesTree::DeleteNode(int32_t id, int32_t level) {
  UtilNode* found = Node(id);
  if (found == nullptr || level > values::kMaxDepth) return false;
  UtilNode node(*found, kCopyShare);  // keeps the node alive while it is unlinked
  // From the last to the first, so that positions still to come do not shift and the node's child
  // index can keep up instead of being rebuilt.
  for (int32_t position = node.GetSizeOfChildlen() - 1; position >= 0; --position) {
    DeleteNode(node.GetChildId(position), level + 1);
  }
  if (id == 0) return true;  // the root stays; the tree is now empty

  std::string path;
  // The path has to be built while the node is still linked, since its segment comes from the
  // parent's lists. An indexed path has no entry in pathMap_ and is not rendered.
  const bool rendered = PathIndexed(id) != 1 && RenderPath(id, path);
  auto* parent = Node(node.GetParentId());
  if (parent == nullptr) return false;
  const int32_t position = parent->IndexOfChildId(id);
  if (position < 0 || !parent->DelateChildId(position)) return false;
  if (rendered && path.find('[') == std::string::npos) {
    // Only its own entry: after sibling swaps another node may stand there.
    if (auto it = pathMap_.find(path); it != pathMap_.end() && it->second == id) pathMap_.erase(it);
  }
  // A handle held outside can outlive this call; with its ids cleared the node may be added to a
  // tree again.
  node.SetId(-1);
  node.SetParentId(-1);
  Leave(id);
  Touch();
  return true;
}

// Takes the positions of two children of the node, not their ids. pathMap_ is left as it is, which
// is why DeleteNode compares the id before it erases an entry.
bool UtilValuesTree::ChangeChildNode(int32_t id, int32_t first, int32_t second) {
  auto* node = Node(id);
  if (node == nullptr) return false;
  Touch();
  return node->ChangeChildNode(first, second);
}

// The destination may be a handle, so its implementation is compared with this tree. Within one
// tree, node 3 can be copied beside itself but not below itself or one of its descendants; the
// root cannot be copied into its own tree at all.
bool UtilValuesTree::CopyTo(int32_t sourceId, UtilValues& destination, int32_t destinationParentId) const {
  const UtilValues* target = destination.HasImplementation() ? destination.GetImplementation() : &destination;
  // Copying a subtree into itself would copy its own copies without end.
  if (target == this && IsWithin(destinationParentId, sourceId)) return false;
  return CopyTo(sourceId, destination, destinationParentId, 0);
}

bool UtilValuesTree::CopyTo(int32_t sourceId, UtilValues& destination, int32_t destinationParentId,
                            int32_t level) const {
  UtilNode* source = Node(sourceId);
  if (source == nullptr || level > values::kMaxDepth) return false;
  int32_t parentId = destinationParentId;
  // The root gets no copy of its own: its children go straight below the destination parent.
  if (sourceId != 0) {
    UtilNode copy = NewNode();
    copy.SetName(source->GetNameView());
    copy.SetValue(*source->GetValueObject());
    parentId = destination.AddChildNode(copy, destinationParentId, -1);
    if (parentId < 0) return false;
  }
  const int32_t count = source->GetSizeOfChildlen();
  std::vector<int32_t> children;
  children.reserve(static_cast<size_t>(std::max(count, 0)));
  // The ids are collected first, so the recursion does not depend on a live child list while nodes
  // are being added.
  for (int32_t position = 0; position < count; ++position) children.push_back(source->GetChildId(position));
  // The result covers this node alone; a child that cannot be added is left out with its subtree.
  for (int32_t child : children) CopyTo(child, destination, parentId, level + 1);
  return true;
}

// For the root the new tree gets the same top level; for any other node, that node becomes the
// single child of the new root.
UtilValues UtilValuesTree::CopyTree(int32_t id) const {
  UtilValues copy(0, kValuesTree, kMakeShared);
  if (!copy.HasImplementation() || !CopyTo(id, copy, 0)) return UtilValues();
  return copy;
}

BaseString UtilValuesTree::GetLastWriteTime() const { return BaseString(values::LastWriteText(lastWriteMs_)); }

// Empties the tree but keeps the root and its id. nextId_ is not set back, so numbering goes on
// from where it stood.
bool UtilValuesTree::Reinit(int32_t /*argument*/) {
  DeleteNode(0);
  root_.SetValue(UtilTypedValue("", 0, kMakeOwning));
  root_.InsertAttribute("type", UtilTypedValue("", 0, kMakeOwning));  // refused when present
  Touch();
  return true;
}

void UtilValuesTree::TraceMember(BaseLog& log, const BaseString& name) const {
  // Trace-level records (Trace() itself writes nothing): a logger whose
  // threshold is below 7 drops them, one at 7 writes the dump.
  const auto trace = [&log](const std::string& text) {
    log.Write(kLogTrace, 0, BaseString(text), BaseString(""), 0);
  };
  trace("UtilValues(" + name.Str() + ") TraceMember");
  trace("real object ptr=" + std::to_string(reinterpret_cast<intptr_t>(this)) +
        " ref=" + std::to_string(GetRefCount()));
  trace("m_mainMap size = " + std::to_string(mainMap_.size()));
  // Nodes are listed by ascending id, not in tree order. The texts are built before the logger
  // decides, so a dump that is dropped still costs the full walk.
  for (const auto& [id, node] : mainMap_) {
    trace("node id=" + std::to_string(id) + " name=" + std::string(node.GetNameView()));
  }
  trace("m_pathMap size = " + std::to_string(pathMap_.size()));
  for (const auto& [path, id] : pathMap_) trace("path=" + path + " id=" + std::to_string(id));
  for (const std::string& line : ValuesTraceLines(*this)) trace(line);
}

}  // namespace tuvo
