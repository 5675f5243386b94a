#include "framework/values/tree/util_values_flat.h"

#include <algorithm>
#include <limits>

#include "framework/values/tree/values_limits.h"

namespace tuvo {
namespace {

constexpr std::string_view kParamPath = "/param";
constexpr std::string_view kDataPath = "/data";

std::string_view NameOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

UtilValuesFlat::UtilValuesFlat(int32_t /*argument*/) : UtilValues(ImplementationRole{}) {}

UtilValuesFlat::~UtilValuesFlat() = default;

UtilValues* UtilValuesFlat::Clone() {
  auto* copy = new UtilValuesFlat(0);
  // A clone goes its own way (often to another thread), so it gets its own
  // value objects rather than sharing them with the source.
  for (Entry& entry : entries_) {
    std::string_view text;
    if (PlainText(&entry, text) != nullptr) {
      copy->PutText(PathOf(entry), text);
    } else {
      copy->PutValue(PathOf(entry), UtilTypedValue(entry.value, kCopyDeep));
    }
  }
  return copy;
}


void UtilValuesFlat::IllegalMethod(int32_t number) const {
  // The logger is made on first use: a set is made for every message, and
  // almost none of them ever writes a record. It stays unnamed, so its
  // records come without a "log name = " line.
  std::call_once(logOnce_, [this] { log_ = std::make_unique<BaseLog>(0, 0, kMakeOwning); });
  log_->Error(0, BaseString(""), BaseString("Illegal Method"), number);
}

// --- storage -------------------------------------------------------------------

UtilValuesFlat::Entry* UtilValuesFlat::FindPath(std::string_view path) const {
  if (!pathIndex_.empty()) {
    auto it = pathIndex_.find(path);
    return it == pathIndex_.end() ? nullptr : FindId(it->second);
  }
  for (Entry& entry : entries_) {
    if (PathOf(entry) == path) return &entry;
  }
  return nullptr;
}

UtilValuesFlat::Entry* UtilValuesFlat::FindId(int32_t id) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), id,
                             [](const Entry& entry, int32_t wanted) { return entry.id < wanted; });
  return it != entries_.end() && it->id == id ? &*it : nullptr;
}

int32_t UtilValuesFlat::NextId() {
  // The fixed ids of the two roots are never given to an entry, and after
  // 2^31 puts the counter goes round instead of overflowing.
  for (;;) {
    if (counter_ == std::numeric_limits<int32_t>::max()) {
      counter_ = 0;
      wrapped_ = true;
    }
    ++counter_;
    if (counter_ == kParamId || counter_ == kDataId) continue;
    if (wrapped_ && FindId(counter_) != nullptr) continue;
    return counter_;
  }
}

UtilValuesFlat::Bytes UtilValuesFlat::Keep(std::string& store, std::string_view bytes) {
  if (!bytes.empty() && bytes.data() >= store.data() && bytes.data() < store.data() + store.capacity()) {
    // Bytes of this very store would move as it grows.
    return Keep(store, std::string(bytes));
  }
  const Bytes kept{static_cast<uint32_t>(store.size()), static_cast<uint32_t>(bytes.size())};
  store.append(bytes);
  store.push_back('\0');
  return kept;
}

