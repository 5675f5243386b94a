/*
 * Implements the panels' port interfaces without doing any real work: a call is written down as
 * text and answered from public fields that a test can set beforehand. Requests go into a CallLog,
 * while FakeLog and FakeInfo keep lists of their own. Plain getters are not recorded, so they
 * don't disturb tests that compare a whole log. The tests match the recorded text exactly, so a
 * changed format here means changed expectations there.
 */
#pragma once
// Fakes of the main dialog, the managers and the log that record every call
// a panel makes, for the panels' tests.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/desktop/window.h"
#include "viewer/panels/panel_ports.h"

namespace tuvo::viewer::test {

// Every call as one line: "Name(arg, arg)".
struct CallLog {
  std::vector<std::string> calls;
  void Add(const std::string& call) { calls.push_back(call); }
  // Compares whole lines including the arguments; part of a call never matches.
  int Count(const std::string& call) const {
    int n = 0;
    for (const auto& c : calls) n += c == call ? 1 : 0;
    return n;
  }
  // Gives an empty string when nothing was recorded, so a test can ask before the first call.
  std::string Last() const { return calls.empty() ? std::string() : calls.back(); }
};

inline std::string Str(const DateTimeValue& t) {
  // Null is tested before validity so that an unset time and an impossible one, such as 30
  // February, give different texts.
  if (t.IsNull()) return "null";
  if (!t.IsValid()) return "invalid";
  char b[32];
  std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return b;
}

struct FakeLog : LogPort {
  std::vector<std::string> lines;  // "level|code|path|place|info"
  void Write(int32_t level, int32_t code, const std::string& path, const std::string& place,
             const std::string& info) override {
    lines.push_back(std::to_string(level) + "|" + std::to_string(code) + "|" + path + "|" + place + "|" + info);
  }
  // Looks only for lines of level 5 and code 0 with empty place and info. The path must match to
  // the character, including the run of spaces after CLICK.
  bool Has(const std::string& path) const {
    for (const auto& l : lines) {
      if (l == "5|0|" + path + "||") return true;
    }
    return false;
  }
};

struct FakeMain : MainDlgPort {
  CallLog log;
  // Stays null until a test or fixture points it at a window; MainWindow hands it out as it is.
  desk::Window* window = nullptr;
  std::map<std::string, std::string> texts;  // localized texts by key
  // The answer to every question: 1 agrees, and tests set 2 to decline.
  int32_t messageResult = 1;
  std::vector<std::string> messages;  // "mode|text|v1|v2"
  // The keypad: its result and what it hands back.
  int32_t keypadResult = 1;
  std::string keypadText;
  DateTimeValue keypadTime;
  std::vector<std::string> keypadCalls;  // "kind|proposed time"
  // Runs after the call is recorded and before the result is looked at, so it may still change
  // keypadResult, keypadText or keypadTime for the same call.
  std::function<void()> whileKeypad;     // what happens while the operator types
  std::string language = "JPN";
  std::string font = "IPAGothic";
  int32_t exportMax = 10;

