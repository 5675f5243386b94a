#pragma once
// A test fixture: the viewer started over stand-in controls, with the
// build's skin pictures, the operator logged in.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "viewer/shell/maral_dlg.h"
#include "viewer/shell/message_box.h"
#include "viewer/skin/skin_folder.h"
#include "viewer/tests/fake_controls.h"

namespace tuvo::viewer::test {

template <class Base = testing::Test>
class StartedViewerOf : public Base {
 protected:
  // Cameras "Cam 1" ... "Cam <cameras>"; message boxes are collected.
  void StartWith(int cameras) {
    UseSkinPictures(TUVO_SKIN_FOLDER);
    for (int n = 1; n <= cameras; ++n) services_.cameras.push_back(CameraText(n, "Cam " + std::to_string(n)));
    UseFakeServices(&services_);
    SetMessageBoxHook([this](const std::string& text) { messages_.push_back(text); });
    dlg_ = StartLoggedIn();
    ASSERT_TRUE(dlg_->Started()) << dlg_->FailureMessage();
  }
  void TearDown() override {
    dlg_.reset();
    SetMessageBoxHook({});
  }

  FakeServices services_;
  std::vector<std::string> messages_;
  std::unique_ptr<CMaralDlg> dlg_;
};
using StartedViewer = StartedViewerOf<>;

}  // namespace tuvo::viewer::test
