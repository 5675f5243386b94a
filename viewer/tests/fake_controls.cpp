/*
 * Builds the scripted controls and registers them under the class ids of the viewer's own
 * controls. A call enters ScriptedControl::Invoke, is recorded in the shared FakeServices table
 * and gets its reply from Answer, which chooses by control name and dispid. The factories reach
 * the table through a process-wide pointer, so UseFakeServices or UseFakeServicesAndView has to
 * run before a dialog creates its controls. StartLoggedIn then opens a dialog whose login goes
 * through the same fakes.
 */
#include "viewer/tests/fake_controls.h"

#include <algorithm>

#include "controls/g711/tuvo_g711_ctrl.h"
#include "controls/g711in/tuvo_g711_in_ctrl.h"
#include "controls/jpeg/tuvo_jpeg_ctrl.h"
#include "controls/qelview/qel_view_ctrl.h"
#include "viewer/controls/qel_camera_ctrl_ocx.h"
#include "viewer/controls/qel_event_ocx.h"
#include "viewer/controls/qel_info_ocx.h"
#include "viewer/controls/qel_view_ocx.h"

namespace tuvo::viewer::test {

namespace {
FakeServices* g_services = nullptr;

// Both at() and std::get throw, so a call with a missing or differently typed argument ends in an
// exception instead of a made-up answer.
int32_t L(const std::vector<desk::DispValue>& a, size_t i) { return std::get<int32_t>(a.at(i)); }
std::string T(const std::vector<desk::DispValue>& a, size_t i) { return std::get<std::string>(a.at(i)); }
}  // namespace

std::vector<Call> FakeServices::CallsOf(const std::string& control, int32_t dispid) const {
  std::vector<Call> out;
  for (const auto& c : calls)
    if (c.control == control && c.dispid == dispid) out.push_back(c);
  return out;
}

std::vector<std::string> FakeServices::LogTexts() const {
  std::vector<std::string> out;
  for (const auto& c : CallsOf("event", 18)) out.push_back(c.Text(2));
  return out;
}

// The table must outlive its controls, since it is read here. The pointer is cleared only if it
// still names this control; a newer event control may have taken its place.
ScriptedControl::~ScriptedControl() {
  if (services_ && services_->event == this) services_->event = nullptr;
}

desk::DispStatus ScriptedControl::Invoke(int32_t dispid, std::vector<desk::DispArg>& args, desk::DispValue* result) {
  std::vector<desk::DispValue> values;
  for (const auto& a : args) values.push_back(a.value);
  // Recorded before the answer is worked out, so calls that are answered with an error code count
  // too.
  services_->calls.push_back(Call{name_, dispid, values});
  desk::DispValue answer = Answer(dispid, values);
  if (result) *result = std::move(answer);
  return desk::DispStatus::kOk;
}

desk::DispValue ScriptedControl::Answer(int32_t id, const std::vector<desk::DispValue>& a) {
  FakeServices& s = *services_;
  // The event control initializes under dispid 14, the others under 1. The failure repeats for as
  // long as the name stays in initFailures.
  const int32_t initializeId = name_ == "event" ? 14 : 1;
  if (id == initializeId && std::find(s.initFailures.begin(), s.initFailures.end(), name_) != s.initFailures.end())
    return int32_t{-5002};
  if (name_ == "info") {
    switch (id) {
      case 6: return s.settings;
      case 7: return s.fps;
      case 8: {
        const int32_t index = L(a, 0);
        // Indexes are 1-based: with two cameras, 2 gives cameras[1], while 0 and 3 give an empty
        // text.
        if (index < 1 || index > static_cast<int32_t>(s.cameras.size())) return std::string();
        return s.cameras[static_cast<size_t>(index - 1)];
      }
      case 9: return static_cast<int32_t>(s.cameras.size());
      case 10: return static_cast<int32_t>(s.users.size());
      case 11: {
        const int32_t index = L(a, 0);
        if (index < 1 || index > static_cast<int32_t>(s.users.size())) return std::string();
        return s.users[static_cast<size_t>(index - 1)];
      }
      case 17:
        // Counts down one per call: with appLoadFailures = 2 the first two calls return -7101 and
        // the third returns 0.
        if (s.appLoadFailures > 0) {
          --s.appLoadFailures;
          return int32_t{-7101};
        }
        return int32_t{0};
      case 21: {
        const auto it = s.texts.find(T(a, 0));
        return it == s.texts.end() ? std::string() : it->second;
      }
      case 38: return s.checkUserResult;
      case 39: {
        const auto it = s.authority.find(T(a, 0));
        return it == s.authority.end() ? std::string() : it->second;
      }
      case 43: {
        const auto it = s.registry.find(T(a, 0));
        // A name not in the table yields the default that the caller passed as second argument.
        return it == s.registry.end() ? L(a, 1) : it->second;
      }
      case 16: {
        const auto it = s.camTypes.find(T(a, 0));
        return it == s.camTypes.end() ? std::string() : it->second;
      }
      case 14: case 40: case 44: return std::string();
      default: return int32_t{0};
    }
  }
  if (name_ == "event") {
    if (id == 5 && s.eventStartFailures > 0) {
      --s.eventStartFailures;
      return int32_t{-6101};
    }
    if (id == 9) {
      const int32_t index = L(a, 0);
      if (index < 1 || index > static_cast<int32_t>(s.searchRows.size())) return std::string("ERR_STR");
      return s.searchRows[static_cast<size_t>(index - 1)];
    }
    return int32_t{0};
  }
  if (name_ == "view") {
    if (id == 39) return s.playTime;
    if (id == 56) return s.pictureTime;
    return int32_t{0};
  }
  // The names handled above have all returned, so this is the camera control.
  if (id == 8) {
    const std::string path = T(a, 0);
    const bool refused = std::find(s.notRecorded.begin(), s.notRecorded.end(), path) != s.notRecorded.end();
    return refused ? std::string("000000") : s.remaining;
  }
  return int32_t{0};
}

namespace {

void Register(bool fakeView) {
  // The returned factory reads g_services when it runs, not at registration. That is why one
  // registration per process can serve each test's own table.
  auto make = [](const char* name) {
    return [name]() -> std::unique_ptr<desk::Control> {
      auto control = std::make_unique<ScriptedControl>(name, g_services);
      if (std::string(name) == "event") g_services->event = control.get();
      return control;
    };
  };
  if (fakeView) {
    desk::ControlRegistry::Register({"TEST.FakeView.1", COQelViewOCX::kClassId, make("view")});
  } else {
    controls::RegisterTuvoJpegControl();
    controls::RegisterTuvoG711Control();
    controls::RegisterTuvoG711InControl();
    controls::RegisterQelViewControl();
  }
  desk::ControlRegistry::Register({"TEST.FakeInfo.1", COQelInfoOCX::kClassId, make("info")});
  desk::ControlRegistry::Register({"TEST.FakeEvent.1", COQelEventOCX::kClassId, make("event")});
  desk::ControlRegistry::Register({"TEST.FakeCamCtrl.1", COQelCameraCtrlOCX::kClassId, make("camctrl")});
}

}  // namespace

void UseFakeServices(FakeServices* services) {
  g_services = services;
  // The static's initializer runs on the first call only, while the pointer above changes with
  // each call.
  static const bool registered = (Register(false), true);
  (void)registered;
}

void UseFakeServicesAndView(FakeServices* services) {
  g_services = services;
  // The first registration of the process stands (see the header).
  static const bool registered = (Register(true), true);
  (void)registered;
}

std::string CameraText(int n, const std::string& name) {
  const std::string node = "[0]/unit[" + std::to_string(n) + "]/ch[0]";
  // For n = 2 the text starts "2,<name>,[0]/unit[2]/ch[0],30," and the same unit number returns in
  // the ctl node.
  return std::to_string(n) + "," + name + "," + node + ",30,,,,[0]/unit[" + std::to_string(n) + "]/ctl,KD-110,0,0,,,5,";
}

std::unique_ptr<CMaralDlg> StartLoggedIn() {
  auto dlg = std::make_unique<CMaralDlg>();
  MaralEnvironment env;
  // No pause between attempts, so a test that sets eventStartFailures does not wait in real time.
  env.sleepMsBetweenEventAttempts = 0;
  dlg->SetEnvironment(env);
  // The callback gets a plain pointer because the dialog stays owned by the unique_ptr; returning
  // that moves the ownership, not the dialog, so the pointer stays valid.
  CMaralDlg* raw = dlg.get();
  dlg->SetLogin([raw] { return raw->InfoMng().ConfPassword("operator", "pw", false) == 0 ? 1 : 2; });
  dlg->CreateModeless(nullptr, desk::Rect{0, 0, 1024, 768});
  return dlg;
}

}  // namespace tuvo::viewer::test
