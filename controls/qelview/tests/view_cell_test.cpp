/*
 * Exercises one view cell with its real child controls, the players on a virtual sound output;
 * nothing waits for an answer from the target addresses. The tests build their cell through the
 * fixture, which creates the window and then runs Init, and compare the cell's own flags with the
 * state of the children underneath. Pictures are handed straight to the view's session handler and
 * mouse events sent to its window, and what the cell relays lands in a recording owner. The
 * fixture takes the cell down before the parent window that holds it.
 */
#include "controls/qelview/view_cell.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "controls/g711/tuvo_g711_ctrl.h"
#include "controls/g711in/tuvo_g711_in_ctrl.h"
#include "controls/jpeg/tests/jpeg_test_support.h"
#include "controls/jpeg/tuvo_jpeg_ctrl.h"
#include "framework/testing/framework_fixture.h"
#include "platform/audio/mixed_output.h"

namespace tuvo::controls {
namespace {

struct OwnerEvent {
  std::string what;
  std::vector<int32_t> values;
  bool operator==(const OwnerEvent&) const = default;
};

// Keeps the callbacks in arrival order. A mouse entry lists the shifted x and y first, then the
// cell number at index 2 and the view's own px and py at 3 and 4; the index checks in the save
// test rely on this order.
class RecordingOwner : public ViewCellOwner {
 public:
  void CellState(int32_t cell, int32_t type, int32_t code) override { events.push_back({"state", {cell, type, code}}); }
  void CellMouse(bool down, int32_t x, int32_t y, int32_t cell, int32_t px, int32_t py, int32_t psx, int32_t psy,
                 int32_t button) override {
    events.push_back({down ? "down" : "up", {x, y, cell, px, py, psx, psy, button}});
  }
  std::vector<OwnerEvent> events;
};

// The children as the cell makes them by class id; the players play on a
// virtual output, so no sound device is needed.
void RegisterChildren() {
  RegisterTuvoJpegControl();
  RegisterTuvoG711InControl();
  desk::ControlRegistry::Register({kTuvoG711ProgId, kTuvoG711ClassId, [] {
                                     return std::make_unique<CTuvoG711Ctrl>(std::make_shared<VirtualAudioOutput>());
                                   }});
}

class ViewCellTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterChildren(); }
  void SetUp() override { ASSERT_TRUE(parent_.Create(nullptr, desk::Rect{0, 0, 700, 500}, 0, true)); }
  void TearDown() override {
    cell_.reset();
    parent_.Destroy();
  }
  // Replaces the cell of an earlier call, so a test may loop over modes. The window must exist
  // before Init, which refuses a cell without one. An audioMode above 0 makes the audio children;
  // Player may only be used on such a cell.
  CQelViewCell& MakeCell(int32_t number, int32_t audioMode) {
    cell_ = std::make_unique<CQelViewCell>();
    EXPECT_TRUE(cell_->Create(&parent_, desk::Rect{0, 0, 320, 240}, 100 + number, true));
    EXPECT_EQ(cell_->Init(&owner_, number, 1, audioMode), kQvOk);
    return *cell_;
  }
  CTuvoG711Ctrl& Player(int index) { return *cell_->Player(index).As<CTuvoG711Ctrl>(); }

  desk::Window parent_;
  RecordingOwner owner_;
  std::unique_ptr<CQelViewCell> cell_;
};

TEST_F(ViewCellTest, InitChecksItsArgumentsAndMakesTheChildrenWithTheirIds) {
  {
    CQelViewCell cell;
    ASSERT_TRUE(cell.Create(&parent_, desk::Rect{0, 0, 10, 10}, 99, false));
    // Valid numbers are 1 to 24, so 0 and 25 are the nearest misses on either side. The number is
    // checked before the owner.
    EXPECT_EQ(cell.Init(&owner_, 0, 1, 1), kQvBadArgument);
    EXPECT_EQ(cell.Init(&owner_, 25, 1, 1), kQvBadArgument);
    EXPECT_EQ(cell.Init(nullptr, 3, 1, 1), kQvNoCell);
  }
  CQelViewCell& cell = MakeCell(7, 1);
  // Ids are a base plus the cell number: for cell 7 the view gets 447 and the audio input 477,
  // while the players all share 507.
  EXPECT_EQ(cell.Child(447), cell.View().Get());
  EXPECT_EQ(cell.Child(477), cell.AudioIn().Get());
  for (int i = 0; i < CQelViewCell::kPlayers; ++i) EXPECT_EQ(cell.Player(i).Get()->Id(), 507);
  EXPECT_FALSE(cell.View().Get()->IsVisible());
  ASSERT_EQ(cell.Place(true, 10, 20, 200, 150), kQvOk);
  EXPECT_TRUE(cell.Shown());
  EXPECT_TRUE(cell.View().Get()->IsVisible());
  EXPECT_EQ(cell.View().Get()->WindowRect().right, 200) << "the view fills the cell";
  ASSERT_EQ(cell.Place(false, 10, 20, 200, 150), kQvOk);
  EXPECT_FALSE(cell.Shown());
  EXPECT_FALSE(cell.View().Get()->IsVisible());
}

