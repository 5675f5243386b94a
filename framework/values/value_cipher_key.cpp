#include "framework/values/value_cipher_key.h"

#include "platform/registry/registry.h"

namespace tuvo {

std::string ValueCipherKey() {
  std::string name;
  if (platform::GetString(kSystemNameKey, kSystemNameValue, name).ok() && !name.empty()) return name;
  return kDefaultCipherKey;
}

}  // namespace tuvo
