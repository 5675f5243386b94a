/*
 * Tests the information manager, the viewer's log and its error records on a dialog started
 * against the scripted controls. Each test starts the viewer with StartWith, fills or changes the
 * services_ table, calls a manager directly and then checks the returned values or the calls the
 * fakes recorded. Log records are watched as calls of dispid 18 on the event control, with level,
 * code, path, place and information as arguments 0 to 4. Start-up can leave records of its own, so
 * the tests compare counts, search the list or look at the last record.
 */
#include <gtest/gtest.h>

#include "viewer/managers/event_mng_wnd.h"
#include "viewer/managers/view_mng_dlg.h"
#include "viewer/shell/app_log_maral.h"
#include "viewer/shell/maral_dlg.h"
#include "viewer/shell/message_box.h"
#include "viewer/tests/failing_allocation.h"
#include "viewer/tests/fake_controls.h"
#include "viewer/tests/started_viewer.h"

namespace tuvo::viewer {
namespace {

using test::FakeServices;

using test::StartedViewer;

using InfoMngTest = StartedViewer;

TEST_F(InfoMngTest, PageCountsPerLayout) {
  StartWith(17);
  CMInfoMngWnd& info = dlg_->InfoMng();
  // Pairs of layout and expected page count. The count rounds up: layout 1 needs 17 pages for 17
  // cameras, and the 5 pages of layout 2 fit four cameras a page (17 / 4 = 4.25).
  const std::pair<int32_t, int32_t> cases[] = {{2, 5}, {3, 2}, {4, 2}, {5, 4}, {6, 2}, {1, 17}};
  for (const auto& [layout, pages] : cases) {
    info.SetViewMode(0, layout);
    int32_t page = 0, count = 0, first = 0;
    info.GetPage(page, count, first);
    EXPECT_EQ(count, pages) << "layout " << layout;
    EXPECT_EQ(first, 1);
  }
  // The loop ended on layout 1 with 17 pages, so 0 and 18 lie just outside the valid range, and
  // the page stays at 1.
  info.SetPage(0);
  int32_t page = 0, count = 0, first = 0;
  info.GetPage(page, count, first);
  EXPECT_EQ(page, 1);
  info.SetPage(18);
  info.GetPage(page, count, first);
  EXPECT_EQ(page, 1);
}

TEST_F(InfoMngTest, ViewStateRules) {
  StartWith(4);
  CMInfoMngWnd& info = dlg_->InfoMng();
  info.SetViewMode(0, 3);
  // In mode 1 the requested layout 4 is not taken: the layout reads 1, and the live layout 3 is
  // kept for the return to live.
  info.SetViewMode(1, 4);
  int32_t mode = 0, layout = 0;
  info.GetViewMode(mode, layout);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(layout, 1);
  EXPECT_EQ(info.GetLiveLayout(), 3);
  info.SetViewMode(2, 4);
  EXPECT_EQ(info.GetLiveLayout(), 3);

  info.SetInfoMode(2);
  std::vector<int32_t> modes;
  // A mode of 0 means "the next one", wrapping after 3: from 2 the steps give 3, 1, 2.
  for (int i = 0; i < 3; ++i) {
    info.SetInfoMode(0);
    modes.push_back(info.GetInfoMode());
  }
  EXPECT_EQ(modes, (std::vector<int32_t>{3, 1, 2}));

  // With four cameras, channel 5 is out of range and the selection reads 0, while 4 is accepted.
  info.SetSelMtCh(5);
  EXPECT_EQ(info.GetSelMtCh(), 0);
  info.SetSelMtCh(4);
  EXPECT_EQ(info.GetSelMtCh(), 4);
  info.SetAutoSeq(3);
  EXPECT_EQ(info.GetAutoSeq(), 0);

  EXPECT_EQ(info.GetMtChFromNode("[0]/unit[3]/ch[0]"), 3);
  EXPECT_EQ(info.GetMtChFromNode("[0]/unit[9]/ch[0]"), 0);
  stCamData cam;
  cam.name = "kept";
  // The return value is 0 for an unknown channel as well as for a known one, so only the untouched
  // name shows that nothing was found.
  EXPECT_EQ(info.GetNodeFromMtCh(9, cam), 0);
  EXPECT_EQ(cam.name, "kept");  // no such channel: unchanged
  EXPECT_EQ(info.GetNodeFromMtCh(2, cam), 0);
  EXPECT_EQ(cam.name, "Cam 2");
  EXPECT_EQ(cam.nodes.nodes[kCamPlayVideo], "tuvo.play[0]/[0]/unit[2]/ch[0]");
}

TEST_F(InfoMngTest, LoginChecksThePasswordUnlessTheAccountIsTrusted) {
  StartWith(1);
  CMInfoMngWnd& info = dlg_->InfoMng();
  // The second field carries the Windows authority: it is 1 here and 0 in the operator's text,
  // which is what IsWinAuthUser tells apart below.
  services_.authority["win"] = "1,1,0,0,0,0,";
  services_.authority["short"] = "1,1,1,";
  // The login at start-up may already have made a password check, so the test counts from here.
  const size_t checksBefore = services_.CallsOf("info", 38).size();

  EXPECT_EQ(info.ConfPassword("win", "", true), 0);  // Windows account recognised: no password check
  EXPECT_EQ(services_.CallsOf("info", 38).size(), checksBefore);
  stUserData user;
  info.GetLoginUser(user);
  EXPECT_EQ(user.userName, "win");
  EXPECT_EQ(user.winAuth, 1);
  EXPECT_EQ(user.authControl, 0);

  services_.checkUserResult = -7501;
  EXPECT_EQ(info.ConfPassword("win", "bad", false), -7501);  // not recognised: the service decides
  EXPECT_EQ(services_.CallsOf("info", 38).size(), checksBefore + 1);
  // The service would still answer -7501, so the -1 shows that an authority text with too few
  // fields is refused on its own account. The same holds for the next user, who has no text at
  // all.
  EXPECT_EQ(info.ConfPassword("short", "x", false), -1);
  EXPECT_EQ(info.ConfPassword("nobody", "x", true), -1);
  EXPECT_TRUE(info.IsWinAuthUser("win"));
  EXPECT_FALSE(info.IsWinAuthUser("operator"));
}

TEST_F(InfoMngTest, TextsAndRegistry) {
  StartWith(1);
  // The stored text holds a backslash and an "n" as two characters; GetSysString turns them into a
  // real line break.
  services_.texts["/string/viewer/app/operate/x"] = "line one\\nline two";
  services_.registry["VOLUME"] = 42;
  CMInfoMngWnd& info = dlg_->InfoMng();
  EXPECT_EQ(info.GetSysString("/string/viewer/app/operate/x", "_____"), "line one\nline two");
  EXPECT_EQ(info.GetSysString("/missing", "_____"), "_____");
  // The stored 42 is cut to the upper limit 10. MUTING is not in the table, so the fake hands back
  // the default 0.
  EXPECT_EQ(info.GetRegistry("VOLUME", 5, 0, 10), 10);
  EXPECT_EQ(info.GetRegistry("MUTING", 0, 0, 1), 0);
  // Positions of a channel outside the list: an error record, output unchanged.
  std::string out = "unchanged";
  info.GetPosInfoFromMtCh(7, 1, out);
  EXPECT_EQ(out, "unchanged");
  bool logged = false;
  // Searches all records instead of the last, so records from start-up do not matter. The place
  // text is compared whole, including its trailing space.
  for (const auto& call : services_.CallsOf("event", 18))
    logged |= call.Text(3) == "### APP CMInfoMngWnd::GetPosInfoFromMtCh [[[ Check ]]] " && call.Text(4) == "nMtCh=7";
  EXPECT_TRUE(logged);
}

using ViewerLogTest = StartedViewer;

TEST_F(ViewerLogTest, RecordsReachTheEventControlWithLevelAndKey) {
  StartWith(1);
  struct Case {
    int32_t level, code;
    std::string path;
    int32_t wantLevel;
    std::string wantPath;
  };
  // Levels 9 and 0 are replaced by 2, while 5 passes. A path is derived from the code only when
  // none is given: -9101 gives ERR-9101 under view, but "kept" stays as it is. Code -6000 maps to
  // ERR_STR instead of a numbered key, and -1 and -5999 have no key, so their path stays empty.
  const Case cases[] = {
      {9, 0, "x", 2, "x"},
      {0, 0, "y", 2, "y"},
      {5, -9101, "", 5, "/string/viewer/ocx/view/error/connection/ERR-9101"},
      {2, -6101, "", 2, "/string/viewer/ocx/event/error/connection/ERR-6101"},
      {2, -6000, "", 2, "/string/viewer/ocx/event/error/string/ERR_STR"},
      {2, -7501, "", 2, "/string/viewer/ocx/info/error/original/ERR-7501"},
      {2, -5203, "", 2, "/string/viewer/ocx/camctrl/error/tuvo/ERR-5203"},
      {2, -6616, "", 2, "/string/viewer/ocx/event/error/original/ERR-6616"},
      {2, -9251, "", 2, "/string/viewer/ocx/view/error/event/ERR-9251"},
      {2, -1, "", 2, ""},
      {2, -5999, "", 2, ""},
      {2, -9101, "kept", 2, "kept"},
  };
  for (const auto& c : cases) {
    const size_t before = services_.CallsOf("event", 18).size();
    AppLog().Write(c.level, c.code, c.path, "place", "info");
    const auto calls = services_.CallsOf("event", 18);
    ASSERT_EQ(calls.size(), before + 1) << c.code;
    EXPECT_EQ(calls.back().Long(0), c.wantLevel) << c.code;
    EXPECT_EQ(calls.back().Long(1), c.code);
    EXPECT_EQ(calls.back().Text(2), c.wantPath) << c.code;
  }
  // Trace records produce nothing.
  const size_t before = services_.calls.size();
  AppLog().Trace(3, 0, ">>>  ### APP X::Y");
  EXPECT_EQ(services_.calls.size(), before);
}

TEST_F(ViewerLogTest, ConnectionRules) {
  StartWith(1);
  CAppLogMaral log;
  std::vector<std::string> shown;
  // The sink receives records only while the log has never been connected; its single entry is
  // checked again at the end.
  log.SetUnconnectedSink([&](const std::string& info) { shown.push_back(info); });
  log.Write(2, -1, {}, "p", "shown before the connection");
  EXPECT_EQ(shown, (std::vector<std::string>{"shown before the connection"}));
  EXPECT_EQ(log.Initialize(dlg_.get(), &dlg_->EventMng()), 0);
  EXPECT_EQ(log.Initialize(dlg_.get(), nullptr), -1);  // a missing pointer disconnects
  EXPECT_FALSE(log.IsConnected());
  EXPECT_EQ(log.Initialize(dlg_.get(), &dlg_->EventMng()), 0);
  const size_t before = services_.CallsOf("event", 18).size();
  log.Write(5, 0, "FINISH    x", {}, {});
  EXPECT_EQ(services_.CallsOf("event", 18).size(), before + 1);
  // Destroying the window does not send the log back to the sink: the record reaches neither side,
  // so both counts stay the same.
  dlg_->EventMng().Destroy();  // the event manager's window is gone: dropped
  log.Write(5, 0, "FINISH    y", {}, {});
  EXPECT_EQ(services_.CallsOf("event", 18).size(), before + 1);
  EXPECT_EQ(shown.size(), 1u);
}


// The viewer's error records that the operator's service reads in the
// status-message log: their exact place and information texts.
class ErrorRecordTest : public StartedViewer {
 protected:
  // The last record that reached the event control: level, code, path, place, info.
  std::vector<std::string> LastRecord() {
    const auto calls = services_.CallsOf("event", 18);
    // An empty result makes the comparison fail with a readable message, where back() on an empty
    // list would be undefined.
    if (calls.empty()) return {};
    const auto& c = calls.back();
    return {std::to_string(c.Long(0)), std::to_string(c.Long(1)), c.Text(2), c.Text(3), c.Text(4)};
  }
};

TEST_F(ErrorRecordTest, TheViewErrorNamesCellKindAndCode) {
  StartWith(1);
  // The second argument, 7, appears twice in the information text, as nKind and as nErrorType.
  dlg_->ViewMng().OnEvTuvoViewErrorVwQelviewctrl(3, 7, -9251);
  EXPECT_EQ(LastRecord(), (std::vector<std::string>{
                              "2", "-9251", "/string/viewer/ocx/view/error/event/ERR-9251",
                              "### APP CMViewMngDlg::OnEvTuvoViewErrorVwQelviewctrl [[[ OnEvTuvoViewErrorVwQelviewctrl ]]] ",
                              "nTuvoViewNo=3  nKind=7  nErrorType=7  nErrorCode=-9251"}));
}

// Memory that runs out while an alarm or error text is split: one record
// with the text received, the parse fails, and the viewer goes on.
TEST_F(ErrorRecordTest, TheTextParsersRecordRunningOutOfMemory) {
  // Without the replaced operator new, arming does nothing; the parse would succeed and the -1
  // expected below would not come.
  if (!test::CanFailAllocations()) GTEST_SKIP() << "the sanitizers' runtime owns operator new";
  StartWith(1);
  CMEventMngWnd& events = dlg_->EventMng();
  const std::string alarm = "0,[0]/in[1],[0]/unit[1]/ch[0],Cam 1,,DOOR,0,0,0,0,0,A,V,20261217093015123,";
  stAlarmData record;
  // Arm directly before the parse. The alarm text and the record are built earlier because an
  // allocation of theirs would use up the one failure.
  test::FailNextAllocation();
  EXPECT_EQ(events.AnalysisAlarmSearchData(alarm, record, false), -1);
  // The failure has been spent by now, so LastRecord and the expected strings can allocate
  // normally.
  EXPECT_EQ(LastRecord(), (std::vector<std::string>{
                              "2", "0", "", "### APP CMEventMngWnd::AnalysisAlarmSearchData [[[ catch ]]] ", alarm}));
  const std::string error = "0,-7101,2,/no/text,,20261217093015000,,P,T,tuvo.rec,";
  stErrorData failed;
  test::FailNextAllocation();
  EXPECT_EQ(events.AnalysisErrorSearchData(error, failed), -1);
  EXPECT_EQ(LastRecord(), (std::vector<std::string>{
                              "2", "0", "", "### APP CMEventMngWnd::AnalysisErrorSearchData [[[ catch ]]] ", error}));
  // With memory again the same texts parse.
  EXPECT_EQ(events.AnalysisAlarmSearchData(alarm, record, false), 0);
  // The same record object is reused after the failed parse, which shows that the failure left it
  // fit for another attempt.
  EXPECT_EQ(record.CameraName, "Cam 1");
  EXPECT_EQ(events.AnalysisErrorSearchData(error, failed), 0);
  EXPECT_EQ(failed.strServiceName, "tuvo.rec");
}

}  // namespace
}  // namespace tuvo::viewer
