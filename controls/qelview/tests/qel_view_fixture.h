/*
 * Puts the control in a real parent window and talks to it the way a container does, by ProgID and
 * method name. The control classes are registered once for the suite, before SetUp creates the
 * window and then the hosted control. Events the control fires end up in events_ as lists of
 * integers, each led by its event id.
 */
#pragma once
// A window hosting the multi-view control by its ProgID, recording the
// control's events: the fixture of the control's tests.
#include <gtest/gtest.h>

#include "controls/g711/tuvo_g711_ctrl.h"
#include "controls/g711in/tuvo_g711_in_ctrl.h"
#include "controls/jpeg/tests/jpeg_test_support.h"
#include "controls/jpeg/tuvo_jpeg_ctrl.h"
#include "controls/qelview/qel_view_ctrl.h"
#include "platform/audio/mixed_output.h"

namespace tuvo::controls {

inline constexpr int kControlId = 9;

class QelViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterTuvoJpegControl();
    RegisterTuvoG711InControl();
    // Registered with its own factory, so that each player gets a VirtualAudioOutput of its own.
    desk::ControlRegistry::Register({kTuvoG711ProgId, kTuvoG711ClassId, [] {
                                       return std::make_unique<CTuvoG711Ctrl>(std::make_shared<VirtualAudioOutput>());
                                     }});
    RegisterQelViewControl();
  }
  void SetUp() override {
    ASSERT_TRUE(parent_.Create(nullptr, desk::Rect{0, 0, 660, 500}, 0, true));
    ASSERT_TRUE(host_.Create(kQelViewProgId, &parent_, desk::Rect{0, 0, 640, 480}, kControlId, true));
    for (int32_t id : {kEvMouseDownTuvoView, kEvMouseUpTuvoView, kEvQelViewError, kEvQelViewState}) {
      // The id is captured by value, because the handler outlives this pass of the loop.
      parent_.Sinks().On(kControlId, id, [this, id](const std::vector<desk::DispValue>& values) {
        std::vector<int32_t> v{id};
        for (const auto& value : values) v.push_back(std::get<int32_t>(value));
        events_.push_back(v);
      });
    }
  }
  void TearDown() override {
    // The control goes first, while its parent window still exists.
    host_.Destroy();
    parent_.Destroy();
  }
  CQelViewCtrl& View() { return *host_.As<CQelViewCtrl>(); }
  // Only for methods with an int32_t result; a text result needs InvokeByName itself.
  int32_t Call(std::string_view method, std::vector<desk::DispArg> args) {
    desk::DispValue result;
    EXPECT_EQ(host_.InvokeByName(method, args, &result), desk::DispStatus::kOk) << method;
    return std::get<int32_t>(result);
  }
  // Lays the shown cells out in a grid of `side` x `side` over the control.
  void Grid(int side, int forward = 1) {
    // With side 2 a field is 320 x 240, and the fourth cell lies at 322, 242 with 316 x 236,
    // leaving gaps of 4.
    const int w = 640 / side, h = 480 / side;
    for (int i = 0; i < side * side; ++i) {
      ASSERT_EQ(Call("ComMoveTuvoView", desk::Args(i + 1, forward, 1, (i % side) * w + 2, (i / side) * h + 2, w - 4,
                                                   h - 4)),
                0);
    }
  }
  // Shows a picture in the view of `cell` as its stream session would.
  void Feed(CQelViewCell& cell, QColor tint) {
    auto& view = *cell.View().As<CTuvoJpegCtrl>();
    TuvoMessage message = test::PictureMessage(test::Jpeg(test::TestPicture(320, 240, tint)));
    view.Sessions().Message(message, 0);
    // Waits until the view reports the picture's width, so the caller can take a screenshot right
    // away.
    ASSERT_TRUE(desk::test::PumpUntil([&] { return view.GetStreamWidth() == 320; }));
  }

  desk::Window parent_;
  desk::HostedControl host_;
  std::vector<std::vector<int32_t>> events_;
};

}  // namespace tuvo::controls
