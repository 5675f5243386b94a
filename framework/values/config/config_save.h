#pragma once
// Saving a configuration tree over its file, shared by the property client
// and the common service object. The new file is written whole beside the
// target and flushed first; only then are the previous files kept as
// "_back" copies and the new one renamed over the target, and last a dated
// copy goes to the log folder. A save that fails moves nothing: the next
// start finds the previous file.
#include <cstdint>
#include <filesystem>
#include <string>

#include "framework/values/tree/util_values.h"

namespace tuvo {

// `TuvoServiceObjectCommon.saveXml` under the program's settings key, held
// to 0..1 like every setting: 1 saves the plain ".xml" form, 0 (default, and
// every value below it) the enciphered ".cfg" form.
bool SaveXmlSetting();

// "YYYYMMDDhhmmssmmm" in local time (daylight saving included).
std::string LocalTimeDigits(int64_t wallMs);

struct ConfigSave {
  std::filesystem::path folder;       // where the file lives
  std::string stem;                   // "tuvo.rec_setting": the name without extension
  std::filesystem::path datedFolder;  // where the dated copy goes
  bool xml = false;                   // ".xml" plain, else ".cfg" enciphered
  bool fullSave = false;              // also nodes whose "save" attribute is false
};

// Writes `tree` as save.folder/stem + extension. Both forms of the previous
// file are moved aside as stem + "_back" + their extension; the dated copy
// is stem + "-" + 14 digits of local time + the extension. The dated copy is
// a courtesy: its failure does not fail the save.
bool SaveConfigTree(UtilValues& tree, const ConfigSave& save);

}  // namespace tuvo
