// Feeds arbitrary bytes to the XML reader: it must answer ok or an error,
// never crash, fetch, or run away.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework/values/xml/values_xml_reader.h"

namespace {

class CountingSink : public tuvo::XmlSaxSink {
 public:
  void StartElement(std::string_view, const tuvo::XmlAttributeList& attributes) override {
    if (attributes.Find("value") != nullptr) ++count_;
  }
  void EndElement(std::string_view) override { ++count_; }
  void Text(std::string_view text, bool) override { count_ += text.size(); }

 private:
  size_t count_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CountingSink sink;
  tuvo::ParseXmlDocument(std::string_view(reinterpret_cast<const char*>(data), size), sink);
  return 0;
}
