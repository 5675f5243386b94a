/*
 * Writes a values tree as XML text by walking it depth first from node 0, one element per node,
 * indented by one tab per level. The text grows in a local buffer shared by the whole recursion.
 * The first failure ends the walk through false returns and leaves its reason in the writer's
 * result; the caller's string is replaced only on success.
 */
#include "framework/values/xml/values_xml_tree_writer.h"

#include <array>
#include <optional>
#include <string_view>

#include "framework/values/tree/values_limits.h"
#include "framework/values/xml/values_xml_text.h"

namespace tuvo {
namespace {

// `type` is not listed because Node writes it apart, leaving out "string", which the tree reader
// assumes when the attribute is missing.
constexpr std::array<const char*, 5> kPlainAttributes = {"save", "class", "const", "min", "max"};

// How a text value reads as bool: only "false" and "0" are false.
bool TextReadsTrue(std::string_view text) { return text != "false" && text != "0"; }

// Names, values and attributes are read in place from the stored nodes.
class Writer {
 public:
  Writer(const UtilValues& tree, bool fullSave, std::string& out) : tree_(tree), fullSave_(fullSave), out_(out) {}

  // Returns true for a skipped node too, so that the parent goes on to its next child.
  bool Node(int32_t id, int32_t depth) {
    // The root counts as depth 0, as in the reader's FitsATree, so both sides apply the same
    // limit.
    if (depth > values::kMaxDepth) return Fail("tree too deep", "");
    std::optional<UtilNode> held;  // for forms that make nodes on demand
    const UtilNode* node = tree_.PeekNode(id);
    if (node == nullptr) {
      held.emplace(tree_.GetNode(id));
      if (!held->HasImplementation()) return Fail("missing node", std::to_string(id));
      node = &*held;
    }
    // A node whose `save` reads false is left out with its whole subtree; an empty `save` keeps
    // it.
    if (!fullSave_) {
      const UtilNode::AttributeView save = node->ViewAttribute("save");
      if (!save.text.empty() && !(save.value != nullptr ? save.value->GetBool() : TextReadsTrue(save.text))) {
        return true;
      }
    }
    // The root's own name is ignored, since ApplyXmlToTree accepts `values` as root in both of its
    // modes.
    const std::string_view name = id == 0 ? std::string_view("values") : node->GetNameView();
    if (!IsXmlName(name)) return Fail("invalid element name", std::string(name));

    out_.append(static_cast<size_t>(depth), '\t');
    out_ += '<';
    out_ += name;
    const std::string_view type = node->ViewAttribute("type").text;
    if (!type.empty() && type != "string" && !Attribute("type", type)) return false;
    const UtilTypedValue* value = node->GetValueObject();
    const std::string_view text = value != nullptr && value->HasImplementation() && value->GetType() > kTypeDefault
                                      ? value->GetStringView()
                                      : std::string_view();
    if (!text.empty() && !Attribute("value", text)) return false;
    for (const char* attribute : kPlainAttributes) {
      const std::string_view attributeText = node->ViewAttribute(attribute).text;
      if (!attributeText.empty() && !Attribute(attribute, attributeText)) return false;
    }
    const int32_t children = node->GetSizeOfChildlen();
    if (children <= 0) {
      out_ += "/>";
      out_ += kXmlLineEnd;
      return true;
    }
    out_ += '>';
    out_ += kXmlLineEnd;
    for (int32_t position = 0; position < children; ++position) {
      if (!Node(node->GetChildId(position), depth + 1)) return false;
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
  bool Attribute(const char* name, std::string_view text) {
    out_ += ' ';
    out_ += name;
    out_ += "=\"";
    // On failure the half-written attribute stays in the buffer, which WriteTreeXml then discards.
    if (!AppendEscapedAttribute(out_, text)) return Fail("text with a control character", std::string(text));
    out_ += '"';
    return true;
  }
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
  if (writer.result.ok) out = std::move(text);
  return writer.result;
}

}  // namespace tuvo
