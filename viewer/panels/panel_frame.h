#pragma once
// The common frame of the viewer's panels and dialogs: the links to the
// main dialog and the log, the localized captions, the operation records,
// and the skin widgets' notifications turned into handler calls.
#include <memory>
#include <string>
#include <type_traits>

#include "platform/desktop/dialog.h"
#include "platform/desktop/window.h"
#include "viewer/panels/panel_ports.h"
#include "viewer/skin/skin_messages.h"

namespace tuvo::viewer {

// The key prefix of the panels' captions and of the operation messages.
inline const std::string kComponentKey = "/string/viewer/app/component/";
inline const std::string kOperateKey = "/string/viewer/app/operate/";
inline const std::string kNoText = "_____";
inline const std::string kNoValue = "-----";

template <class Base>
class PanelFrame : public Base {
 public:
  // The links of the tests and of the shell's adapters: none owned. -1 and
  // nothing stored without a main dialog.
  int32_t SetPorts(MainDlgPort* main, LogPort* log) {
    if (main == nullptr) return -1;
    main_ = main;
    if (log != nullptr) log_ = log;
    return 0;
  }
  // The adapters the shell's SetPtrIni made, kept alive with the panel.
  void Keep(std::unique_ptr<MainDlgPort> main, std::unique_ptr<LogPort> log) {
    ownedMain_ = std::move(main);
    ownedLog_ = std::move(log);
  }
  MainDlgPort* Main() const { return main_; }
  // The colour behind the skin (the main window's background shows here).
  void SetBackColor(desk::Color color) { back_ = color; }

 protected:
  // The caption of `member` ("Class/m_Member") from the localized texts.
  std::string Component(const std::string& member) const {
    return main_ != nullptr ? main_->GetSysString(kComponentKey + member, kNoText) : kNoText;
  }
  // An operation record of the log: level 5, code 0.
  void Operation(const std::string& text) const {
    if (log_ != nullptr) log_->Write(5, 0, text, {}, {});
  }

  virtual intptr_t OnBtnDown(desk::WindowHandle) { return 0; }
  virtual intptr_t OnBtnUp(desk::WindowHandle) { return 0; }
  virtual intptr_t OnSliderDown(desk::WindowHandle) { return 0; }
  virtual intptr_t OnSliderUp(desk::WindowHandle) { return 0; }
  virtual intptr_t OnSliderMove(desk::WindowHandle) { return 0; }
  virtual void OnCommand(int /*id*/) {}
  virtual bool OnKeyDown(int /*virtualKey*/) { return false; }
  virtual void OnListClick(int /*id*/) {}
  virtual void OnEditFocus(int /*id*/) {}

  intptr_t OnMessage(const desk::WindowMessage& m) override {
    const auto handle = static_cast<desk::WindowHandle>(m.wParam);
    switch (m.id) {
      case kWmKColorBtnLBtnDown: return OnBtnDown(handle);
      case kWmKColorBtnLBtnUp: return OnBtnUp(handle);
      case kWmKColorSliderLBtnDown: return OnSliderDown(handle);
      case kWmKColorSliderLBtnUp: return OnSliderUp(handle);
      case kWmKColorSliderMouseMove: return OnSliderMove(handle);
      case kWmCommand: OnCommand(static_cast<int>(m.wParam)); return 0;
      case kWmKeyDown: return OnKeyDown(static_cast<int>(m.wParam)) ? 1 : 0;
      case kWmListClick: OnListClick(static_cast<int>(m.wParam)); return 0;
      case kWmEditFocus: OnEditFocus(static_cast<int>(m.wParam)); return 0;
      default: return 0;
    }
  }
  void OnKey(int virtualKey, bool down) override {
    if (down) OnKeyDown(virtualKey);
  }
  desk::Color BackgroundColor() const override { return back_; }

  MainDlgPort* main_ = nullptr;
  LogPort* log_ = nullptr;
  // A child panel has the hollow brush (the main window's background
  // picture shows through); a dialog of its own fills with the skin's dark.
  desk::Color back_ = std::is_same_v<Base, desk::Dialog> ? desk::Rgb(30, 35, 41) : desk::kHollow;

 private:
  std::unique_ptr<MainDlgPort> ownedMain_;
  std::unique_ptr<LogPort> ownedLog_;
};

// A borderless child panel of the main window (made with Create).
using PanelWindow = PanelFrame<desk::Window>;
// A dialog of its own (modal or modeless).
using PanelDialog = PanelFrame<desk::Dialog>;

}  // namespace tuvo::viewer
