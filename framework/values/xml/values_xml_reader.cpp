#include "framework/values/xml/values_xml_reader.h"

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <algorithm>
#include <array>
#include <memory>

#include "framework/values/xml/shift_jis_text.h"

namespace tuvo {
namespace {

namespace xml = xercesc;

std::string Utf8(const XMLCh* text);

// The library is started once for the process and never ended: starting
// and ending it around every parse is not safe across threads, and ending
// it among the static destructors at exit pulled it from under a thread
// still reading a document then (a process-wide session thread outlives
// main's return). The process's end frees it.
class XmlLibrary {
 public:
  XmlLibrary() {
    try {
      xml::XMLPlatformUtils::Initialize();
      ready_ = true;
    } catch (const xml::XMLException& e) {
      ready_ = false;
      error_ = Utf8(e.getMessage());
    }
  }
  XmlLibrary(const XmlLibrary&) = delete;
  XmlLibrary& operator=(const XmlLibrary&) = delete;
  bool Ready() const { return ready_; }
  const std::string& Error() const { return error_; }

 private:
  bool ready_ = false;
  std::string error_;  // the library's message when it could not start
};

const XmlLibrary& StartLibrary() {
  static const XmlLibrary* const library = new XmlLibrary;  // never deleted, see above
  return *library;
}

void AppendCodePoint(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void AppendUtf8(std::string& out, const XMLCh* text, size_t length) {
  // The ASCII start (most texts of a document are ASCII throughout) is
  // copied in one tight loop.
  const size_t start = out.size();
  out.resize(start + length);
  size_t ascii = 0;
  while (ascii < length && text[ascii] < 0x80) {
    out[start + ascii] = static_cast<char>(text[ascii]);
    ++ascii;
  }
  out.resize(start + ascii);
  for (size_t i = ascii; i < length; ++i) {
    uint32_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      unit = 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      unit = 0xFFFD;
    }
    AppendCodePoint(out, unit);
  }
}

void AppendUtf8(std::string& out, const XMLCh* text) {
  if (text != nullptr) AppendUtf8(out, text, xml::XMLString::stringLen(text));
}

std::string Utf8(const XMLCh* text) {
  std::string out;
  AppendUtf8(out, text);
  return out;
}

// Thrown out of the handler to stop the parse.
struct ParseStop {
  std::string reason;
};

class SinkHandler final : public xml::DefaultHandler {
 public:
  explicit SinkHandler(XmlSaxSink& sink) : sink_(sink) {}

  void startElement(const XMLCh* const /*uri*/, const XMLCh* const /*localname*/, const XMLCh* const qname,
                    const xml::Attributes& attributes) override {
    FlushText(false);
    attributes_.Clear();
    for (XMLSize_t i = 0; i < attributes.getLength(); ++i) {
      auto& item = attributes_.Next();
      AppendUtf8(item.first, attributes.getQName(i));
      AppendUtf8(item.second, attributes.getValue(i));
    }
    sink_.StartElement(Name(qname), attributes_);
    justStarted_ = true;
  }
  void endElement(const XMLCh* const /*uri*/, const XMLCh* const /*localname*/, const XMLCh* const qname) override {
    FlushText(justStarted_);
    sink_.EndElement(Name(qname));
    justStarted_ = false;
  }
  void characters(const XMLCh* const chars, const XMLSize_t length) override { AppendUtf8(text_, chars, length); }

  void startDTD(const XMLCh* const, const XMLCh* const, const XMLCh* const) override {
    throw ParseStop{"document type declarations are not accepted"};
  }
  xml::InputSource* resolveEntity(const XMLCh* const, const XMLCh* const) override {
    throw ParseStop{"external entities are not accepted"};
  }
  void fatalError(const xml::SAXParseException& e) override { throw ParseStop{Describe(e)}; }
  void error(const xml::SAXParseException& e) override { throw ParseStop{Describe(e)}; }
  void warning(const xml::SAXParseException&) override {}

 private:
  static std::string Describe(const xml::SAXParseException& e) {
    return "line " + std::to_string(e.getLineNumber()) + ", column " + std::to_string(e.getColumnNumber()) + ": " +
           Utf8(e.getMessage());
  }
  // The element name in UTF-8, in a buffer reused for every element.
  std::string_view Name(const XMLCh* qname) {
    name_.clear();
    AppendUtf8(name_, qname);
    return name_;
  }
  void FlushText(bool leaf) {
    if (text_.empty()) return;
    sink_.Text(text_, leaf);
    text_.clear();
  }