UtilValuesFlat::Entry& UtilValuesFlat::Append(int32_t id, Bytes path, const UtilTypedValue& value) {
  const std::string_view full = View(paths_, path);
  List list = kNoList;
  int32_t position = -1;
  // A message's header carries a few parameters and data items: room for
  // them at once instead of regrowing the list item by item.
  constexpr size_t kListRoom = 8;
  if (full.starts_with(kParamPath)) {
    list = kParamList;
    position = static_cast<int32_t>(params_.size());
    if (params_.empty()) params_.reserve(kListRoom);
    params_.push_back(id);
  } else if (full.starts_with(kDataPath)) {
    list = kDataList;
    position = static_cast<int32_t>(data_.size());
    if (data_.empty()) data_.reserve(kListRoom);
    data_.push_back(id);
  }
  // Room for a message header's entries at once; kept below the
  // allocator's small sizes (80 bytes an entry), since a first request of a
  // large size makes malloc merge its free lists, once for every message.
  constexpr size_t kEntryRoom = 12;
  if (entries_.empty()) entries_.reserve(kEntryRoom);
  if (!pathIndex_.empty()) {
    pathIndex_.emplace(full, id);
  } else if (entries_.size() + 1 > kIndexThreshold) {
    for (const Entry& entry : entries_) pathIndex_.emplace(PathOf(entry), entry.id);
    pathIndex_.emplace(full, id);
  }
  Entry entry{path, id, list, position, false, Bytes{}, UtilTypedValue(value, kCopyShare)};
  if (entries_.empty() || entries_.back().id < id) {
    entries_.push_back(std::move(entry));
    return entries_.back();
  }
  auto at = std::lower_bound(entries_.begin(), entries_.end(), id,
                             [](const Entry& e, int32_t wanted) { return e.id < wanted; });
  return *entries_.insert(at, std::move(entry));
}

bool UtilValuesFlat::NewPath(PathText path, Bytes& full, int32_t& id) {
  if (path.IsNull() || path.Empty() || path.View().size() > values::kMaxPathLength) return false;
  // Taken also when the path is there already: the ids count the puts.
  id = NextId();
  // Room for a message header's paths at once, below the allocator's
  // small sizes as the entries' room.
  constexpr size_t kPathRoom = 256;
  if (paths_.empty()) paths_.reserve(kPathRoom);
  const std::string_view given = path.View();
  if (given.front() == '/') {
    full = Keep(paths_, given);
  } else {
    full = Keep(paths_, "/" + std::string(given));
  }
  return true;
}

bool UtilValuesFlat::PutValue(PathText path, const UtilTypedValue& value) {
  Bytes full;
  int32_t id = 0;
  if (!NewPath(path, full, id)) return false;
  if (Entry* entry = FindPath(View(paths_, full))) {
    DropPath(full);
    entry->value = UtilTypedValue(value, kCopyShare);
    DropText(*entry);
    return true;
  }
  Append(id, full, value);
  return true;
}

bool UtilValuesFlat::PutText(PathText path, std::string_view text) {
  Bytes full;
  int32_t id = 0;
  if (!NewPath(path, full, id)) return false;
  Entry* entry = FindPath(View(paths_, full));
  if (entry != nullptr) {
    DropPath(full);
    entry->value.Reset();
    DropText(*entry);
  } else {
    entry = &Append(id, full, UtilTypedValue());
  }
  // Room for a header's fields at once, as for the paths.
  constexpr size_t kTextRoom = 256;
  if (texts_.empty()) texts_.reserve(kTextRoom);
  entry->text = Keep(texts_, text);
  entry->hasText = true;
  // Texts put again leave their old bytes behind: once they are the larger
  // part of a store beyond a header's size, only the used ones are kept.
  constexpr size_t kUnusedTextBound = 4096;
  if (unusedTextBytes_ > kUnusedTextBound && unusedTextBytes_ * 2 > texts_.size()) CompactTexts();
  return true;
}

void UtilValuesFlat::DropText(Entry& entry) {
  if (!entry.hasText) return;
  unusedTextBytes_ += entry.text.size + 1;
  entry.hasText = false;
}

void UtilValuesFlat::CompactTexts() {
  std::string used;
  used.reserve(texts_.size() - unusedTextBytes_);
  for (Entry& entry : entries_) {
    if (entry.hasText) entry.text = Keep(used, View(texts_, entry.text));
  }
  texts_.swap(used);
  unusedTextBytes_ = 0;
}

bool UtilValuesFlat::Store(PathText path, const UtilTypedValue& value) {
  if (path.IsNull()) return false;
  if (Entry* entry = FindPath(path.View())) {
    entry->value = UtilTypedValue(value, kCopyShare);
    DropText(*entry);
    return true;
  }
  // A parameter set on a path that is not there yet is made, so that it is
  // part of the parameters and goes out with the message.
  return PutValue(path, value);
}

