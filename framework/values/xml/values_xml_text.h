#pragma once
// Pieces of the XML form that the writer shares: the fixed declaration, the
// check of element names, and attribute escaping that lets every value come
// back exactly (tab, carriage return and line feed included, which a reader
// would otherwise normalise to blanks).
#include <string>
#include <string_view>

namespace tuvo {

inline constexpr std::string_view kValuesXmlDeclaration = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>";
inline constexpr std::string_view kXmlLineEnd = "\r\n";

// True for UTF-8 text that an XML reader accepts as an element name.
bool IsXmlName(std::string_view name);

// Appends `text` with & < > " ' tab CR LF written as references. False
// (and nothing sensible appended) for a control character that XML 1.0
// cannot carry at all.
bool AppendEscapedAttribute(std::string& out, std::string_view text);

}  // namespace tuvo