TEST_F(ViewCellTest, WithoutAudioModeThereIsNothingToAim) {
  for (int32_t mode : {-1, 0}) {
    CQelViewCell& cell = MakeCell(2, mode);
    cell.SetAudioEnabled(true);
    EXPECT_EQ(cell.AudioIn().Get(), nullptr) << mode;
    EXPECT_EQ(cell.SetAudioTarget(kAudioLive, "127.0.0.1", 9, "[0]/audio"), kQvOk) << mode;
    EXPECT_FALSE(cell.PlayerTargetSet(0)) << mode;
    EXPECT_EQ(cell.SetOutputVolume(3), kQvOk) << mode;
  }
}

TEST_F(ViewCellTest, AudioKindsChooseThePlayersAndStartWithThePicture) {
  CQelViewCell& cell = MakeCell(4, 1);
  // Disabled audio remembers no target.
  EXPECT_EQ(cell.SetAudioTarget(kAudioLive, "127.0.0.1", 9, "[0]/audio"), kQvOk);
  EXPECT_FALSE(cell.PlayerTargetSet(0));
  cell.SetAudioEnabled(true);
  struct Kind {
    int32_t kind;
    int player;  // -1: none
  };
  // Kinds 2 and 6 share player 0, while 8 and 0 reach no player at all.
  for (const Kind& k : {Kind{2, 0}, Kind{6, 0}, Kind{7, 1}, Kind{11, 2}, Kind{8, -1}, Kind{0, -1}}) {
    // An empty node in the path form drops a target. The loop's kinds come to 2, 7 and 12, so the
    // third player, reached by kind 11, is cleared by its own call below.
    for (int i = 0; i < CQelViewCell::kPlayers; ++i) ASSERT_EQ(cell.SetAudioTarget(2 + 5 * i, ""), kQvOk);
    ASSERT_EQ(cell.SetAudioTarget(7, ""), kQvOk);
    ASSERT_EQ(cell.SetAudioTarget(11, ""), kQvOk);
    ASSERT_EQ(cell.SetAudioTarget(k.kind, "127.0.0.1", 9, "[0]/audio"), kQvOk) << k.kind;
    for (int i = 0; i < CQelViewCell::kPlayers; ++i) EXPECT_EQ(cell.PlayerTargetSet(i), i == k.player) << k.kind;
  }
  ASSERT_EQ(cell.SetAudioTarget(7, "127.0.0.1", 9, "[0]/audio"), kQvOk);
  ASSERT_EQ(cell.SetAudioTarget(11, "unit[0]/audio"), kQvOk);
  ASSERT_EQ(cell.SetVideoTarget("127.0.0.1", 9, "[0]/jpeg"), kQvOk);
  ASSERT_EQ(cell.StartPictureStream(5, 77), kQvOk);
  EXPECT_EQ(cell.FrameRate(), 5);
  // The last round of the loop cleared the players' targets, so player 0 has none and stays idle
  // while 1 and 2 start.
  EXPECT_FALSE(cell.PlayerStarted(0));
  EXPECT_TRUE(cell.PlayerStarted(1));
  EXPECT_TRUE(cell.PlayerStarted(2));
  EXPECT_EQ(Player(1).StartStream(77), 2) << "already streaming";
  ASSERT_EQ(cell.StopPictureStream(), kQvOk);
  EXPECT_EQ(cell.FrameRate(), 1);
  EXPECT_FALSE(cell.PlayerStarted(1));
  EXPECT_EQ(Player(1).StopStream(), 2) << "stopped by the cell";
  // A failing child call ends the operation with the child's code.
  EXPECT_EQ(cell.StartPictureStream(5, 1), kQvOk);
  EXPECT_EQ(cell.SetVideoTarget("127.0.0.1", 9, "[0]/jpeg"), kQvViewFailed) << "not while streaming";
  ASSERT_EQ(cell.StopPictureStream(), kQvOk);
}

