/*
 * Keeps one tree node: its name, its own value, its attributes and the ordered list of its
 * children. Children are held as ids with a copy of their names, in two parallel lists that have
 * to change together; a lookup index over them is built on demand and is either kept in step or
 * dropped with each change. Attributes live in one of two places, a bit for a known name with
 * empty text or an entry in a list, and never in both. Several const methods build the index or
 * move an attribute between its two forms, so even readers of one node must not run at the same
 * time.
 */
#include "framework/values/tree/util_values_node.h"

#include <algorithm>
#include <array>

#include "framework/values/tree/values_limits.h"

namespace tuvo {
namespace {

// The attribute names of the XML form, which nearly every node of a read
// file carries, most of them with an empty text.
constexpr std::array<std::string_view, 8> kKnownAttributes = {"type", "save", "class",     "const",
                                                              "min",  "max",  "record_id", "number"};

}  // namespace

UtilValuesNode::UtilValuesNode(int32_t /*argument*/)
    : UtilNode(ImplementationRole{}), value_(0, 0, kMakeOwning) {}

// Shared attribute values are copied deeply too, so a handle taken from this node's attribute does
// not reach the clone. The list index is not carried over either.
UtilNode* UtilValuesNode::Clone() {
  auto* copy = new UtilValuesNode(0);
  copy->name_ = name_;
  copy->value_ = value_;  // deep copy; an empty value stays empty
  copy->emptyKnown_ = emptyKnown_;
  copy->attributes_.reserve(attributes_.size());
  for (const Attribute& attribute : attributes_) {
    copy->attributes_.push_back({attribute.name, attribute.text,
                                 attribute.value ? std::make_unique<UtilTypedValue>(*attribute.value, kCopyDeep)
                                                 : nullptr});
  }
  return copy;
}

bool UtilValuesNode::InitInstance() {
  id_ = -1;
  name_.clear();
  value_ = UtilTypedValue(0, 0, kMakeOwning);
  parentId_ = -1;
  children_.clear();
  childrenName_.clear();
  // The index holds positions in the two lists just cleared, so it has to go with them.
  index_.reset();
  emptyKnown_ = 0;
  attributes_.clear();
  listIndex_ = 0;
  return true;
}

// Takes over name and value only; id, parent, children and attributes stay as they are.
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

// The parent looks children up by its own copy of the name, taken in AddChildId. A name set after
// linking does not reach that copy, so name a node before it is added.
bool UtilValuesNode::SetName(PathText name) {
  name_ = std::string(name.View());
  return true;
}

bool UtilValuesNode::SetValue(const UtilTypedValue& value) {
  // The node's value object is its own (readers get copies), so a value
  // replaces its contents in place instead of a new object.
  if (value.HasImplementation() && value_.HasImplementation()) {
    value_.GetImplementation()->SetValue(value);
  } else {
    value_ = value;
  }
  return true;
}

// Changes to the returned value do not reach the node; GetValueObject is the way to its own
// object.
UtilTypedValue UtilValuesNode::GetValue() const { return UtilTypedValue(value_, kCopyDeep); }

bool UtilValuesNode::SetParentId(int32_t id) {
  parentId_ = id;
  return true;
}

// Position -1 appends, and so does any position at or past the end: with three children, 1 inserts
// before the second, while 3 and 7 both append. The checks come first, so a refused call changes
// nothing.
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
    if (index_) {
      const auto at = static_cast<int32_t>(children_.size() - 1);
      index_->byName[childrenName_.back()].push_back(at);
      // emplace keeps an entry that is already there, so an id listed twice stays mapped to its
      // first position, as a scan would find it.
      index_->byId.emplace(childId, at);
    }
  } else {
    childrenName_.emplace(childrenName_.begin() + position, childName.View());
    children_.insert(children_.begin() + position, childId);
    // Every later child has moved up by one, so all stored positions behind the insertion are
    // stale. Index builds a new one when it is next needed.
    index_.reset();
  }
  return true;
}

// Position -1 removes the last child. Removing from the end is the cheap order, since any other
// position drops the index.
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
  const size_t at = position == -1 ? childrenName_.size() - 1 : static_cast<size_t>(position);
  if (index_ && at + 1 == childrenName_.size() && at + 1 == children_.size()) {
    // The last child goes (as when a subtree is deleted): the index keeps up.
    const auto last = static_cast<int32_t>(at);
    auto named = index_->byName.find(childrenName_[at]);
    if (named != index_->byName.end() && !named->second.empty() && named->second.back() == last) {
      named->second.pop_back();
      // An empty list must not stay behind: GetChildIdByName takes the front of whatever list it
      // finds. With names a, b, a, removing position 2 leaves {0} for "a"; removing position 1
      // next takes "b" out altogether.
      if (named->second.empty()) index_->byName.erase(named);
      // Erased only if it points at this position; an earlier child with the same id keeps its
      // entry.
      if (auto id = index_->byId.find(children_[at]); id != index_->byId.end() && id->second == last) {
        index_->byId.erase(id);
      }
    } else {
      index_.reset();
    }
  } else {
    index_.reset();
  }
  childrenName_.erase(childrenName_.begin() + static_cast<std::ptrdiff_t>(at));
  if (outside(children_.size())) {
    LogError("DelateChildId", "m_children.RemoveAt error");
    return false;
  }
  children_.erase(position == -1 ? children_.end() - 1 : children_.begin() + position);
  return true;
}

