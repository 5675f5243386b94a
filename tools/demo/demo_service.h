#pragma once
// The composition root of tuvo.demo: registers the demo's prototypes,
// starts the framework, and hands start and stop to its object manager.
#include <memory>

#include "framework/base/log/base_log.h"
#include "framework/base/log/base_thread_trace.h"
#include "framework/base/object/util_factory.h"
#include "framework/service/tuvo_service.h"
#include "tools/demo/demo_control_object.h"
#include "tools/demo/demo_object_manager.h"
#include "tools/demo/demo_stream_object.h"

namespace tuvo::demo {

class DemoService final : public TuvoService {
 public:
  static constexpr const char* kServiceName = "tuvo.demo";
  static constexpr const char* kDisplayName = "Orvane Tuvo demo";

  DemoService();
  ~DemoService() override;
  DemoService(const DemoService&) = delete;
  DemoService& operator=(const DemoService&) = delete;

  // True when the object manager started: configuration loaded, port valid,
  // objects running.
  bool Start(int32_t argument) override;
  bool Stop() override;
  bool Pause() override;
  bool Continue() override;

 private:
  // Registered in this order, removed in reverse.
  std::unique_ptr<UtilFactoryEntry<DemoControlObject>> controlEntry_;
  std::unique_ptr<UtilFactoryEntry<DemoStreamObject>> streamEntry_;
  std::unique_ptr<UtilFactoryEntry<DemoObjectManager>> managerEntry_;
  BaseLog log_{0, 0, kMakeOwning};
  // With tracing on, the host's thread shows the root's calls as a tree.
  BaseThreadTrace trace_{0};
  uint32_t threadId_ = CurrentThreadId();
};

}  // namespace tuvo::demo
