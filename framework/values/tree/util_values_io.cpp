/*
 * Turns files and text in memory into changes to a values tree, and a tree back into text or a
 * file. Import and Overload go through Read, which takes the text from prepareInput and hands it
 * to Parse; LoadMemory joins that path at Parse. Saving runs the other way: SaveMemory makes the
 * whole Shift_JIS text, and Save enciphers it when the file name asks for that and writes the file
 * last. Methods call one another while they hold lock_, so the lock has to let its owning thread
 * in again.
 */
#include "framework/values/tree/util_values_io.h"

#include <algorithm>
#include <cstring>

#include "framework/base/lock/base_lock_convention.h"
#include "framework/values/config/config_file_io.h"
#include "framework/values/xml/shift_jis_text.h"
#include "framework/values/tree/util_value_codec.h"
#include "framework/values/xml/values_xml_parse_report.h"
#include "framework/values/xml/values_xml_tree_reader.h"
#include "framework/values/xml/values_xml_tree_writer.h"

namespace tuvo {
namespace {

enum Tag : int32_t { kTagImport = 5, kTagOverload = 6, kTagSave = 7, kTagPrepare = 8, kTagLoad = 10, kTagSaveMemory = 11 };

// Compares the text after the last dot exactly, so "a.b.cfg" is a cipher file, while "a.CFG" and a
// name without a dot are not.
bool IsCipherFile(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot != std::string_view::npos && name.substr(dot + 1) == "cfg";
}

}  // namespace

UtilValuesIOXML::UtilValuesIOXML(int32_t /*argument*/) : UtilValuesIO(ImplementationRole{}) {
  log_.SetName(BaseString("UtilValuesIOXML"));
}

bool UtilValuesIOXML::Import(UtilValues& tree, const BaseString& fileName) {
  return Read(tree, fileName, Mode::kImport, kTagImport);
}

bool UtilValuesIOXML::Overload(UtilValues& tree, const BaseString& fileName) {
  return Read(tree, fileName, Mode::kOverload, kTagOverload);
}

bool UtilValuesIOXML::prepareInput(const BaseString& fileName, std::string& text) {
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagPrepare)) return false;
  const std::string name = fileName.Str();
  if (name.empty() || !FileExists(name)) return false;
  std::string bytes;
  if (!ReadFileBounded(name, bytes)) return false;
  // Decoding comes before the cut at the first zero byte, because enciphered bytes may hold a zero
  // anywhere. An empty result counts as a failed decode.
  if (IsCipherFile(name)) {
    UtilValueCodec codec(0, 0, kMakeOwning);
    bytes = codec.Decode(bytes);
    if (bytes.empty()) return false;
  }
  // The cipher fills the last block with zero bytes; the text ends before them.
  const size_t zero = bytes.find('\0');
  if (zero != std::string::npos) bytes.resize(zero);
  text = std::move(bytes);
  return true;
}

bool UtilValuesIOXML::Read(UtilValues& tree, const BaseString& fileName, Mode mode, int32_t tag) {
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, tag)) return false;
  std::string text;
  if (!prepareInput(fileName, text)) return false;
  log_.Debug(0, BaseString(""), fileName);
  return Parse(tree, text, mode, tag);
}

bool UtilValuesIOXML::Parse(UtilValues& tree, std::string_view text, Mode mode, int32_t tag) {
  XmlEventList document;
  // A text of 6400 bytes reserves 200 events, one under 32 bytes reserves none.
  document.Reserve(text.size() / 32);  // about one event per line of a written file
  const XmlParseResult parsed = ParseXmlDocument(text, document);
  if (!parsed.ok) {
    ReportXmlParseFailure(log_, tag, parsed);
    return false;
  }
  // Well-formed XML of the wrong shape fails here, after the parse, so it is reported with a text
  // of its own.
  if (!ApplyXmlToTree(document, tree, mode == Mode::kOverload)) {
    ReportXmlParseFailure(log_, tag, XmlParseResult{false, false, "not a values document"});
    return false;
  }
  return true;
}

bool UtilValuesIOXML::Save(UtilValues& tree, const BaseString& fileName, bool fullSave) {
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagSave)) return false;
  const std::string name = fileName.Str();
  if (name.empty()) return false;
  std::string bytes;
  // The text and its enciphered form are complete before the file is touched, so a tree that
  // cannot be written or encoded leaves an existing file alone.
  if (!SaveMemory(tree, bytes, fullSave)) return false;
  if (IsCipherFile(name)) {
    UtilValueCodec codec(0, 0, kMakeOwning);
    bytes = codec.Encode(bytes);
    if (bytes.empty()) {
      log_.Error(kTagSave, BaseString("encode error"), fileName);
      return false;
    }
  }
  if (!WriteFileAtomically(name, bytes)) {
    log_.Warn(0, BaseString(""), BaseString("open file error : ") + fileName);
    return false;
  }
  return true;
}

bool UtilValuesIOXML::LoadMemory(UtilValues& tree, std::string_view text) {
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagLoad)) return false;
  // The same cut as for files: "abc" followed by two zero bytes is parsed as three characters.
  const size_t zero = text.find('\0');
  if (zero != std::string_view::npos) text = text.substr(0, zero);
  return Parse(tree, text, Mode::kImport, kTagLoad);
}

bool UtilValuesIOXML::SaveMemory(UtilValues& tree, std::string& text, bool fullSave) {
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagSaveMemory)) return false;
  std::string utf8;
  const XmlWriteResult written = WriteTreeXml(tree, fullSave, utf8);
  if (!written.ok) {
    log_.Error(kTagSaveMemory, BaseString(written.error), BaseString(written.errorName));
    return false;
  }
  std::string shiftJis;
  if (!Utf8ToShiftJis(utf8, shiftJis)) {
    log_.Error(kTagSaveMemory, BaseString("text not in Shift_JIS"), BaseString(""));
    return false;
  }
  // Must stay the last step: the work above uses local strings, which is what keeps the caller's
  // text intact on failure.
  text = std::move(shiftJis);
  return true;
}

// A null pointer or a size of zero or less becomes the empty text, which still goes to the parser
// for its verdict.
bool UtilValuesIOXML::LoadMemory(UtilValues& tree, BaseMemoryBlock& block) {
  const auto* data = reinterpret_cast<const char*>(block.GetData());
  const int32_t size = block.GetDataSize();
  return LoadMemory(tree, data != nullptr && size > 0 ? std::string_view(data, static_cast<size_t>(size))
                                                      : std::string_view());
}

bool UtilValuesIOXML::SaveMemory(UtilValues& tree, BaseMemoryBlock& block, bool fullSave) {
  std::string text;
  if (!SaveMemory(tree, text, fullSave)) return false;
  // A text exactly as long as the buffer fits, as no closing zero is added; one byte more is
  // refused and the needed size goes into the record.
  if (block.GetBuffer() == nullptr || text.size() > static_cast<size_t>(block.GetBufferSize())) {
    log_.Error(kTagSaveMemory, BaseString("SaveMemory"), BaseString("block too small"),
               static_cast<int32_t>(text.size()));
    return false;
  }
  std::memcpy(block.GetBuffer(), text.data(), text.size());
  // The bytes already lie in the buffer, so SetData gets their count and no source pointer.
  return block.SetData(nullptr, static_cast<int32_t>(text.size()));
}

}  // namespace tuvo
