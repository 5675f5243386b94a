#pragma once
// The common dialogs: the error list (dialog 802), newest first with the
// details of the selected error and the version, and the message dialog
// (807) with OK alone or OK and cancel.
#include "viewer/panels/panel_frame.h"
#include "viewer/records/alarm_records.h"
#include "viewer/skin/kcolor_btn.h"
#include "viewer/skin/kcolor_list.h"
#include "viewer/skin/kcolor_static.h"

namespace tuvo::viewer {

class CMaralDlg;
class CAppLogMaral;

class CVAErrorDlg : public PanelDialog {
 public:
  static constexpr int kDialogId = 802;
  static constexpr int kMaxRows = 1000;
  ~CVAErrorDlg() override { Destroy(); }

  int32_t SetPtrIni(CMaralDlg* mainDlg, CAppLogMaral* log);  // shell_ports.cpp
  // As SetPtrIni: fonts, the close caption and the list's columns.
  int32_t SetPorts(MainDlgPort* main, LogPort* log);
  int32_t AddError(const stErrorData& error);

  std::string DetailLine1() const { return m_StcLine1.ShownText(); }
  std::string DetailLine2() const { return m_StcLine2.ShownText(); }

  CKColorStatic m_StcLine1, m_StcLine2, m_StcVersion;
  CKColorBtn m_BtnCancel;
  CKColorList m_ListError;

 protected:
  void OnCreate() override;
  void OnInitDialog() override;
  void OnPaint(desk::Painter& painter) override;
  void OnCommand(int id) override;
  bool OnKeyDown(int virtualKey) override;
  void OnListClick(int id) override;

 private:
  void UpdateDetails();
};

class CVAMessageDlg : public PanelDialog {
 public:
  static constexpr int kDialogId = 807;
  ~CVAMessageDlg() override { Destroy(); }

  int32_t SetPtrIni(CMaralDlg* mainDlg, CAppLogMaral* log);  // shell_ports.cpp
  int32_t SetMessage(const std::string& text, int32_t twoButtons, int32_t picture);
  int32_t Result() const { return result_; }
  const std::string& Message() const { return message_; }
  // Shows or hides the modeless dialog (the layout is applied again).
  void ShowDialog(bool show);

  CKColorStatic m_StcText;
  CKColorBtn m_BtnOk, m_BtnCancel;

 protected:
  void OnCreate() override;
  void OnInitDialog() override;
  void OnDestroy() override;
  void OnPaint(desk::Painter& painter) override;
  void OnCommand(int id) override;
  bool OnKeyDown(int virtualKey) override;

 private:
  void Layout();
  void Close(int32_t result);

  std::string message_;
  int32_t twoButtons_ = 0;
  int32_t result_ = 1;
  int32_t captionsSet_ = 0;
  int32_t picture_ = 0;
};

}  // namespace tuvo::viewer
