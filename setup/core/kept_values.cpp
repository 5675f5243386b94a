// Keeping list elements' values across an export: read before the list is
// emptied, laid back after the export wrote the new elements.
#include "setup/core/kept_values.h"

#include "setup/core/property_transfer.h"

namespace tuvo::setup {

std::string KeptNode::Child(const std::string& field) const {
  for (const KeptNode& child : children) {
    if (child.name == field) return child.type == kTypeLong ? std::to_string(child.number) : child.text;
  }
  return {};
}

KeptNode CPropertyTransfer::KeepNode(int32_t id) {
  KeptNode node;
  node.name = property_.GetNodeName(id).Str();
  node.type = property_.GetValue(id).GetType();
  bool ok = true;
  if (node.type == kTypeLong) {
    node.number = property_.GetLong(id, ok);
  } else if (node.type > kTypeDefault) {
    const char* text = property_.GetStringPtr(id, ok);
    node.text = ok && text != nullptr ? text : "";
  }
  const int32_t n = property_.GetSizeOfChildlen(id);
  for (int32_t i = 0; i < n; ++i) node.children.push_back(KeepNode(property_.GetChildId(id, i)));
  return node;
}

KeptElements CPropertyTransfer::KeepElements(const std::string& list, const std::string& key) {
  KeptElements kept;
  const int32_t listId = property_.GetId(PathText(list));
  const int32_t n = listId < 0 ? 0 : property_.GetSizeOfChildlen(listId);
  for (int32_t i = 0; i < n; ++i) {
    KeptNode element = KeepNode(property_.GetChildId(listId, i));
    const std::string k = element.Child(key);
    kept.emplace(k, std::move(element));  // the first of equal keys wins, as a service reading the list finds it
  }
  return kept;
}

void CPropertyTransfer::RestoreNode(int32_t id, const KeptNode& kept) {
  if (kept.type > kTypeDefault && written_.count(id) == 0) {
    if (kept.type == kTypeLong) {
      property_.SetLong(id, kept.number);
    } else if (kept.type == kTypeBool) {
      property_.SetBool(id, kept.text == "true");
    } else {
      property_.SetString(id, PathText(kept.text));
    }
  }
  // Children by name; elements of a list (children with an "id") by their
  // id, so a channel's values go back to the same channel.
  std::map<std::string, int> seen;
  const int32_t n = property_.GetSizeOfChildlen(id);
  for (const KeptNode& child : kept.children) {
    const int occurrence = seen[child.name]++;
    const std::string childKey = child.Child("id");
    int found = 0;
    for (int32_t i = 0; i < n; ++i) {
      const int32_t candidate = property_.GetChildId(id, i);
      if (property_.GetNodeName(candidate).Str() != child.name) continue;
      bool match = false;
      if (!childKey.empty()) {
        bool ok = true;
        const int32_t key = property_.GetId(candidate, PathText("id"));
        match = key >= 0 && std::to_string(property_.GetLong(key, ok)) == childKey;
      } else {
        match = found++ == occurrence;
      }
      if (match) {
        RestoreNode(candidate, child);
        break;
      }
    }
  }
}

void CPropertyTransfer::RestoreElement(const std::string& element, const KeptElements& kept, const std::string& key) {
  const std::string k = Text(element + "/" + key);
  const auto old = kept.find(k);
  const int32_t id = property_.GetId(PathText(element));
  if (old == kept.end() || id < 0) return;
  RestoreNode(id, old->second);
}

}  // namespace tuvo::setup
