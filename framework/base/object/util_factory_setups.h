#pragma once
// The framework's start and end. A program builds the setup objects first
// (the core setup, then the setups of the layers it links), registers its
// own prototypes, starts the framework once (log file prefix, system name,
// start banner) and at its end destroys the setups in reverse order, the
// core last, after the closing "End Program." record.
//
// Everything here is built explicitly from main() (TuvoFrameworkProgram of
// the session layer, which adds the utility and session setups); nothing
// depends on the order of static initialisation across files.
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/base/object/util_factory_setup_core.h"

namespace tuvo {

// "3.1.0.1"
const char* getTuvoLibVersion();

// The setup holder: the core setup and the setups of the later layers.
class UtilFactorySetups {
 public:
  UtilFactorySetups();
  // Ends the setups (as End) unless that happened already.
  ~UtilFactorySetups();
  UtilFactorySetups(const UtilFactorySetups&) = delete;
  UtilFactorySetups& operator=(const UtilFactorySetups&) = delete;

  // A later layer's setup object; the layers end in reverse order of
  // adding, all before the core.
  void AddLayer(std::shared_ptr<void> setup);
  // Points the file writer at "<data>/log/<program>-[<component>-]", the
  // event writer at the program, sets the system name (a null name keeps
  // it) and, on the first call only, writes the start banner.
  void Start(const char* componentName, const char* systemName);
  // Runs once: the layers end, `closing` ("End Program." at a program's
  // end; a control library's last release says "End Program") is written,
  // the core ends.
  void End(const char* closing = "End Program.");
  bool Ended() const { return ended_; }

 private:
  std::unique_ptr<UtilFactorySetupCore> core_;
  std::vector<std::shared_ptr<void>> layers_;
  int32_t startCount_ = 0;
  bool ended_ = false;
};

// The process-wide holder: made by the first call, ended by
// destroyFactorySetups (at most once). A call after the end makes a fresh
// holder, so controls created after their framework was torn down get a
// working framework again.
UtilFactorySetups& createFactorySetups();
void destroyFactorySetups(const char* closing = "End Program.");
// True while a holder exists that has not ended.
bool factorySetupsRunning();
void startTuvoLib(const char* componentName, const char* systemName);

}  // namespace tuvo