bool UtilValuesFlat::Store(int32_t id, const UtilTypedValue& value) {
  Entry* entry = FindId(id);
  if (entry == nullptr) return false;
  entry->value = UtilTypedValue(value, kCopyShare);
  DropText(*entry);
  return true;
}

// --- lookups -------------------------------------------------------------------

int32_t UtilValuesFlat::GetId(PathText path) const {
  if (path.IsNull()) return -1;
  if (path.View() == kParamPath) return kParamId;
  if (path.View() == kDataPath) return kDataId;
  const Entry* entry = FindPath(path.View());
  return entry != nullptr ? entry->id : -1;
}

int32_t UtilValuesFlat::GetId(int32_t parentId, PathText name) const {
  if (name.IsNull()) return -1;
  std::string path;
  if (parentId == kParamId) {
    path = kParamPath;
  } else if (parentId == kDataId) {
    path = kDataPath;
  } else if (const Entry* parent = FindId(parentId)) {
    path = PathOf(*parent);
  } else {
    return -1;
  }
  path += '/';
  path += name.View();
  return GetId(path);
}

int32_t UtilValuesFlat::GetParentId(int32_t /*id*/) const {
  IllegalMethod(11);
  return -1;
}

int32_t UtilValuesFlat::GetChildId(int32_t id, int32_t index) const {
  const std::vector<int32_t>* list = id == kParamId ? &params_ : id == kDataId ? &data_ : nullptr;
  if (list == nullptr) {
    IllegalMethod(12);
    return -1;
  }
  return index >= 0 && static_cast<size_t>(index) < list->size() ? (*list)[static_cast<size_t>(index)] : -1;
}

int32_t UtilValuesFlat::GetNextChildId(int32_t id) const {
  const Entry* entry = FindId(id);
  if (entry == nullptr || entry->list == kNoList) {
    IllegalMethod(13);
    return -1;
  }
  const std::vector<int32_t>& list = entry->list == kParamList ? params_ : data_;
  const auto next = static_cast<size_t>(entry->listPosition) + 1;
  return next < list.size() ? list[next] : -1;
}

int32_t UtilValuesFlat::GetSizeOfChildlen(int32_t id) const {
  if (id == kParamId) return static_cast<int32_t>(params_.size());
  if (id == kDataId) return static_cast<int32_t>(data_.size());
  if (id != 0) IllegalMethod(14);
  return 0;
}

int32_t UtilValuesFlat::Find(int32_t /*startId*/, const UtilValues& /*pattern*/) const {
  IllegalMethod(16);
  return -1;
}

int32_t UtilValuesFlat::Find(int32_t /*startId*/, PathText /*path*/, const UtilTypedValue& /*value*/) const {
  IllegalMethod(15);
  return -1;
}

UtilNode UtilValuesFlat::GetNode(int32_t /*id*/) const {
  IllegalMethod(17);
  return UtilNode(0, 0, kMakeOwning);
}

BaseString UtilValuesFlat::GetNodeName(int32_t id) const {
  const Entry* entry = FindId(id);
  return BaseString(entry != nullptr ? NameOf(PathOf(*entry)) : std::string_view());
}

BaseString UtilValuesFlat::GetFullPathName(int32_t id) const {
  const Entry* entry = FindId(id);
  return BaseString(entry != nullptr ? PathOf(*entry) : std::string_view());
}

int32_t UtilValuesFlat::GetNextLeafId(int32_t id) const {
  if (id == 0) return entries_.empty() ? -1 : entries_.front().id;
  auto it = std::lower_bound(entries_.begin(), entries_.end(), id,
                             [](const Entry& entry, int32_t wanted) { return entry.id < wanted; });
  if (it == entries_.end() || it->id != id || ++it == entries_.end()) return -1;
  return it->id;
}

// --- reads ---------------------------------------------------------------------

UtilTypedValue UtilValuesFlat::GetValue(PathText path) const {
  Entry* entry = path.IsNull() ? nullptr : FindPath(path.View());
  return entry != nullptr ? UtilTypedValue(ValueOf(*entry), kCopyShare) : UtilTypedValue();
}

bool UtilValuesFlat::HasValue(PathText path) const {
  const Entry* entry = FindEntry(path);
  return entry != nullptr && (entry->hasText || entry->value.IsValid());
}

