#include "framework/values/xml/values_xml_tree_reader.h"

#include <algorithm>
#include <array>

#include "framework/values/tree/values_limits.h"

namespace tuvo {
namespace {

// Attributes a node keeps from its element, in the order they are stored.
constexpr std::array<const char*, 6> kMergedAttributes = {"type", "save", "class", "const", "min", "max"};
constexpr std::array<const char*, 8> kImportedAttributes = {"type",  "save", "class",     "const",
                                                            "min",   "max",  "record_id", "number"};

std::string_view AttributeText(const XmlAttributeList& attributes, const char* name) {
  const std::string* text = attributes.Find(name);
  return text != nullptr ? std::string_view(*text) : std::string_view();
}

std::string_view TypeText(const XmlAttributeList& attributes) {
  const std::string* type = attributes.Find("type");
  return type != nullptr ? std::string_view(*type) : std::string_view("string");
}

// The text a node keeps for the attribute: a missing type reads "string".
std::string_view StoredAttributeText(const XmlAttributeList& attributes, const char* name) {
  return std::string_view(name) == "type" ? TypeText(attributes) : AttributeText(attributes, name);
}

// Stores the element's `value` text in `value`, read as its `type` says;
// any other type, or none, keeps the text.
void StoreElementValue(UtilTypedValue& value, const XmlAttributeList& attributes) {
  const std::string* text = attributes.Find("value");
  const char* chars = text != nullptr ? text->c_str() : "";
  const std::string_view type = TypeText(attributes);
  if (type != "long" && type != "float" && type != "bool") {
    value.SetString(chars);
    return;
  }
  UtilTypedValueImp reading;  // reads the text as the type says
  reading.SetString(chars);
  if (type == "long") {
    value.SetLong(reading.GetLong());
  } else if (type == "float") {
    value.SetFloat(reading.GetFloat());
  } else {
    value.SetBool(reading.GetBool());
  }
}

UtilTypedValue Text(const std::string& text) { return UtilTypedValue(BaseString(std::string_view(text)), 0, kMakeOwning); }

bool IsBlank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

// The id a start element lands on, or -1 when the tree takes no node there
// (its children are then skipped as well).
int32_t ImportElement(UtilValues& tree, int32_t parent, const XmlEventList::Event& event) {
  UtilNode node(0, 0, kMakeOwning);
  UtilTypedValue* value = node.GetValueObject();
  if (!node.SetName(event.name) || value == nullptr) return -1;
  if (!value->HasImplementation()) *value = UtilTypedValue(0, 0, kMakeOwning);
  StoreElementValue(*value, event.attributes);
  UtilNode* fresh = node.GetImplementation();  // the calls below go straight to it
  for (const char* name : kImportedAttributes) {
    fresh->InsertAttributeText(name, StoredAttributeText(event.attributes, name));
  }
  return tree.AddChildNode(node, parent, -1);
}

int32_t OverloadElement(UtilValues& tree, int32_t current, const XmlEventList::Event& event) {
  UtilNode parent = tree.GetNode(current);
  if (!parent.HasImplementation()) return -1;
  int32_t matched = -1;
  if (parent.ViewAttribute("type").text == "list") {
    const int32_t position = std::max(parent.GetListIndex(), 0);
    if (position >= parent.GetSizeOfChildlen() && !tree.NewChildNode(current, -1)) return -1;
    matched = parent.GetChildId(position);
    parent.SetListIndex(position + 1);
  } else {
    matched = parent.GetChildIdByName(event.name);
    if (matched < 1) {
      UtilNode node(0, 0, kMakeOwning);
      if (!node.SetName(event.name)) return -1;
      matched = tree.AddChildNode(node, current, -1);
    }
  }
  if (matched < 0) return -1;
  UtilTypedValue value(0, 0, kMakeOwning);
  StoreElementValue(value, event.attributes);
  tree.SetValue(matched, value);
  UtilNode node = tree.GetNode(matched);
  // Attributes the node has already stay as they are.
  for (const char* name : kMergedAttributes) node.InsertAttributeText(name, StoredAttributeText(event.attributes, name));
  node.SetListIndex(0);
  return matched;
}

// A document that nests deeper, or names elements longer, than a tree
// takes would lose those elements silently; it is refused whole instead.
bool FitsATree(const std::vector<XmlEventList::Event>& events) {
  int32_t depth = -1;  // the root element is the tree's root
  for (const XmlEventList::Event& event : events) {
    if (event.kind == XmlEventList::Kind::kStart) {
      if (++depth > values::kMaxDepth || event.name.size() > values::kMaxNameLength) return false;
    } else if (event.kind == XmlEventList::Kind::kEnd) {
      --depth;
    }
  }
  return true;
}

}  // namespace

bool ApplyXmlToTree(const XmlEventList& document, UtilValues& tree, bool overload) {
  const auto& events = document.Events();
  const auto root = std::find_if(events.begin(), events.end(),
                                 [](const XmlEventList::Event& e) { return e.kind == XmlEventList::Kind::kStart; });
  if (root == events.end()) return false;
  const bool results = root->name == "results";
  if (root->name != "values" && (overload || !results)) return false;
  if (!FitsATree(events)) return false;

  // Ids of the open elements; -1 for an element the tree did not take.
  std::vector<int32_t> open = {0};
  for (auto event = root + 1; event != events.end(); ++event) {
    switch (event->kind) {
      case XmlEventList::Kind::kStart: {
        const int32_t current = open.back();
        int32_t id = -1;
        if (current >= 0) id = overload ? OverloadElement(tree, current, *event) : ImportElement(tree, current, *event);
        open.push_back(id);
        break;
      }
      case XmlEventList::Kind::kEnd:
        if (open.size() > 1) open.pop_back();
        break;
      case XmlEventList::Kind::kText:
        // In a results document an element's text is its value; white space
        // between child elements is layout, not a value.
        if (results && open.size() > 1 && open.back() >= 0 && (event->leaf || !IsBlank(event->name))) {
          tree.SetValue(open.back(), Text(event->name));
        }
        break;
    }
  }
  return true;
}

}  // namespace tuvo