TEST_F(ViewCellTest, MuteKeepsThePlayersSilentUntilLifted) {
  CQelViewCell& cell = MakeCell(1, 1);
  ASSERT_EQ(cell.SetOutputMute(true), kQvOk);
  // While muted the volume is only remembered; the players get 7 when the mute is lifted.
  ASSERT_EQ(cell.SetOutputVolume(7), kQvOk);
  for (int i = 0; i < CQelViewCell::kPlayers; ++i) EXPECT_EQ(Player(i).Player().Attenuation(), -10000) << i;
  ASSERT_EQ(cell.SetOutputMute(false), kQvOk);
  for (int i = 0; i < CQelViewCell::kPlayers; ++i) {
    EXPECT_EQ(Player(i).Player().Attenuation(), G711VolumeAttenuation(7)) << i;
  }
  EXPECT_EQ(cell.OutputVolume(), 7);
  EXPECT_EQ(cell.InputVolume(), 10);
}

// A picture whose bitmap is larger than the least buffer still saves.
TEST_F(ViewCellTest, SaveBitmapWritesTheWholePictureAndRelaysViewEvents) {
  CQelViewCell& cell = MakeCell(3, 0);
  cell.Place(true, 0, 0, 320, 240);
  ASSERT_EQ(cell.SetVideoTarget("127.0.0.1", 9, "[0]/jpeg"), kQvOk);
  ASSERT_EQ(cell.StartPictureStream(5, -1), kQvOk);
  auto& view = *cell.View().As<CTuvoJpegCtrl>();
  TuvoMessage message = test::PictureMessage(test::Jpeg(test::TestPicture(1280, 720)));
  // The message goes straight into the session handler, so the picture needs no service.
  view.Sessions().Message(message, 0);
  ASSERT_TRUE(desk::test::PumpUntil([&] { return view.GetStreamWidth() == 1280; }));
  const auto folder = std::filesystem::path(::testing::TempDir()) / "qelview-bmp" / "deeper";
  std::filesystem::remove_all(folder.parent_path());
  const auto file = folder / "cell.bmp";
  ASSERT_EQ(cell.SaveBitmap(file.string(), false), kQvOk);
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // 40 bytes of header plus 720 rows of 3840 bytes, which need no padding as 3840 divides by 4:
  // 2764840 bytes, above the 2000000 the cell asks for at least.
  const size_t dib = 40 + size_t(1280 * 3) * 720;
  ASSERT_EQ(bytes.size(), dib + 14);
  EXPECT_EQ(bytes.substr(0, 2), "BM");
  uint32_t fileSize = 0, offset = 0;
  std::memcpy(&fileSize, bytes.data() + 2, 4);
  std::memcpy(&offset, bytes.data() + 10, 4);
  EXPECT_EQ(fileSize, dib + 14);
  EXPECT_EQ(offset, 54u);
  // A file that cannot be made.
  EXPECT_EQ(cell.SaveBitmap((file / "under-a-file.bmp").string(), false), kQvFileError);

  test::SendMouse(*cell.View().Get(), QEvent::MouseButtonPress, 30, 40);
  test::SendMouse(*cell.View().Get(), QEvent::MouseButtonRelease, 30, 40);
  ASSERT_TRUE(desk::test::PumpUntil([&] { return owner_.events.size() >= 2; }));
  ASSERT_EQ(owner_.events[0].what, "down");
  EXPECT_EQ(owner_.events[0].values[2], 3) << "the cell number";
  // Index 0 is the point moved by the client origin and index 3 the view's own; they agree because
  // the client area starts at 0.
  EXPECT_EQ(owner_.events[0].values[0], owner_.events[0].values[3]);
  EXPECT_EQ(owner_.events[1].what, "up");
  ASSERT_EQ(cell.StopPictureStream(), kQvOk);
}

}  // namespace
}  // namespace tuvo::controls
