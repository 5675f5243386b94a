// Linked into every benchmark and fuzz program: run by hand, outside ctest,
// they would write their logs and settings into the machine's installation
// (/var/opt/tuvo, /etc/opt/tuvo). Without a TUVO_ROOT of the caller's they
// get a temporary one of their own, made before main and removed at exit.
#include <stdlib.h>  // mkdtemp, setenv

#include <filesystem>
#include <string>

namespace {

class PrivateRoot {
 public:
  PrivateRoot() {
    const char* given = std::getenv("TUVO_ROOT");
    if (given != nullptr && *given != '\0') return;
    std::error_code ec;
    std::string folder = (std::filesystem::temp_directory_path(ec) / "tuvo-tool-XXXXXX").string();
    if (ec || ::mkdtemp(folder.data()) == nullptr) return;
    if (::setenv("TUVO_ROOT", folder.c_str(), 1) == 0) made_ = folder;
  }
  ~PrivateRoot() {
    if (made_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(made_, ec);
  }
  PrivateRoot(const PrivateRoot&) = delete;
  PrivateRoot& operator=(const PrivateRoot&) = delete;

 private:
  std::string made_;
};

// Before main, so that nothing the program starts finds the variable unset;
// the programs look their folders up only once they run.
const PrivateRoot gRoot;

}  // namespace
