/*
 * Makes the shared control parts reachable both by dispatch id and by direct call. The worker
 * thread, the window timer and the bound registered messages all end in FireEvent, while closing
 * records each step it runs so that a test can compare the order. Tests choose the failing steps
 * and the close mode through the public fields before they call CloseOCX.
 */
#pragma once
// A control on the common frame for the frame's tests: lifecycle steps that
// can fail, events from a worker thread and from a window timer.
#include <thread>
#include <vector>

#include "controls/common/qel_control.h"
#include "controls/common/registered_events.h"

namespace tuvo::controls::test {

inline const VersionResource kProbeVersion{{"", "", "", "5, 3, 0, 101", "", "", "", "", "FrameProbe", "", "", ""}};

class FrameProbeCtrl : public QelControl<FrameProbeCtrl> {
 public:
  static constexpr int32_t kEvState = 5;
  FrameProbeCtrl() : QelControl("FrameProbe", &kProbeVersion, "FrameProbe Ver") {
    registered_.Bind(kEvErrorMessage, kEvError);
    registered_.Bind(kEvStateMessage, kEvState);
  }
  ~FrameProbeCtrl() override {
    // The worker raises events on this object, so it has to finish before the window and the
    // members go. Destroy closes the control through OnDestroy; the CloseOCX after it does nothing
    // unless the control is still initialised.
    JoinWorker();
    Destroy();
    CloseOCX();
  }

  int32_t InitializeOCX() {
    initialised_ = true;
    return 0;
  }
  int32_t CloseOCX() {
    return CloseSteps({[this] { return Step(1); }, [this] { return Step(2); }, [this] { return Step(3); }},
                      stopAtFirstFailure);
  }
  // Raises EvError(0, i) for i < count from a worker thread.
  int32_t FireFromWorker(int32_t count) {
    // Assigning to a std::thread that is still joinable ends the program, so an earlier worker is
    // waited for first.
    JoinWorker();
    worker_ = std::thread([this, count] {
      for (int32_t i = 0; i < count; ++i) FireEvent(kEvError, {int32_t{0}, i});
    });
    return 0;
  }
  // Raises EvError(9, id) each time window timer `id` runs.
  int32_t StartTimer(int32_t id, int32_t intervalMs) { return SetTimer(id, intervalMs) ? 0 : 1; }
  void JoinWorker() {
    if (worker_.joinable()) worker_.join();
  }

  static const desk::DispatchTable<FrameProbeCtrl>& Dispatch() {
    // The table is built once, on the first call, and shared by all instances.
    static const desk::DispatchTable<FrameProbeCtrl> table = [] {
      desk::DispatchTable<FrameProbeCtrl> t;
      t.Method(1, "InitializeOCX", &FrameProbeCtrl::InitializeOCX)
          .Method(2, "CloseOCX", &FrameProbeCtrl::CloseOCX)
          .Method(3, "SetServiceLogin", &FrameProbeCtrl::SetServiceLogin)
          .Method(4, "GetVersion", &FrameProbeCtrl::GetVersion)
          .Method(5, "GetErrorCode", &FrameProbeCtrl::GetErrorCode)
          .Method(6, "FireFromWorker", &FrameProbeCtrl::FireFromWorker)
          .Method(7, "StartTimer", &FrameProbeCtrl::StartTimer);
      return t;
    }();
    return table;
  }

  std::vector<int> stepsRun;
  std::vector<int> failingSteps;
  bool stopAtFirstFailure = false;
  const std::array<std::string, 4>& Login() const { return login_; }

 protected:
  void OnTimer(int id) override { FireEvent(kEvError, {int32_t{9}, int32_t{id}}); }
  void OnDestroy() override { CloseOCX(); }
  intptr_t OnMessage(const desk::WindowMessage& message) override {
    // A message that is not bound raises nothing.
    if (auto raised = registered_.Match(message)) FireEvent(raised->dispid, {raised->type, raised->code});
    return 0;
  }

 private:
  int32_t Step(int n) {
    // Recorded before the result is decided, so a failing step appears in the list too.
    stepsRun.push_back(n);
    return std::find(failingSteps.begin(), failingSteps.end(), n) != failingSteps.end() ? -5000 - n : 0;
  }
  std::thread worker_;
  RegisteredEvents registered_;
};

inline void RegisterFrameProbe() {
  desk::ControlRegistry::Register({"TUVOTEST.FrameProbeCtrl.1", "{6C1F0E52-0B7A-4D39-8E61-2F4B9A7C3D10}",
                                   [] { return std::make_unique<FrameProbeCtrl>(); }});
}

}  // namespace tuvo::controls::test