  desk::Window* MainWindow() override { return window; }
  std::string GetSysString(const std::string& key, const std::string& fallback) override {
    // Uses find so that asking for a missing key doesn't add an empty text, which would then
    // replace the fallback next time.
    const auto it = texts.find(key);
    return it == texts.end() ? fallback : it->second;
  }
  int32_t ShowMessage(int32_t mode, const std::string& text, int32_t v1, int32_t v2) override {
    messages.push_back(std::to_string(mode) + "|" + text + "|" + std::to_string(v1) + "|" + std::to_string(v2));
    return messageResult;
  }
  int32_t ShowSoftKyeBoard(int32_t kind, int32_t* number, std::string* text, DateTimeValue* dt) override {
    // The proposed time has to be recorded first, because the same variable receives the answer
    // below. "none" means no time was passed at all, "null" that an unset one was.
    keypadCalls.push_back(std::to_string(kind) + "|" + (dt ? Str(*dt) : "none"));
    if (whileKeypad) whileKeypad();
    if (number) *number = 0;
    // On cancel the text and the time keep the caller's values; only the number has already been
    // set to 0.
    if (keypadResult == 2) return 2;
    if (text) *text = keypadText;
    if (dt) *dt = keypadTime;
    return keypadResult;
  }
  int32_t ChangeViewMode(int32_t mode, int32_t layout, const std::string& node) override {
    log.Add("ChangeViewMode(" + std::to_string(mode) + "," + std::to_string(layout) + "," + node + ")");
    return 0;
  }
  int32_t ChangePage(int32_t kind, int32_t page, int32_t byUser) override {
    log.Add("ChangePage(" + std::to_string(kind) + "," + std::to_string(page) + "," + std::to_string(byUser) + ")");
    return 0;
  }
  // The comma operator records the call first and then makes 0 the return value; the other
  // one-line methods work the same way.
  int32_t ChangePageAuto() override { return log.Add("ChangePageAuto"), 0; }
  int32_t ChangeInfoMode() override { return log.Add("ChangeInfoMode"), 0; }
  int32_t ShowFrameRate(int32_t s) override { return log.Add("ShowFrameRate(" + std::to_string(s) + ")"), 0; }
  int32_t ShowErrorDlg() override { return log.Add("ShowErrorDlg"), 0; }
  int32_t UpdateWindows(int32_t k) override { return log.Add("UpdateWindows(" + std::to_string(k) + ")"), 0; }
  int32_t QuitApp() override { return log.Add("QuitApp"), 0; }
  int32_t MinimizeWindow() override { return log.Add("MinimizeWindow"), 0; }
  std::string GetLanguage() override { return language; }
  std::string GetFontName() override { return font; }
  int32_t GetExportMaxTime() override { return exportMax; }
};

struct FakeInfo : InfoPort {
  struct User {
    std::string name;
    bool winAuth = false;
    std::string password;
  };
  std::vector<User> users;
  std::map<std::string, int32_t> registry;
  std::string language = "JPN";
  std::vector<std::string> checks;  // "name|windowsAuth" (never the password)
  int32_t GetUserCount() override { return static_cast<int32_t>(users.size()); }
  int32_t GetUser(int32_t index, std::string& out) override {
    // The index counts from 1. With two users 1 and 2 are valid, while 0 and 3 return -1 and leave
    // the output unchanged.
    if (index < 1 || index > GetUserCount()) return -1;
    out = users[index - 1].name;
    return 0;
  }
  // The first user with the name decides; an unknown name gives false.
  bool IsWinAuthUser(const std::string& name) override {
    for (const auto& u : users) {
      if (u.name == name) return u.winAuth;
    }
    return false;
  }
  int32_t ConfPassword(const std::string& name, const std::string& password, bool windowsAuth) override {
    // Every attempt is recorded before it is judged, so failed ones show up too.
    checks.push_back(name + "|" + (windowsAuth ? "1" : "0"));
    for (const auto& u : users) {
      // With Windows authentication a known name is enough; otherwise the password must match as
      // well. If a name occurs twice, a later entry can still succeed.
      if (u.name == name && (windowsAuth || u.password == password)) return 0;
    }
    return -1;
  }
  std::string GetLanguage() override { return language; }
  int32_t GetRegistry(const std::string& key, int32_t def, int32_t minimum, int32_t maximum) override {
    const auto it = registry.find(key);
    const int32_t v = it == registry.end() ? def : it->second;
    // The limits apply to the default as well as to a stored value: with limits 0 and 10, a stored
    // 12 comes back as 10.
    return v < minimum ? minimum : v > maximum ? maximum : v;
  }
};

struct FakeView : ViewPort {
  CallLog log;
  int32_t sendResult = 0;  // what a start of the microphone send answers
  // The call is recorded whatever sendResult says, so failed starts count too. Any result other
  // than the default 0 is up to the test.
  int32_t StartLiveAudioSendStream() override { return log.Add("StartSend"), sendResult; }
  int32_t StopLiveAudioSendStream() override { return log.Add("StopSend"), 0; }
  int32_t SetVolume(int32_t v) override { return log.Add("SetVolume(" + std::to_string(v) + ")"), 0; }
  int32_t SetMute(int32_t m) override { return log.Add("SetMute(" + std::to_string(m) + ")"), 0; }
};

struct FakeRec : RecPort {
  CallLog log;
  int32_t StartRec() override { return log.Add("StartRec"), 0; }
  int32_t StopRec() override { return log.Add("StopRec"), 0; }
};

}  // namespace tuvo::viewer::test

namespace tuvo::viewer::test {

struct FakeEvent : EventPort {
  CallLog log;
  // Filled only by the live and play stream calls, so that tests can check fields the log line
  // leaves out, such as nNo.
  std::vector<stAlarmData> rows;  // the records handed over
  // Separate from the keypad fields of FakeMain; a panel that asks through the event link gets
  // these.
  int32_t keypadResult = 1;
  DateTimeValue keypadTime;
  std::vector<std::string> keypadCalls;
  int32_t ChangeCamList() override { return log.Add("ChangeCamList"), 0; }
  int32_t ChangeLiveStream(const stAlarmData& a) override {
    rows.push_back(a);
    return log.Add("ChangeLiveStream(" + a.LiveNode + ")"), 0;
  }
  int32_t ChangePlayStream(const stAlarmData& a) override {
    rows.push_back(a);
    // The playback line carries the alarm's time where the live line carries its node.
    return log.Add("ChangePlayStream(" + a.strDateTime + ")"), 0;
  }
  int32_t ChangeMtCh(int32_t c) override { return log.Add("ChangeMtCh(" + std::to_string(c) + ")"), 0; }
  int32_t ShowCVEventSearch() override { return log.Add("ShowCVEventSearch"), 0; }
  int32_t StartSearch() override { return log.Add("StartSearch"), 0; }
  int32_t CancelSearch() override { return log.Add("CancelSearch"), 0; }
  // The text output is ignored, so it is never written. The rest follows FakeMain: the proposed
  // time is recorded first, and a cancel leaves the time alone.
  int32_t ShowSoftKyeBoard(int32_t kind, int32_t* number, std::string*, DateTimeValue* dt) override {
    keypadCalls.push_back(std::to_string(kind) + "|" + (dt ? Str(*dt) : "none"));
    if (number) *number = 0;
    if (keypadResult == 2) return 2;
    if (dt) *dt = keypadTime;
    return keypadResult;
  }
};

}  // namespace tuvo::viewer::test