int32_t UtilValuesFlat::GetText(PathText path, std::string& text) const {
  const Entry* entry = FindEntry(path);
  if (std::string_view kept; PlainText(entry, kept) != nullptr) {
    text.assign(kept);
    return kTypeString;
  }
  if (entry == nullptr || !entry->value.IsValid()) return kTypeError;
  const int32_t type = entry->value.GetType();
  if (type == kTypeString) text.assign(entry->value.GetStringView());
  return type;
}

UtilTypedValue UtilValuesFlat::GetValue(int32_t id) const {
  Entry* entry = FindId(id);
  return entry != nullptr ? UtilTypedValue(ValueOf(*entry), kCopyShare) : UtilTypedValue();
}

const UtilTypedValue& UtilValuesFlat::ValueOf(Entry& entry) const {
  if (!entry.hasText) return entry.value;
  MutexLock lock(textLock_);
  if (!entry.value.HasImplementation()) {
    const std::string_view text = View(texts_, entry.text);
    // The plain text form (kept with its zero byte) copies once; only a
    // text with a zero byte in it needs the counted one.
    entry.value.Share(text.find('\0') == std::string_view::npos ? UtilTypedValue(text.data(), 0, kMakeOwning)
                                                                  : UtilTypedValue(BaseString(text), 0, kMakeOwning));
  }
  return entry.value;
}

const char* UtilValuesFlat::PlainText(const Entry* entry, std::string_view& text) const {
  if (entry == nullptr || !entry->hasText) return nullptr;
  MutexLock lock(textLock_);
  // Once made, the value object is the value: it may have been changed.
  if (entry->value.HasImplementation()) return nullptr;
  text = View(texts_, entry->text);
  return text.data();
}

const UtilTypedValue* UtilValuesFlat::Held(const Entry* entry, bool& ok) const {
  const UtilTypedValue* value = entry != nullptr && entry->value.HasImplementation() ? &entry->value : nullptr;
  if (value == nullptr) ok = false;
  return value;
}

const UtilValuesFlat::Entry* UtilValuesFlat::FindEntry(PathText path) const {
  return path.IsNull() ? nullptr : FindPath(path.View());
}

int32_t UtilValuesFlat::LongOf(const Entry* entry, bool& ok) const {
  if (std::string_view text; PlainText(entry, text) != nullptr) return LongOfText(text);
  const UtilTypedValue* value = Held(entry, ok);
  return value != nullptr ? value->GetLong() : -1;
}

const char* UtilValuesFlat::StringPtrOf(const Entry* entry, bool& ok) const {
  if (std::string_view text; const char* kept = PlainText(entry, text)) return kept;
  const UtilTypedValue* value = Held(entry, ok);
  return value != nullptr ? value->GetStringPtr() : nullptr;
}

bool UtilValuesFlat::BoolOf(const Entry* entry, bool& ok) const {
  if (std::string_view text; PlainText(entry, text) != nullptr) return BoolOfText(text);
  const UtilTypedValue* value = Held(entry, ok);
  return value != nullptr && value->GetBool();
}

float UtilValuesFlat::FloatOf(const Entry* entry, bool& ok) const {
  if (std::string_view text; PlainText(entry, text) != nullptr) return FloatOfText(text);
  const UtilTypedValue* value = Held(entry, ok);
  return value != nullptr ? value->GetFloat() : 0.0F;
}

int32_t UtilValuesFlat::GetLong(int32_t id, bool& ok) const { return LongOf(FindId(id), ok); }
int32_t UtilValuesFlat::GetLong(PathText path, bool& ok) const { return LongOf(FindEntry(path), ok); }
const char* UtilValuesFlat::GetStringPtr(int32_t id, bool& ok) const { return StringPtrOf(FindId(id), ok); }
const char* UtilValuesFlat::GetStringPtr(PathText path, bool& ok) const { return StringPtrOf(FindEntry(path), ok); }
bool UtilValuesFlat::GetBool(int32_t id, bool& ok) const { return BoolOf(FindId(id), ok); }
bool UtilValuesFlat::GetBool(PathText path, bool& ok) const { return BoolOf(FindEntry(path), ok); }
float UtilValuesFlat::GetFloat(int32_t id, bool& ok) const { return FloatOf(FindId(id), ok); }
float UtilValuesFlat::GetFloat(PathText path, bool& ok) const { return FloatOf(FindEntry(path), ok); }

