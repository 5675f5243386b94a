/*
 * Turns a values tree into XML text, one element per node, by walking it depth first from node 0.
 * Node's value and attributes become XML attributes, and its children become nested elements
 * indented by one tab per level. The first error ends the walk and is recorded once in the result.
 * The text grows in a private buffer that reaches the caller only after a complete walk.
 */
#include "framework/values/values_xml_tree_writer.h"

#include <array>
#include <string_view>

#include "framework/values/values_limits.h"
#include "framework/values/values_xml_text.h"

namespace tuvo {
namespace {

// Written in this order, after type and value. The type is handled apart because "string" is left
// out as the default.
constexpr std::array<const char*, 5> kPlainAttributes = {"save", "class", "const", "min", "max"};

// A missing attribute and an empty one both give an empty string, and the writer omits either.
std::string AttributeText(const UtilNode& node, const char* name) {
  const UtilTypedValue value = node.GetAttribute(name);
  return value.HasImplementation() ? value.GetString().Str() : std::string();
}

class Writer {
 public:
  Writer(const UtilValues& tree, bool fullSave, std::string& out) : tree_(tree), fullSave_(fullSave), out_(out) {}

  bool Node(int32_t id, int32_t depth) {
    // The root has depth 0. The limit also bounds the recursion, for instance when child links
    // form a loop.
    if (depth > values::kMaxDepth) return Fail("tree too deep", "");
    const UtilNode node = tree_.GetNode(id);
    if (!node.HasImplementation()) return Fail("missing node", std::to_string(id));
    if (!fullSave_) {
      const UtilTypedValue save = node.GetAttribute("save");
      // In a partial save, a node whose non-empty save attribute reads as false is left out with
      // everything below it. That counts as success, so its siblings are still written.
      if (save.HasImplementation() && !save.GetString().View().empty() && !save.GetBool()) return true;
    }
    // The root is always written as "values", whatever name the node holds.
    const std::string name = id == 0 ? std::string("values") : node.GetName().Str();
    if (!IsXmlName(name)) return Fail("invalid element name", name);

    out_.append(static_cast<size_t>(depth), '\t');
    out_ += '<';
    out_ += name;
    const std::string type = AttributeText(node, "type");
    if (!type.empty() && type != "string" && !Attribute("type", type)) return false;
    const UtilTypedValue value = node.GetValue();
    // A value whose type is not above kTypeDefault is treated as no text, so the element gets no
    // value attribute.
    const std::string text = value.HasImplementation() && value.GetType() > kTypeDefault ? value.GetString().Str()
                                                                                           : std::string();
    if (!text.empty() && !Attribute("value", text)) return false;
    for (const char* attribute : kPlainAttributes) {
      const std::string attributeText = AttributeText(node, attribute);
      if (!attributeText.empty() && !Attribute(attribute, attributeText)) return false;
    }
    const int32_t children = node.GetSizeOfChildlen();
    // Decided by the number of children, not by what gets written: if a partial save skips them
    // all, the element still has separate opening and closing tags.
    if (children <= 0) {
      out_ += "/>";
      out_ += kXmlLineEnd;
      return true;
    }
    out_ += '>';
    out_ += kXmlLineEnd;
    for (int32_t position = 0; position < children; ++position) {
      if (!Node(node.GetChildId(position), depth + 1)) return false;
    }
    out_.append(static_cast<size_t>(depth), '\t');
    out_ += "</";
    out_ += name;
    out_ += '>';
    out_ += kXmlLineEnd;
    return true;
  }

  XmlWriteResult result;

 private:
  bool Attribute(const char* name, const std::string& text) {
    out_ += ' ';
    out_ += name;
    out_ += "=\"";
    if (!AppendEscapedAttribute(out_, text)) return Fail("text with a control character", text);
    out_ += '"';
    return true;
  }
  // Always returns false, so a check can record its error and leave in one statement. Outer levels
  // only pass the false on, which keeps the innermost error.
  bool Fail(const char* error, std::string name) {
    result.error = error;
    result.errorName = std::move(name);
    return false;
  }

  const UtilValues& tree_;
  bool fullSave_;
  std::string& out_;
};

}  // namespace

XmlWriteResult WriteTreeXml(const UtilValues& tree, bool fullSave, std::string& out) {
  std::string text;
  text += kValuesXmlDeclaration;
  text += kXmlLineEnd;
  Writer writer(tree, fullSave, text);
  writer.result.ok = writer.Node(0, 0);
  // On failure the caller's string keeps its old content, and the half-written text is dropped.
  if (writer.result.ok) out = std::move(text);
  return writer.result;
}

}  // namespace tuvo
