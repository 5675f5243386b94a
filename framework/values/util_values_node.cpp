/*
 * Holds one node of a values tree: its name, value, attributes, parent id and an ordered list of
 * children. Children are known only by id and name, so the node never touches the child objects,
 * and whoever changes the tree must keep both sides of a link in step. The two child lists are
 * parallel, and each change must treat them alike. Names may repeat among children; a step such as
 * "item[1]" picks one of them, and the methods that build and resolve such steps count in the same
 * way.
 */
#include "framework/values/util_values_node.h"

#include "framework/values/values_limits.h"

namespace tuvo {

UtilValuesNode::UtilValuesNode(int32_t /*argument*/)
    : UtilNode(ImplementationRole{}), value_(0, 0, kMakeOwning) {}

// The copy is made with new and handed out as a raw pointer. Its list index starts at 0 and it
// gets no log of its own until its first error.
UtilNode* UtilValuesNode::Clone() {
  auto* copy = new UtilValuesNode(0);
  copy->name_ = name_;
  copy->value_ = value_;  // deep copy; an empty value stays empty
  for (const auto& [name, value] : attributes_) copy->attributes_.emplace(name, UtilTypedValue(value, kCopyDeep));
  return copy;
}

// Puts each data field back to its starting value, so a used node carries nothing over; only a log
// that was already made is kept.
bool UtilValuesNode::InitInstance() {
  id_ = -1;
  name_.clear();
  value_ = UtilTypedValue(0, 0, kMakeOwning);
  parentId_ = -1;
  children_.clear();
  childrenName_.clear();
  attributes_.clear();
  listIndex_ = 0;
  return true;
}

// Takes over name and value only. Id, parent, children, attributes and list index stay, so the
// node keeps its place in its tree.
UtilNode& UtilValuesNode::Assign(const UtilNode& other) {
  if (&other == this) return *this;
  name_ = std::string(other.GetNameView());
  SetValue(other.GetValue());
  return *this;
}

bool UtilValuesNode::SetId(int32_t id) {
  id_ = id;
  return true;
}

bool UtilValuesNode::SetName(PathText name) {
  name_ = std::string(name.View());
  return true;
}

bool UtilValuesNode::SetValue(const UtilTypedValue& value) {
  value_ = value;
  return true;
}

UtilTypedValue UtilValuesNode::GetValue() const { return UtilTypedValue(value_, kCopyDeep); }

bool UtilValuesNode::SetParentId(int32_t id) {
  parentId_ = id;
  return true;
}

// Position -1 appends, and so does any position at or past the end: with two children, position 5
// puts the new one third. The checks come before the first change, so a refused call leaves both
// lists alone.
bool UtilValuesNode::AddChildId(int32_t childId, int32_t position, PathText childName) {
  if (childId < 0) {
    LogError("AddChildId", "id error");
    return false;
  }
  if (position < -1) {
    LogError("AddChildId", "position error");
    return false;
  }
  if (childName.IsNull()) {
    LogError("AddChildId", "name error");
    return false;
  }
  if (position < 0 || static_cast<size_t>(position) >= children_.size()) {
    childrenName_.emplace_back(childName.View());
    children_.push_back(childId);
  } else {
    childrenName_.emplace(childrenName_.begin() + position, childName.View());
    children_.insert(children_.begin() + position, childId);
  }
  return true;
}

// Position -1 removes the last child. Unlike AddChildId, a position past the end is an error: with
// three children, 2 and -1 remove the same one and 3 is refused. An empty list refuses every
// position.
bool UtilValuesNode::DelateChildId(int32_t position) {
  if (position < -1) {
    LogError("DelateChildId", "position error");
    return false;
  }
  const auto outside = [position](size_t size) {
    return size == 0 || (position != -1 && static_cast<size_t>(position) >= size);
  };
  if (outside(childrenName_.size())) {
    LogError("DelateChildId", "m_childrenName.RemoveAt error");
    return false;
  }
  childrenName_.erase(position == -1 ? childrenName_.end() - 1 : childrenName_.begin() + position);
  if (outside(children_.size())) {
    LogError("DelateChildId", "m_children.RemoveAt error");
    return false;
  }
  children_.erase(position == -1 ? children_.end() - 1 : children_.begin() + position);
  return true;
}

// Resolves one path step to a child id, or -1. For "item[2]" the number is 2 and the base is
// "item", so the third child of that name is taken. "item[0]" and "item" both give the first.
int32_t UtilValuesNode::GetChildIdByName(PathText stepText) const {
  const std::string_view step = stepText.View();
  const size_t open = step.find('[');
  const size_t close = open == std::string_view::npos ? open : step.find(']', open + 1);
  if (close != std::string_view::npos) {
    const int32_t n = values::ParseDecimal(step.substr(open + 1, close - open - 1));
    // When the brackets give -1 as the number, the step is compared as a literal name below. Any
    // other number settles the lookup here, without falling back to a literal match.
    if (n != -1) {
      if (n < 0) return -1;
      const std::string_view base = step.substr(0, open);
      int32_t seen = 0;
      for (size_t k = 0; k < childrenName_.size(); ++k) {
        // The name test comes first, so seen advances only on children that bear the wanted name.
        if (childrenName_[k] == base && seen++ == n) return children_[k];
      }
      return -1;
    }
  }
  for (size_t k = 0; k < childrenName_.size(); ++k) {
    if (childrenName_[k] == step) return children_[k];
  }
  return -1;
}

int32_t UtilValuesNode::GetChildId(int32_t position) const {
  if (position < 0 || static_cast<size_t>(position) >= children_.size()) return -1;
  return children_[static_cast<size_t>(position)];
}

// Writes the step that GetChildIdByName resolves back to this child. With children named a, b, a,
// the third has one earlier namesake and becomes "a[1]", while the first stays plain "a". An
// unknown id leaves out unchanged.
bool UtilValuesNode::AppendChildSegment(std::string& out, int32_t childId) const {
  const int32_t position = IndexOfChildId(childId);
  if (position < 0) return false;
  const std::string& name = childrenName_[static_cast<size_t>(position)];
  int32_t earlier = 0;
  for (int32_t k = 0; k < position; ++k) {
    if (childrenName_[static_cast<size_t>(k)] == name) ++earlier;
  }
  out += name;
  if (earlier > 0) {
    out += '[';
    out += std::to_string(earlier);
    out += ']';
  }
  return true;
}

// An unknown child id gives an empty name, since the result of AppendChildSegment is not passed
// on.
BaseString UtilValuesNode::GetChildNameWithIndex(int32_t childId) const {
  std::string segment;
  AppendChildSegment(segment, childId);
  return BaseString(std::string_view(segment));
}

int32_t UtilValuesNode::IndexOfChildId(int32_t childId) const {
  for (size_t k = 0; k < children_.size(); ++k) {
    if (children_[k] == childId) return static_cast<int32_t>(k);
  }
  return -1;
}

// Takes positions, not ids. Swapping two children of the same name also swaps the indexes by which
// paths reach them.
bool UtilValuesNode::ChangeChildNode(int32_t first, int32_t second) {
  const auto count = static_cast<int32_t>(children_.size());
  if (first < 0 || first >= count || second < 0 || second >= count) return false;
  std::swap(children_[static_cast<size_t>(first)], children_[static_cast<size_t>(second)]);
  std::swap(childrenName_[static_cast<size_t>(first)], childrenName_[static_cast<size_t>(second)]);
  return true;
}

// An existing attribute is never overwritten: to change one, delete it first and insert it again.
bool UtilValuesNode::InsertAttribute(PathText name, const UtilTypedValue& value) {
  if (attributes_.find(name.View()) != attributes_.end()) return false;
  attributes_.emplace(std::string(name.View()), UtilTypedValue(value, kCopyShare));
  return true;
}

// Returns true even when there was no such attribute, so callers may delete without looking first.
bool UtilValuesNode::DeleteAttribute(PathText name) {
  if (auto it = attributes_.find(name.View()); it != attributes_.end()) attributes_.erase(it);
  return true;
}

// A missing attribute gives a default-constructed value.
UtilTypedValue UtilValuesNode::GetAttribute(PathText name) const {
  auto it = attributes_.find(name.View());
  if (it == attributes_.end()) return UtilTypedValue();
  return UtilTypedValue(it->second, kCopyShare);
}

bool UtilValuesNode::SetListIndex(int32_t index) {
  listIndex_ = index;
  return true;
}

void UtilValuesNode::LogError(const char* operation, const char* message) {
  if (!log_) {
    log_ = std::make_unique<BaseLog>(0, 0, kMakeOwning);
    log_->SetName(BaseString("UtilValuesNode"));
  }
  log_->Error(0, BaseString(operation), BaseString(message), 0);
}

}  // namespace tuvo
