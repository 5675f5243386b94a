// tuvo-conf: the operator's view of the configuration files. The key is the
// installation's system name, read from the settings store below TUVO_ROOT
// as the services read it.
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "conf_file_access.h"
#include "framework/base/system/util_system_info.h"
#include "framework/session/tuvo_framework_program.h"
#include "framework/values/config/config_file_io.h"
#include "framework/values/config/config_files.h"
#include "framework/values/tree/util_value_codec.h"
#include "framework/values/tree/util_values_io.h"
#include "framework/values/cipher/value_cipher.h"
#include "framework/values/cipher/value_cipher_key.h"
#include "framework/values/xml/values_xml_tree_reader.h"

namespace {

namespace fs = std::filesystem;
using namespace tuvo;
using conf_tool::SizeText;

constexpr const char* kUsage =
    "usage: tuvo-conf decrypt FILE.cfg          print the XML an enciphered file holds\n"
    "       tuvo-conf encrypt [--force] FILE.xml write FILE.cfg beside it (--force replaces an\n"
    "                                          existing FILE.cfg)\n"
    "       tuvo-conf show SERVICE              print the configuration SERVICE loads, merged\n"
    "       tuvo-conf --help\n"
    "show lays these files over each other, later ones winning (NAME.cfg is read\n"
    "instead of NAME.xml when it exists):\n"
    "  1. <program folder>/conf/tuvo_config          the common file (required)\n"
    "  2. <program folder>/conf/SERVICE_config       the service's own (required)\n"
    "  3. <data folder>/conf/SERVICE_setting         this installation's settings\n"
    "  4. <data folder>/conf/SERVICE_patch.xml       a patch\n"
    "The program folder is <TUVO_ROOT>/opt/tuvo, the data folder <TUVO_ROOT>/var/opt/tuvo;\n"
    "without TUVO_ROOT they are the machine's /opt/tuvo and /var/opt/tuvo.\n";

// Status 1 means the command was understood but failed; Usage returns 2 for a wrong command line,
// so a script can tell them apart. Both write to stderr and keep stdout for the XML.
int Fail(const std::string& message) {
  std::cerr << "tuvo-conf: " << message << "\n";
  return 1;
}

int Usage(std::string_view problem) {
  std::cerr << "tuvo-conf: " << problem << "\n" << kUsage;
  return 2;
}

// Only the verdict counts, the parsed events are dropped. Decrypt relies on it to recognise a
// wrong key, whose output would not parse as XML.
bool IsValuesXml(std::string_view text) {
  XmlEventList document;
  return ParseXmlDocument(text, document).ok;
}

// Prints nothing until the deciphered text has passed the XML check, so a redirected output never
// receives garbage from a wrong key.
int Decrypt(const fs::path& file) {
  std::string cipher;
  std::string reason;
  if (!conf_tool::ReadInput(file, kMaxConfigFileBytes, cipher, reason)) return Fail(reason);
  std::string plain = UtilValueCodec(0, 0, kMakeOwning).Decode(cipher);
  // The text ends at the first zero byte. Encrypt refuses input that contains one, so this cut
  // takes nothing away from a file it made.
  const size_t zero = plain.find('\0');
  if (zero != std::string::npos) plain.resize(zero);
  if (plain.empty() || !IsValuesXml(plain)) {
    return Fail("cannot decipher " + file.string() + " (not a .cfg file, or another system name)");
  }
  std::cout.write(plain.data(), static_cast<std::streamsize>(plain.size()));
  // Output is buffered, so a full disk or a closed pipe may show only at the flush; the exit
  // status has to come from the stream after it.
  return std::cout.flush() ? 0 : 1;
}

// The checks run from name to size to content, and the target is touched only in the last step, so
// a refused input leaves an existing .cfg as it was.
int Encrypt(const fs::path& file, bool force) {
  fs::path target = file;
  target.replace_extension(".cfg");
  std::error_code ec;
  // The name test catches an input that already ends in .cfg, equivalent() the same file under
  // another name, such as a link. When the target does not exist yet, equivalent() returns false
  // and sets ec, and the work goes on.
  if (target == file || fs::equivalent(target, file, ec)) {
    return Fail("will not write " + target.string() + " over its own input; give the XML file");
  }
  std::string plain;
  std::string reason;
  if (!conf_tool::ReadInput(file, kMaxConfigFileBytes, plain, reason)) return Fail(reason);
  // The enciphered form is a third larger; a file nobody could read back is
  // not written.
  if (const size_t enciphered = cipherTextLength(plain.size()); enciphered > kMaxConfigFileBytes) {
    return Fail(file.string() + " would become " + SizeText(enciphered) + " enciphered, more than the " +
                SizeText(kMaxConfigFileBytes) + " a configuration file may have");
  }
  // A zero byte is refused because Decrypt would cut the text there.
  if (plain.find('\0') != std::string::npos || !IsValuesXml(plain)) {
    return Fail(file.string() + " is not a well-formed XML file");
  }
  const std::string cipher = UtilValueCodec(0, 0, kMakeOwning).Encode(plain);
  if (cipher.empty()) return Fail("cannot encipher " + file.string());
  if (!conf_tool::WriteOutput(target, cipher, force, reason)) return Fail(reason);
  return 0;
}

int Show(const std::string& service) {
  // The name becomes part of file names such as SERVICE_config, so a slash or a leading dot is
  // refused to keep it inside the conf folders. The empty test must stay first, as front() needs
  // at least one character.
  if (service.empty() || service.find('/') != std::string::npos || service.front() == '.') {
    return Fail("not a service name: " + service);
  }
  UtilValues tree(0, kValuesTree, kMakeShared);
  BaseLog log(0, 0, kMakeOwning);
  fs::path loaded;
  const ConfigFolders folders = DefaultConfigFolders();
  // Fills the tree with the merged files. It reports only success or failure, so the message lists
  // the possible causes and both folders.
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
  // The views point into argv, which lasts as long as the program.
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::cout << kUsage;
    return 0;
  }
  bool force = false;
  // --force is recognised only right after encrypt. Taking it out leaves a command and one
  // operand, so the count check below serves all commands; "encrypt FILE.xml --force" keeps three
  // words and is refused there.
  if (args.size() == 3 && args[0] == "encrypt" && args[1] == "--force") {
    force = true;
    args.erase(args.begin() + 1);
  }
  if (args.size() != 2) return Usage(args.empty() ? "a command is missing" : "wrong number of arguments");
  const std::string_view command = args[0];
  if (command != "decrypt" && command != "encrypt" && command != "show") {
    // At most 64 characters of the unknown word are repeated, to keep the message short.
    return Usage("unknown command " + std::string(command.substr(0, 64)));
  }
  // Made only once the command line is accepted, so --help and usage errors do without it. It
  // lives until main returns and so covers the whole command.
  TuvoFrameworkProgram program;
  // The key of the services' files: their system name (or the setting).
  UtilSystemInfo(0).SetSystemName(kServiceSystemName);
  const std::string operand(args[1]);
  // The system name has to be set before this point, because neither Decrypt nor Encrypt passes a
  // key to its codec.
  if (command == "decrypt") return Decrypt(operand);
  if (command == "encrypt") return Encrypt(operand, force);
  // Only show is left here, any other word was turned away above.
  return Show(operand);
}
