#pragma once
// Lays a parsed XML document onto a values tree: the import mode adds every
// element as a new node, the overload mode merges elements into the nodes
// already there (list nodes take their elements by position and grow from
// their class template).
#include <string>
#include <string_view>
#include <vector>

#include "framework/values/tree/util_values.h"
#include "framework/values/xml/values_xml_reader.h"

namespace tuvo {

// A document held as its events, so that it can be checked whole before any
// node changes.
class XmlEventList final : public XmlSaxSink {
 public:
  enum class Kind { kStart, kEnd, kText };
  struct Event {
    Kind kind;
    std::string name;  // element name, or the text
    XmlAttributeList attributes;
    bool leaf = false;
  };
  void StartElement(std::string_view name, const XmlAttributeList& attributes) override {
    events_.push_back({Kind::kStart, std::string(name), attributes, false});
  }
  void EndElement(std::string_view name) override { events_.push_back({Kind::kEnd, std::string(name), {}, false}); }
  void Text(std::string_view text, bool leaf) override { events_.push_back({Kind::kText, std::string(text), {}, leaf}); }
  const std::vector<Event>& Events() const { return events_; }
  void Reserve(size_t events) { events_.reserve(events); }

 private:
  std::vector<Event> events_;
};

// False when the root element is neither `values` nor (import only)
// `results`, or when the document nests deeper or names elements longer than
// a tree takes; the tree is not touched then.
bool ApplyXmlToTree(const XmlEventList& document, UtilValues& tree, bool overload);

}  // namespace tuvo