// --- writes --------------------------------------------------------------------

bool UtilValuesFlat::SetValue(PathText path, const UtilTypedValue& value) { return Store(path, value); }
bool UtilValuesFlat::SetValue(int32_t id, const UtilTypedValue& value) { return Store(id, value); }

bool UtilValuesFlat::SetLong(PathText path, int32_t value) { return Store(path, UtilTypedValue(value, 0, kMakeOwning)); }
bool UtilValuesFlat::SetLong(int32_t id, int32_t value) { return Store(id, UtilTypedValue(value, 0, kMakeOwning)); }

namespace {
UtilTypedValue TextValue(PathText text) {
  UtilTypedValue value(0, 0, kMakeOwning);
  text.StoreIn(value);
  return value;
}
}  // namespace

bool UtilValuesFlat::SetString(PathText path, PathText text) { return Store(path, TextValue(text)); }
bool UtilValuesFlat::SetString(int32_t id, PathText text) { return Store(id, TextValue(text)); }
bool UtilValuesFlat::SetBool(PathText path, bool value) { return Store(path, UtilTypedValue(value, 0, kMakeOwning)); }
bool UtilValuesFlat::SetBool(int32_t id, bool value) { return Store(id, UtilTypedValue(value, 0, kMakeOwning)); }
bool UtilValuesFlat::SetFloat(PathText path, float value) {
  return Store(path, UtilTypedValue(value, 0, kMakeOwning));
}
bool UtilValuesFlat::SetFloat(int32_t id, float value) { return Store(id, UtilTypedValue(value, 0, kMakeOwning)); }

bool UtilValuesFlat::SetPassword(PathText /*path*/, PathText /*text*/) { return false; }
bool UtilValuesFlat::CheckPassword(PathText /*path*/, PathText /*text*/) const { return false; }

bool UtilValuesFlat::NewChildNode(int32_t /*id*/, int32_t /*position*/) {
  IllegalMethod(45);
  return false;
}

bool UtilValuesFlat::DeleteNode(int32_t id) {
  if (id != 0) {
    IllegalMethod(46);
    return false;
  }
  entries_.clear();
  pathIndex_.clear();
  params_.clear();
  data_.clear();
  paths_.clear();
  texts_.clear();
  unusedTextBytes_ = 0;
  wrapped_ = false;  // nothing is left that a reused id could name
  return true;
}

bool UtilValuesFlat::DeleteChildNodes(int32_t id) {
  // The children of the root are the whole set: a message that is reused
  // must not carry the parameters of its previous use.
  if (id == 0) return DeleteNode(0);
  return UtilValues::DeleteChildNodes(id);
}

bool UtilValuesFlat::ChangeChildNode(int32_t /*id*/, int32_t /*first*/, int32_t /*second*/) {
  IllegalMethod(47);
  return false;
}

int32_t UtilValuesFlat::AddChildNode(UtilNode& /*node*/, int32_t /*parentId*/, int32_t /*position*/) {
  IllegalMethod(48);
  return -1;
}

UtilValues UtilValuesFlat::CopyTree(int32_t /*id*/) const {
  IllegalMethod(51);
  return UtilValues(0, kValuesTree, kMakeOwning);
}

BaseString UtilValuesFlat::GetLastWriteTime() const { return BaseString(""); }

void UtilValuesFlat::TraceMember(BaseLog& /*log*/, const BaseString& /*name*/) const { IllegalMethod(53); }

bool UtilValuesFlat::Reinit(int32_t /*argument*/) { return DeleteNode(0); }

bool UtilValuesFlat::CopyTo(int32_t /*sourceId*/, UtilValues& /*destination*/, int32_t /*parentId*/) const {
  IllegalMethod(52);
  return false;
}

}  // namespace tuvo