  XmlSaxSink& sink_;
  XmlAttributeList attributes_;
  std::string name_;
  std::string text_;
  bool justStarted_ = false;
};

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The encoding named by the declaration, in lower case; empty without one.
std::string DeclaredEncoding(std::string_view bytes) {
  if (!bytes.starts_with("<?xml")) return {};
  const std::string_view head = bytes.substr(0, std::min<size_t>(bytes.find("?>"), 512));
  const size_t at = head.find("encoding");
  if (at == std::string_view::npos) return {};
  size_t quote = head.find_first_of("\"'", at);
  if (quote == std::string_view::npos) return {};
  const size_t end = head.find(head[quote], quote + 1);
  if (end == std::string_view::npos) return {};
  return Lower(head.substr(quote + 1, end - quote - 1));
}

// The parser tells no handler of a document type declaration that has
// neither an internal nor an external subset, so that bare form is found in
// the text itself, in the byte forms the parser reads (ASCII-compatible,
// UTF-16 of either order). One inside a comment is refused too.
bool HasDocumentType(std::string_view bytes) {
  static constexpr std::string_view kMark = "<!DOCTYPE";
  if (bytes.find(kMark) != std::string_view::npos) return true;
  std::string little;
  std::string big;
  for (const char c : kMark) {
    little += c;
    little += '\0';
    big += '\0';
    big += c;
  }
  return bytes.find(little) != std::string_view::npos || bytes.find(big) != std::string_view::npos;
}

bool IsShiftJisName(const std::string& encoding) {
  static constexpr std::array<std::string_view, 7> kNames = {"shift_jis", "shift-jis", "sjis", "cp932",
                                                             "windows-31j", "ms_kanji", "x-sjis"};
  return std::find(kNames.begin(), kNames.end(), encoding) != kNames.end();
}

}  // namespace

XmlParseResult ParseXmlDocument(std::string_view bytes, XmlSaxSink& sink) {
  XmlParseResult result;
  if (bytes.size() > kMaxXmlDocumentBytes) {
    result.error = "document too large";
    return result;
  }
  if (bytes.empty()) {
    result.error = "empty document";
    return result;
  }
  if (const XmlLibrary& library = StartLibrary(); !library.Ready()) {
    result.libraryFailed = true;
    result.error = library.Error();
    return result;
  }
  std::string transcoded;
  const bool shiftJis = IsShiftJisName(DeclaredEncoding(bytes));
  if (shiftJis) {
    if (!ShiftJisToUtf8(bytes, transcoded)) {
      result.error = "text is not valid Shift_JIS";
      return result;
    }
    bytes = transcoded;
  }

  if (HasDocumentType(bytes)) {
    result.error = "document type declarations are not accepted";
    return result;
  }

  std::unique_ptr<xml::SAX2XMLReader> reader(xml::XMLReaderFactory::createXMLReader());
  reader->setFeature(xml::XMLUni::fgSAX2CoreNameSpaces, false);
  reader->setFeature(xml::XMLUni::fgSAX2CoreValidation, false);
  reader->setFeature(xml::XMLUni::fgXercesSchema, false);
  reader->setFeature(xml::XMLUni::fgXercesLoadExternalDTD, false);
  reader->setFeature(xml::XMLUni::fgXercesDisableDefaultEntityResolution, true);
  reader->setExitOnFirstFatalError(true);
  xml::SecurityManager security;
  security.setEntityExpansionLimit(64);
  reader->setProperty(xml::XMLUni::fgXercesSecurityManager, &security);

  SinkHandler handler(sink);
  reader->setContentHandler(&handler);
  reader->setErrorHandler(&handler);
  reader->setLexicalHandler(&handler);
  reader->setEntityResolver(&handler);
  reader->setDTDHandler(&handler);

  xml::MemBufInputSource source(reinterpret_cast<const XMLByte*>(bytes.data()), bytes.size(), "document");
  if (shiftJis) {
    static const XMLCh kUtf8[] = {'U', 'T', 'F', '-', '8', 0};
    source.setEncoding(kUtf8);
  }
  try {
    reader->parse(source);
    result.ok = true;
  } catch (const ParseStop& stop) {
    result.error = stop.reason;
  } catch (const xml::XMLException& e) {
    result.error = Utf8(e.getMessage());
  } catch (const xml::SAXException& e) {
    result.error = Utf8(e.getMessage());
  } catch (...) {
    result.error = "?";
  }
  return result;
}

}  // namespace tuvo
