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
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tuvo {

// Largest document accepted; configuration trees are far smaller.
inline constexpr size_t kMaxXmlDocumentBytes = 64 * 1024 * 1024;

// The attributes of one element. The parser refills one list for every
// element, reusing the storage of earlier ones.
class XmlAttributeList {
 public:
  XmlAttributeList() = default;
  // A copy holds the attributes in use, not the spare storage.
  XmlAttributeList(const XmlAttributeList& other)
      : items_(other.items_.begin(), other.items_.begin() + static_cast<std::ptrdiff_t>(other.count_)),
        count_(other.count_) {}
  XmlAttributeList& operator=(const XmlAttributeList& other) {
    if (this != &other) *this = XmlAttributeList(other);
    return *this;
  }
  XmlAttributeList(XmlAttributeList&&) noexcept = default;
  XmlAttributeList& operator=(XmlAttributeList&&) noexcept = default;

  void Add(std::string name, std::string value) {
    auto& item = Next();
    item.first = std::move(name);
    item.second = std::move(value);
  }
  // An empty name and value at the end of the list, to be filled in place.
  std::pair<std::string, std::string>& Next() {
    if (count_ == items_.size()) items_.emplace_back();
    auto& item = items_[count_++];
    item.first.clear();
    item.second.clear();
    return item;
  }
  // The attribute's text, or null when the element has none of that name.
  const std::string* Find(std::string_view name) const {
    for (size_t k = 0; k < count_; ++k) {
      if (items_[k].first == name) return &items_[k].second;
    }
    return nullptr;
  }
  void Clear() { count_ = 0; }

 private:
  std::vector<std::pair<std::string, std::string>> items_;
  size_t count_ = 0;  // items in use; the rest is spare storage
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
