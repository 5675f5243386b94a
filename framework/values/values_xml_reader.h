#pragma once
// The SAX reading of XML documents from memory. Hardened for files and
// payloads from outside: no DTD at all (a document with a DOCTYPE is
// refused, so neither external entities nor entity expansion can happen),
// nothing is ever fetched, the input size is bounded, and a document that
// is not well-formed fails as a whole.
//
// Shift_JIS documents (the declared encoding of every file this system
// writes) are transcoded as code page 932 before parsing; names, attribute
// texts and character data reach the sink as UTF-8.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tuvo {

// Largest document accepted; configuration trees are far smaller.
inline constexpr size_t kMaxXmlDocumentBytes = 64 * 1024 * 1024;

class XmlAttributeList {
 public:
  void Add(std::string name, std::string value) { items_.emplace_back(std::move(name), std::move(value)); }
  // The attribute's text, or null when the element has none of that name.
  const std::string* Find(std::string_view name) const {
    for (const auto& [key, value] : items_) {
      if (key == name) return &value;
    }
    return nullptr;
  }
  void Clear() { items_.clear(); }

 private:
  std::vector<std::pair<std::string, std::string>> items_;
};

class XmlSaxSink {
 public:
  virtual ~XmlSaxSink() = default;
  virtual void StartElement(std::string_view name, const XmlAttributeList& attributes) = 0;
  virtual void EndElement(std::string_view name) = 0;
  // One whole run of character data between two tags, however many pieces
  // the parser delivered it in. `leaf` is true when the run is the whole
  // content of an element without child elements.
  virtual void Text(std::string_view text, bool leaf) = 0;
};

struct XmlParseResult {
  bool ok = false;
  // The XML library itself could not start; `error` holds its message.
  bool libraryFailed = false;
  std::string error;  // empty when ok
};

XmlParseResult ParseXmlDocument(std::string_view bytes, XmlSaxSink& sink);

}  // namespace tuvo