// Returns null for fewer than 16 children or lists of unequal length, and callers then scan. An
// index built earlier is still kept up while the count is below 16, so it is ready when the node
// grows again.
UtilValuesNode::ChildIndex* UtilValuesNode::Index() const {
  if (children_.size() < kIndexFrom || children_.size() != childrenName_.size()) return nullptr;
  if (!index_) {
    auto index = std::make_unique<ChildIndex>();
    for (size_t k = 0; k < children_.size(); ++k) {
      index->byName[childrenName_[k]].push_back(static_cast<int32_t>(k));
      index->byId.emplace(children_[k], static_cast<int32_t>(k));
    }
    index_ = std::move(index);
  }
  return index_.get();
}

// "item[2]" means the third child named "item", and "item[0]" the same child as "item". If the
// brackets are not closed, or ParseDecimal gives -1 for what they hold, the whole step is taken as
// a literal name. Text after the closing bracket is not looked at. Returns -1 when nothing
// matches.
int32_t UtilValuesNode::GetChildIdByName(PathText stepText) const {
  const std::string_view step = stepText.View();
  const size_t open = step.find('[');
  const size_t close = open == std::string_view::npos ? open : step.find(']', open + 1);
  if (close != std::string_view::npos) {
    const int32_t n = values::ParseDecimal(step.substr(open + 1, close - open - 1));
    if (n != -1) {
      if (n < 0) return -1;
      const std::string_view base = step.substr(0, open);
      if (const ChildIndex* index = Index()) {
        const auto named = index->byName.find(base);
        if (named == index->byName.end() || static_cast<size_t>(n) >= named->second.size()) return -1;
        return children_[static_cast<size_t>(named->second[static_cast<size_t>(n)])];
      }
      int32_t seen = 0;
      for (size_t k = 0; k < childrenName_.size(); ++k) {
        // The counter moves only on a matching name, because the comparison on its left is
        // evaluated first.
        if (childrenName_[k] == base && seen++ == n) return children_[k];
      }
      return -1;
    }
  }
  if (const ChildIndex* index = Index()) {
    const auto named = index->byName.find(step);
    return named == index->byName.end() ? -1 : children_[static_cast<size_t>(named->second.front())];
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

// Returns how many earlier siblings carry the same name, or -1 for an unknown child. The name is a
// view into this node's list and holds only until the children change.
int32_t UtilValuesNode::GetChildSegment(int32_t childId, std::string_view& name) const {
  const int32_t position = IndexOfChildId(childId);
  if (position < 0 || static_cast<size_t>(position) >= childrenName_.size()) return -1;
  name = childrenName_[static_cast<size_t>(position)];
  if (const ChildIndex* index = Index()) {
    const std::vector<int32_t>& same = index->byName.find(name)->second;
    // Positions are ascending, so the place of this one in the list is the count of earlier
    // namesakes: position 9 in {0, 4, 9} gives 2.
    return static_cast<int32_t>(std::lower_bound(same.begin(), same.end(), position) - same.begin());
  }
  int32_t earlier = 0;
  for (int32_t k = 0; k < position; ++k) {
    if (childrenName_[static_cast<size_t>(k)] == name) ++earlier;
  }
  return earlier;
}

// Writes the form GetChildIdByName reads back: the first "item" gives "item", the third "item[2]".
// An unknown child leaves the output untouched.
bool UtilValuesNode::AppendChildSegment(std::string& out, int32_t childId) const {
  std::string_view name;
  const int32_t earlier = GetChildSegment(childId, name);
  if (earlier < 0) return false;
  out += name;
  if (earlier > 0) {
    out += '[';
    out += std::to_string(earlier);
    out += ']';
  }
  return true;
}

// Gives an empty text for a child id that is not in the list.
BaseString UtilValuesNode::GetChildNameWithIndex(int32_t childId) const {
  std::string segment;
  AppendChildSegment(segment, childId);
  return BaseString(std::string_view(segment));
}

int32_t UtilValuesNode::IndexOfChildId(int32_t childId) const {
  if (const ChildIndex* index = Index()) {
    const auto found = index->byId.find(childId);
    return found == index->byId.end() ? -1 : found->second;
  }
  for (size_t k = 0; k < children_.size(); ++k) {
    if (children_[k] == childId) return static_cast<int32_t>(k);
  }
  return -1;
}

// Both arguments are positions, not ids. Ids and names are swapped together to keep the lists
// parallel.
bool UtilValuesNode::ChangeChildNode(int32_t first, int32_t second) {
  const auto count = static_cast<int32_t>(children_.size());
  if (first < 0 || first >= count || second < 0 || second >= count) return false;
  if (first == second) return true;
  std::swap(children_[static_cast<size_t>(first)], children_[static_cast<size_t>(second)]);
  std::swap(childrenName_[static_cast<size_t>(first)], childrenName_[static_cast<size_t>(second)]);
  index_.reset();
  return true;
}

// The bit follows the place in the table: "type" gives 1, "class" gives 4, "number" gives 128. The
// table can grow to 32 names before the mask is full.
uint32_t UtilValuesNode::KnownBit(std::string_view name) {
  for (size_t k = 0; k < kKnownAttributes.size(); ++k) {
    if (kKnownAttributes[k] == name) return uint32_t{1} << k;
  }
  return 0;
}

// The pointer leads into the list, so adding or deleting an attribute makes it invalid.
UtilValuesNode::Attribute* UtilValuesNode::FindAttribute(std::string_view name) const {
  for (Attribute& attribute : attributes_) {
    if (attribute.name == name) return &attribute;
  }
  return nullptr;
}

// Does not overwrite: a name present in either form is refused. The stored handle shares its value
// with the caller's.
bool UtilValuesNode::InsertAttribute(PathText name, const UtilTypedValue& value) {
  if ((emptyKnown_ & KnownBit(name.View())) != 0 || FindAttribute(name.View()) != nullptr) return false;
  attributes_.push_back({std::string(name.View()), std::string(), std::make_unique<UtilTypedValue>(value, kCopyShare)});
  return true;
}

// An empty "save" only sets its bit and takes no list entry; an empty text under an unknown name,
// or any other text, gets one.
bool UtilValuesNode::InsertAttributeText(PathText name, std::string_view text) {
  const uint32_t bit = KnownBit(name.View());
  if ((emptyKnown_ & bit) != 0 || FindAttribute(name.View()) != nullptr) return false;
  if (text.empty() && bit != 0) {
    emptyKnown_ |= bit;
  } else {
    attributes_.push_back({std::string(name.View()), std::string(text), nullptr});
  }
  return true;
}

// Succeeds for an absent name too. Deleting and inserting again is how an attribute is replaced.
bool UtilValuesNode::DeleteAttribute(PathText name) {
  emptyKnown_ &= ~KnownBit(name.View());
  const auto it = std::find_if(attributes_.begin(), attributes_.end(),
                               [&name](const Attribute& attribute) { return attribute.name == name.View(); });
  if (it != attributes_.end()) attributes_.erase(it);
  return true;
}

// An absent name gives an empty handle. A present one is turned into a shared value first, so
// later changes through the handle show in the node.
UtilTypedValue UtilValuesNode::GetAttribute(PathText name) const {
  Attribute* attribute = FindAttribute(name.View());
  if (attribute == nullptr) {
    const uint32_t bit = KnownBit(name.View());
    if ((emptyKnown_ & bit) == 0) return UtilTypedValue();
    // The bit goes as the list entry comes, or the attribute would exist in both forms.
    emptyKnown_ &= ~bit;
    attributes_.push_back({std::string(name.View()), std::string(), nullptr});
    attribute = &attributes_.back();
  }
  // The caller shares the value from now on: it becomes an object.
  if (!attribute->value) {
    attribute->value =
        std::make_unique<UtilTypedValue>(BaseString(std::string_view(attribute->text)), 0, kMakeOwning);
    // From here on the value alone counts; the text is dropped after the value was built from it.
    attribute->text = std::string();
  }
  return UtilTypedValue(*attribute->value, kCopyShare);
}

// Reads without turning the text into a shared value. The view points into the node, so it must
// not be used once that attribute is deleted or handed out by GetAttribute.
UtilNode::AttributeView UtilValuesNode::ViewAttribute(PathText name) const {
  if (const Attribute* attribute = FindAttribute(name.View())) {
    if (!attribute->value) return {true, attribute->text, nullptr};
    if (!attribute->value->HasImplementation()) return {true, std::string_view(), nullptr};
    return {true, attribute->value->GetStringView(), attribute->value.get()};
  }
  if ((emptyKnown_ & KnownBit(name.View())) != 0) return {true, std::string_view(), nullptr};
  return {};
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
