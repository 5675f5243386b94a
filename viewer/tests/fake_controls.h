#pragma once
// Stand-ins for the information, event and camera-control controls, made by
// the class ids the viewer holds: they answer from a table the test fills and
// record every call, so the shell's start-up and its records can be watched
// without services. The view control is the real one.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop/control.h"
#include "viewer/shell/maral_dlg.h"

namespace tuvo::viewer::test {

struct Call {
  std::string control;  // "info", "event", "camctrl"
  int32_t dispid = 0;
  std::vector<desk::DispValue> args;
  int32_t Long(size_t i) const { return std::get<int32_t>(args.at(i)); }
  std::string Text(size_t i) const { return std::get<std::string>(args.at(i)); }
};

class ScriptedControl;

// What the fakes answer; one instance per test.
struct FakeServices {
  std::string settings = "ENG,Test Site,4,/tmp,/tmp,30,300,10,100,10,0,0,,0,,";
  std::string fps = "30,30,7,3,2,2,1,20,15,";
  std::vector<std::string> cameras;  // camera texts, index 0 = camera 1
  std::vector<std::string> users = {"operator,,1,1,1,1,1,"};
  std::map<std::string, std::string> authority = {{"operator", "1,0,1,1,1,1,1,"}};
  std::map<std::string, std::string> texts;
  std::map<std::string, std::string> camTypes;  // camera type -> function list
  std::map<std::string, int32_t> registry;
  // RecGetRemaindTime: "000000" for these recording paths (the recorder
  // refused them), `remaining` for the others.
  std::vector<std::string> notRecorded;
  std::string remaining = "000300";
  // The view control's stand-in (UseFakeServicesAndView): the play time it
  // reports and the date-time of the picture in cell 1.
  std::string playTime;
  // The rows of the last alarm search (SchGetSearchAlarmData, 1-based).
  std::vector<std::string> searchRows;
  std::string pictureTime;
  // The controls ("info", "event", "camctrl") whose InitializeOCX fails.
  std::vector<std::string> initFailures;
  int32_t checkUserResult = 0;
  int32_t appLoadFailures = 0;     // StartDataGettingApp fails this many times first
  int32_t eventStartFailures = 0;  // EvtStartEvent fails this many times first
  std::vector<Call> calls;
  ScriptedControl* event = nullptr;  // the event control, to raise its events

  std::vector<Call> CallsOf(const std::string& control, int32_t dispid) const;
  // The texts (path argument) of the log records the event control got.
  std::vector<std::string> LogTexts() const;
};

class ScriptedControl : public desk::Control {
 public:
  ScriptedControl(std::string name, FakeServices* services) : name_(std::move(name)), services_(services) {}
  desk::DispStatus Invoke(int32_t dispid, std::vector<desk::DispArg>& args, desk::DispValue* result) override;
  int32_t IdOfName(std::string_view) const override { return -1; }
  void Raise(int32_t dispid, std::vector<desk::DispValue> values) { FireEvent(dispid, std::move(values)); }
  ~ScriptedControl() override;

 private:
  desk::DispValue Answer(int32_t dispid, const std::vector<desk::DispValue>& args);
  std::string name_;
  FakeServices* services_;
};

// Registers the fakes (once per process) and the real view control; they
// answer from `services` until the next call.
void UseFakeServices(FakeServices* services);
// The same with a stand-in for the view control too ("view" in the calls):
// for a process whose playback needs a play time that only a play service
// would report. The first of the two calls in a process decides.
void UseFakeServicesAndView(FakeServices* services);

// A main dialog started against the fakes, the operator logged in with
// password "pw"; Started() tells whether the start-up went through.
std::unique_ptr<CMaralDlg> StartLoggedIn();

// A camera text of the information control for camera `n`.
std::string CameraText(int n, const std::string& name);

}  // namespace tuvo::viewer::test
