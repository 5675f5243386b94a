#pragma once
// Profile (".ini"-format) files beside the program: the text table
// "MaralSetup.lng" and the program's own ".ini" with its debug switch.
// Reading only; the files are supplied with the installation.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace tuvo::setup {

using TextMap = std::map<std::string, std::string>;

// The entries of `section` in profile text `text`: each line "key=text" is
// split at its first "=" (later ones belong to the text); a line without
// "=" is a key with an empty text. Section names compare without letter
// case, keys keep theirs. Blank lines and ";" comments are skipped. At most
// `limit` bytes of the section's entries are taken (the reader's buffer);
// the return value is the number of bytes taken.
size_t ParseProfileSection(std::string_view text, std::string_view section, TextMap& out, size_t limit);

// Bytes that are not UTF-8 are taken as Shift_JIS (the installation's
// Japanese texts) and converted; UTF-8 passes unchanged.
std::string ProfileTextToUtf8(std::string_view bytes);

class CProfileFile {
 public:
  // The program's own name with "ini", in the program folder.
  CProfileFile();
  // `name` + "." + `extension` ("ini" when empty) in the program folder.
  CProfileFile(std::string_view name, std::string_view extension);
  // The same in `folder` (tests and the log writer's own folder).
  CProfileFile(const std::filesystem::path& folder, std::string_view name, std::string_view extension);

  void SetSectionBufferSize(size_t bytes) { sectionBufferSize_ = bytes; }
  // The length of the value text read; 0 and `value` untouched when the
  // file or key does not exist.
  size_t GetInt(std::string_view section, std::string_view key, int32_t& value) const;
  // The length of the section text read (0 without the file).
  size_t ReadSection(std::string_view section, TextMap& out) const;
  const std::filesystem::path& Path() const { return path_; }

 private:
  bool Load(std::string& text) const;
  static constexpr size_t kValueBufferSize = 256;
  size_t sectionBufferSize_ = 102400;
  std::filesystem::path path_;
};

// The folder the installation keeps the programs' own files in (the text
// table, the ini): the program folder, where the build and the installer
// put them beside the executables' other run-time files.
std::filesystem::path ProgramFileFolder();
// Decimal reading as the profile and result readers do it: leading blanks,
// an optional sign, then digits up to the first other character; 0 without
// digits.
int32_t LeadingInt(std::string_view text);

}  // namespace tuvo::setup
