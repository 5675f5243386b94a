#pragma once
// Shared helpers of the service tests: the framework's factories up to the
// service layer, configuration files written in Shift_JIS, and a scope in
// which even root obeys file permissions.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "framework/service/tuvo_service_setup.h"
#include "framework/values/message/tuvo_factory_setup_win.h"
#include "framework/values/xml/shift_jis_text.h"
#include "framework/testing/values_fixture.h"
#include "framework/testing/values_test_support.h"
#include "framework/values/tree/util_value_codec.h"

namespace tuvo::test {

// The service layer alone, over layers a test program has set up already.
inline void EnsureServiceLayer() { static TuvoServiceSetup services; }

inline void EnsureServiceSetup() {
  EnsureValuesSetup();
  static TuvoFactorySetupWin sessions;
  EnsureServiceLayer();
}

inline std::string Doc(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<values>\r\n" + body + "</values>\r\n";
}

// Writes `utf8` in Shift_JIS; ".cfg" files enciphered as the system does.
inline void WriteConfig(const std::filesystem::path& file, const std::string& utf8) {
  std::string text;
  ASSERT_TRUE(Utf8ToShiftJis(utf8, text));
  if (file.extension() == ".cfg") text = UtilValueCodec(0, 0, kMakeOwning).Encode(text);
  WriteAll(file, text);
}

// While it lives, the calling thread loses the capabilities that let root
// write into folders it has no write permission for.
class FilePermissionsEnforced {
 public:
  FilePermissionsEnforced() {
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    if (::syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
    constexpr uint32_t kDrop = (1U << CAP_DAC_OVERRIDE) | (1U << CAP_DAC_READ_SEARCH) | (1U << CAP_FOWNER);
    reduced[0].effective &= ~kDrop;
    active_ = ::syscall(SYS_capset, &header_, reduced) == 0;
  }
  ~FilePermissionsEnforced() {
    if (active_) ::syscall(SYS_capset, &header_, saved_);
  }
  FilePermissionsEnforced(const FilePermissionsEnforced&) = delete;
  FilePermissionsEnforced& operator=(const FilePermissionsEnforced&) = delete;
  bool Active() const { return active_ || ::geteuid() != 0; }

 private:
  __user_cap_header_struct header_{};
  __user_cap_data_struct saved_[2]{};
  bool active_ = false;
};

}  // namespace tuvo::test
