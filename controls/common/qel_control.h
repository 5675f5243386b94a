#pragma once
// What the Qel controls (camera control, information, event, multi-view)
// share: the framework use, the version text, the initialised flag, the
// last-error code, the service login and their dispatch methods.
//
// A control class T derives from QelControl<T>, binds the shared methods in
// its dispatch table, and in its destructor calls Destroy() (its window's
// destroy handler closes it) and then its CloseOCX.
#include <array>
#include <functional>
#include <initializer_list>
#include <string>

#include "controls/common/control_framework.h"
#include "controls/common/placeholder.h"
#include "controls/common/version_info.h"
#include "platform/desktop/control.h"
#include "platform/desktop/painter.h"

namespace tuvo::controls {

// Event dispatch id 1 of every event interface that has it.
constexpr int32_t kEvError = 1;

template <class T>
class QelControl : public desk::DispatchedControl<T> {
 public:
  // `frameworkName` is given to the framework start; `placeholderPrefix`
  // starts the placeholder text ("QelEvent Ver").
  QelControl(const char* frameworkName, const VersionResource* resource, std::string placeholderPrefix)
      : framework_(frameworkName), version_(BuildVersionText(resource)), placeholderPrefix_(std::move(placeholderPrefix)) {}

  // Stores the four texts in the order of the dispatch arguments; 0.
  int32_t SetServiceLogin(const std::string& sysLoginName, const std::string& sysPassword,
                          const std::string& defLoginName, const std::string& defPassword) {
    login_ = {sysLoginName, sysPassword, defLoginName, defPassword};
    return 0;
  }
  std::string GetVersion() { return version_; }
  int32_t GetErrorCode() { return lastError_; }
  bool IsInitialised() const { return initialised_; }

 protected:
  // CloseOCX of the control: when initialised, runs `steps` in order and
  // clears the flag; 0 whatever they report. With `stopAtFirstFailure` the
  // first non-zero step result is returned at once and the control stays
  // initialised, so a later close tries again.
  int32_t CloseSteps(std::initializer_list<std::function<int32_t()>> steps, bool stopAtFirstFailure = false) {
    if (!initialised_) return 0;
    for (const auto& step : steps) {
      const int32_t status = step();
      if (status != 0 && stopAtFirstFailure) return status;
    }
    initialised_ = false;
    return 0;
  }

  void OnPaint(desk::Painter& painter) override {
    DrawVersionPlaceholder(painter, this->ClientRect(), placeholderPrefix_, version_);
  }

  FrameworkUse framework_;  // first: the framework outlives the other members
  std::string version_;
  std::string placeholderPrefix_;
  bool initialised_ = false;
  int32_t lastError_ = 0;
  std::array<std::string, 4> login_;
};

}  // namespace tuvo::controls
