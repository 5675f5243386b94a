#pragma once
// The XML form of values trees, read and written as files (".xml" plain,
// ".cfg" enciphered by the value cipher, chosen by the extension alone) and
// as text in memory. Slot 0 of the values-IO factory holds UtilValuesIOXML.
//
// Reading parses the whole document first and changes the tree only when
// the document was read without error: a broken or undecipherable file
// leaves the tree as it was and the operation returns false. Nothing is
// ever written to a temporary plain copy.
#include <string>
#include <string_view>

#include "framework/base/log/base_log.h"
#include "framework/base/memory/base_memory_block.h"
#include "framework/base/lock/base_mutex_lock.h"
#include "framework/base/text/base_string.h"
#include "framework/base/object/util_handle.h"
#include "framework/values/tree/util_values.h"

namespace tuvo {

class UtilValuesIO : public UtilHandle<UtilValuesIO> {
 public:
  // An empty handle.
  UtilValuesIO() : UtilHandle(0, 0, kMakeEmpty) {}
  UtilValuesIO(int32_t argument, int32_t slot, int32_t mode) : UtilHandle(argument, slot, mode) {}
  UtilValuesIO(const UtilValuesIO&) = default;
  UtilValuesIO& operator=(const UtilValuesIO&) = default;

  // Adds every element of the file as a new node under the tree's root.
  virtual bool Import(UtilValues& tree, const BaseString& fileName) { TUVO_FORWARD(Import(tree, fileName), false); }
  // Merges the file's elements into the nodes already there.
  virtual bool Overload(UtilValues& tree, const BaseString& fileName) {
    TUVO_FORWARD(Overload(tree, fileName), false);
  }
  // Writes the tree; without full save, nodes whose "save" attribute reads
  // false are left out with their subtrees. Refuses (false) a tree that no
  // reader could read back.
  virtual bool Save(UtilValues& tree, const BaseString& fileName, bool fullSave) {
    TUVO_FORWARD(Save(tree, fileName, fullSave), false);
  }
  // Import of a plain XML text held in memory.
  virtual bool LoadMemory(UtilValues& tree, std::string_view text) { TUVO_FORWARD(LoadMemory(tree, text), false); }
  // The plain XML text (Shift_JIS, CRLF) of the tree; false and `text`
  // unchanged when the tree cannot be written.
  virtual bool SaveMemory(UtilValues& tree, std::string& text, bool fullSave) {
    TUVO_FORWARD(SaveMemory(tree, text, fullSave), false);
  }
  // The block forms. A tree whose text does not fit the block's capacity is
  // not cut short: SaveMemory fails and leaves the block as it was.
  virtual bool LoadMemory(UtilValues& tree, BaseMemoryBlock& block) { TUVO_FORWARD(LoadMemory(tree, block), false); }
  virtual bool SaveMemory(UtilValues& tree, BaseMemoryBlock& block, bool fullSave) {
    TUVO_FORWARD(SaveMemory(tree, block, fullSave), false);
  }

 protected:
  explicit UtilValuesIO(ImplementationRole) {}
};

class UtilValuesIOXML final : public UtilValuesIO {
 public:
  enum class Mode { kImport, kOverload };

  explicit UtilValuesIOXML(int32_t argument = 0);
  UtilValuesIO* NewInstance(int32_t argument) override { return new UtilValuesIOXML(argument); }
  UtilValuesIO* Clone() override { return new UtilValuesIOXML(0); }

  bool Import(UtilValues& tree, const BaseString& fileName) override;
  bool Overload(UtilValues& tree, const BaseString& fileName) override;
  bool Save(UtilValues& tree, const BaseString& fileName, bool fullSave) override;
  bool LoadMemory(UtilValues& tree, std::string_view text) override;
  bool SaveMemory(UtilValues& tree, std::string& text, bool fullSave) override;
  bool LoadMemory(UtilValues& tree, BaseMemoryBlock& block) override;
  bool SaveMemory(UtilValues& tree, BaseMemoryBlock& block, bool fullSave) override;

  // The file's XML text: read whole, deciphered for ".cfg", cut at its
  // first zero byte. False for a missing, unreadable or undecipherable file.
  bool prepareInput(const BaseString& fileName, std::string& text);

 private:
  bool Read(UtilValues& tree, const BaseString& fileName, Mode mode, int32_t tag);
  bool Parse(UtilValues& tree, std::string_view text, Mode mode, int32_t tag);

  BaseLog log_{0, 0, kMakeOwning};
  BaseMutexHolder lock_;
};

}  // namespace tuvo
