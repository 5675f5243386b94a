// Paths reach the values trees from outside (property requests, message
// headers, configuration files). Feeds arbitrary bytes as paths to the
// lookups and puts of both forms; nothing may crash, hang or leak, and a
// flat put that reports success must be found again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "framework/base/object/util_factory_setup_core.h"
#include "framework/values/message/util_factory_setup_win.h"

namespace {

// The folders the framework makes when it starts go below the private
// root every fuzz program is linked with.
struct Setup {
  tuvo::UtilFactorySetupCore core;
  tuvo::UtilFactorySetupWin values;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  using namespace tuvo;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The first half is put, the whole text looked up and put again.
  const std::string_view first = bytes.substr(0, size / 2);

  UtilValues tree(0, kValuesTree, kMakeOwning);
  tree.PutValue("a/b[1]/c", UtilTypedValue(1, 0, kMakeOwning));
  const UtilTypedValue value(7, 0, kMakeOwning);
  if (tree.PutValue(first, value)) tree.GetFullPathName(tree.GetId(first));
  tree.GetId(bytes);
  tree.GetId(0, bytes);
  tree.PutValue(bytes, value);
  tree.GetFullPathName(tree.GetId(bytes));
  tree.DeleteNode(0);

  UtilValues flat(0, kValuesFlat, kMakeOwning);
  if (flat.PutValue(bytes, value)) {
    std::string full(bytes.front() == '/' ? "" : "/");
    full += bytes;
    const int32_t id = flat.GetId(full);
    if (id < 0 && bytes != "/param" && bytes != "param" && bytes != "/data" && bytes != "data") std::abort();
  }
  flat.SetLong(first, 3);
  flat.GetId(10000, bytes);
  return 0;
}
