#include "framework/base/object/util_factory_setups.h"

#include <string>

#include "framework/base/log/failure_bursts.h"
#include "framework/base/object/program_identity.h"
#include "framework/base/thread/detached_threads.h"

namespace tuvo {
namespace {

constexpr const char* kLibVersion = "3.1.0.1";
// A thread let go of from its own call is near its end; one that is not
// after this long is left to the system, as before.
constexpr std::chrono::milliseconds kDetachedThreadsWait{5000};

std::unique_ptr<UtilFactorySetups>& Holder() {
  static std::unique_ptr<UtilFactorySetups> holder;
  return holder;
}

// A component name becomes part of a file name: one that could leave the
// log folder is not used.
bool IsPlainName(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

}  // namespace

const char* getTuvoLibVersion() { return kLibVersion; }

UtilFactorySetups::UtilFactorySetups() : core_(std::make_unique<UtilFactorySetupCore>()) {}

UtilFactorySetups::~UtilFactorySetups() { End(); }

void UtilFactorySetups::AddLayer(std::shared_ptr<void> setup) {
  if (!ended_ && setup) layers_.push_back(std::move(setup));
}

void UtilFactorySetups::Start(const char* componentName, const char* systemName) {
  UtilSystemInfo info(0);
  std::string prefix = info.GetDataPath().Str() + "log/" + ProgramBaseName() + "-";
  if (componentName != nullptr && IsPlainName(componentName)) prefix += std::string(componentName) + "-";

  if (auto* writers = UtilObjectFactory<BaseLogWriter>::Instance()) {
    if (BaseLogWriter* file = writers->Get(kWriterFile)) file->Init(prefix.c_str());
    if (BaseLogWriter* event = writers->Get(kWriterEvent)) event->Init(ProgramBaseName().c_str());
  }
  if (systemName != nullptr) info.SetSystemName(systemName);

  if (startCount_++ == 0) {
    BaseLog log(0, 0, kMakeOwning);
    log.Info(0, BaseString("Start Program Tuvo Lib "), BaseString(kLibVersion));
  }
}

void UtilFactorySetups::End(const char* closing) {
  if (ended_) return;
  ended_ = true;
  while (!layers_.empty()) layers_.pop_back();
  WaitForDetachedThreads(kDetachedThreadsWait);
  if (core_) {
    {
      BaseLog log(0, 0, kMakeOwning);
      FailureBursts::OfProcess().FlushAll(log);
      log.Info(0, BaseString(closing), BaseString(""));
    }
    core_.reset();
  }
}

UtilFactorySetups& createFactorySetups() {
  auto& holder = Holder();
  if (!holder || holder->Ended()) {
    holder.reset();  // the ended core goes before the new one registers its factories
    holder = std::make_unique<UtilFactorySetups>();
  }
  return *holder;
}

void destroyFactorySetups(const char* closing) {
  if (auto& holder = Holder()) holder->End(closing);
}

bool factorySetupsRunning() {
  const auto& holder = Holder();
  return holder && !holder->Ended();
}

void startTuvoLib(const char* componentName, const char* systemName) {
  createFactorySetups().Start(componentName, systemName);
}

}  // namespace tuvo