namespace tuvo::viewer::test {

struct FakePlay : PlayPort {
  CallLog log;
  // What GetPlayState answers. Play and Pause don't change it, so a test has to set the state it
  // wants the panel to see.
  int32_t state = 2;
  DateTimeValue spanStart, spanEnd;
  int32_t speedResult = 0;
  int32_t OpenPlayStream(const DateTimeValue& t, int32_t seek) override {
    // Times go through Str, so an unset time is recorded as the word null. Seek and the export
    // record theirs in the same way.
    return log.Add("Open(" + Str(t) + "," + std::to_string(seek) + ")"), 0;
  }
  int32_t Play(int32_t d, int32_t s) override {
    return log.Add("Play(" + std::to_string(d) + "," + std::to_string(s) + ")"), 0;
  }
  int32_t Pause() override { return log.Add("Pause"), 0; }
  int32_t Step(int32_t d) override { return log.Add("Step(" + std::to_string(d) + ")"), 0; }
  int32_t Seek(const DateTimeValue& t, int32_t seek) override {
    return log.Add("Seek(" + Str(t) + "," + std::to_string(seek) + ")"), 0;
  }
  // The only request here with an adjustable answer, so a test can choose the result of a speed
  // change.
  int32_t ChangePlaypeed(int32_t s) override { return log.Add("Speed(" + std::to_string(s) + ")"), speedResult; }
  int32_t ChangePlaySpanAbsolute(int32_t s) override { return log.Add("Span(" + std::to_string(s) + ")"), 0; }
  int32_t SlidePlaySpan(int32_t d, int32_t s) override {
    return log.Add("Slide(" + std::to_string(d) + "," + std::to_string(s) + ")"), 0;
  }
  int32_t SnapShot(int32_t m) override { return log.Add("SnapShot(" + std::to_string(m) + ")"), 0; }
  int32_t StartExportAVI(const DateTimeValue& a, const DateTimeValue& b) override {
    return log.Add("Export(" + Str(a) + "," + Str(b) + ")"), 0;
  }
  int32_t CancelExportAVI() override { return log.Add("CancelExport"), 0; }
  int32_t GetPlayState() override { return state; }
  // Fills both ends of the span from the fields and then returns 0; nothing is recorded.
  int32_t GetPlaySpan(DateTimeValue& a, DateTimeValue& b) override { return a = spanStart, b = spanEnd, 0; }
  int32_t GetNowPlayOffset() override { return 40; }
};

}  // namespace tuvo::viewer::test

namespace tuvo::viewer::test {

struct FakeCamCtrl : CamCtrlPort {
  CallLog log;
  // Builds a line with one argument: "Pos" and 3 become "Pos(3)".
  static std::string N(const char* name, int32_t v) { return std::string(name) + "(" + std::to_string(v) + ")"; }
  // Recorded as Touch; several names in this log are shorter than the methods, and tests must use
  // the recorded ones.
  int32_t ChangeViewCamCtrl(int32_t k) override { return log.Add(N("Touch", k)), 0; }
  int32_t ChangeMtChPos(int32_t p) override { return log.Add(N("Pos", p)), 0; }
  int32_t ChangeMtChPosNext(int32_t p, int32_t d) override {
    return log.Add("Next(" + std::to_string(p) + "," + std::to_string(d) + ")"), 0;
  }
  int32_t StartFocusNear() override { return log.Add("FocusNear"), 0; }
  int32_t StartFocusFar() override { return log.Add("FocusFar"), 0; }
  // Start and stop are separate lines, so a test can check that a release follows a press. The
  // stop line is the same for near and far.
  int32_t StopFocus() override { return log.Add("StopFocus"), 0; }
  int32_t AutoFocus() override { return log.Add("AutoFocus"), 0; }
  int32_t StartIrisClose() override { return log.Add("IrisClose"), 0; }
  int32_t StartIrisOpen() override { return log.Add("IrisOpen"), 0; }
  int32_t StopIris() override { return log.Add("StopIris"), 0; }
  int32_t ChangeAutoPan(int32_t on) override { return log.Add(N("AutoPan", on)), 0; }
  int32_t ChangeAutoSQ(int32_t on) override { return log.Add(N("AutoSQ", on)), 0; }
  int32_t ChangeNightMode(int32_t on) override { return log.Add(N("Night", on)), 0; }
  int32_t ChangeWiper(int32_t on) override { return log.Add(N("Wiper", on)), 0; }
  int32_t AlarmOut(int32_t o) override { return log.Add(N("AlarmOut", o)), 0; }
  int32_t OpenExFunction() override { return log.Add("ExFunction"), 0; }
};

}  // namespace tuvo::viewer::test
