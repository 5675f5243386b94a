// tuvo-conf: the operator's view of the configuration files.
//   tuvo-conf decrypt FILE.cfg   prints the XML a ".cfg" file holds
//   tuvo-conf encrypt FILE.xml   writes FILE.cfg beside it
//   tuvo-conf show SERVICE       prints the merged configuration SERVICE loads
// The key is the installation's system name, read from the settings store
// below TUVO_ROOT as the services read it.
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>

#include "framework/session/tuvo_framework_program.h"
#include "framework/base/util_system_info.h"
#include "framework/values/value_cipher_key.h"
#include "framework/values/config_file_io.h"
#include "framework/values/config_files.h"
#include "framework/values/util_value_codec.h"
#include "framework/values/util_values_io.h"
#include "framework/values/values_xml_tree_reader.h"

namespace {

namespace fs = std::filesystem;
using namespace tuvo;

int Fail(const std::string& message) {
  std::cerr << "tuvo-conf: " << message << "\n";
  return 1;
}

bool IsValuesXml(std::string_view text) {
  XmlEventList document;
  return ParseXmlDocument(text, document).ok;
}

int Decrypt(const fs::path& file) {
  std::string cipher;
  if (!ReadFileBounded(file, cipher)) return Fail("cannot read " + file.string());
  std::string plain = UtilValueCodec(0, 0, kMakeOwning).Decode(cipher);
  const size_t zero = plain.find('\0');
  if (zero != std::string::npos) plain.resize(zero);
  if (plain.empty() || !IsValuesXml(plain)) {
    return Fail("cannot decipher " + file.string() + " (not a .cfg file, or another system name)");
  }
  std::cout.write(plain.data(), static_cast<std::streamsize>(plain.size()));
  return std::cout.flush() ? 0 : 1;
}

int Encrypt(const fs::path& file) {
  std::string plain;
  if (!ReadFileBounded(file, plain)) return Fail("cannot read " + file.string());
  if (plain.find('\0') != std::string::npos || !IsValuesXml(plain)) {
    return Fail(file.string() + " is not a well-formed XML file");
  }
  const std::string cipher = UtilValueCodec(0, 0, kMakeOwning).Encode(plain);
  if (cipher.empty()) return Fail("cannot encipher " + file.string());
  fs::path target = file;
  target.replace_extension(".cfg");
  if (!WriteFileAtomically(target, cipher)) return Fail("cannot write " + target.string());
  return 0;
}

int Show(const std::string& service) {
  if (service.empty() || service.find('/') != std::string::npos || service.front() == '.') {
    return Fail("not a service name: " + service);
  }
  UtilValues tree(0, kValuesTree, kMakeShared);
  BaseLog log(0, 0, kMakeOwning);
  fs::path loaded;
  const ConfigFolders folders = DefaultConfigFolders();
  if (!LoadLocalSetting(tree, folders, service, log, loaded)) {
    return Fail("cannot load the configuration of " + service + " from " + folders.conf.string() + " and " +
                folders.setting.string() + " (a file is missing, unreadable or not of this system)");
  }
  std::string text;
  if (!UtilValuesIO(0, 0, kMakeOwning).SaveMemory(tree, text, true)) return Fail("cannot write the merged tree");
  std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
  return std::cout.flush() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: tuvo-conf decrypt FILE.cfg | encrypt FILE.xml | show SERVICE\n";
    return 2;
  }
  TuvoFrameworkProgram program;
  // The key of the services' files: their system name (or the setting).
  UtilSystemInfo(0).SetSystemName(kServiceSystemName);
  const std::string_view command = argv[1];
  if (command == "decrypt") return Decrypt(argv[2]);
  if (command == "encrypt") return Encrypt(argv[2]);
  if (command == "show") return Show(argv[2]);
  std::cerr << "tuvo-conf: unknown command " << command << "\n";
  return 2;
}
