/*
 * Exercises a hosted control from registration to disposal through a small probe control placed in
 * a container window. The tests create it by name through HostedControl, call it by dispatch id,
 * by name and through its typed class, and let it fire events on the user-interface thread and
 * from a worker. Handlers entered in the container's sink map record what arrives. Worker events
 * need the message loop, so those tests pump until a condition holds, and the worker is joined
 * before the control it uses goes away.
 */
#include "platform/desktop/control.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/desktop/event_sinks.h"
#include "platform/desktop/tests/desktop_test_support.h"

namespace tuvo::desk {
namespace {

// The control under test: its methods cover the argument kinds of the dispatch table, and it can
// fire events in two ways. Event 1 comes from the worker with two numbers, event 2 from the
// caller's thread with a text.
class ProbeControl : public DispatchedControl<ProbeControl> {
 public:
  ~ProbeControl() override {
    // The worker calls FireEvent on this object, so it has to end before the window and the
    // members go.
    JoinWorker();
    Destroy();
  }

  int32_t Add(int32_t a, int32_t b) { return a + b; }
  std::string Join(const std::string& text, bool upper) { return upper ? text + "!" : text; }
  void Remember(std::string text) { remembered = std::move(text); }
  // Adds to the incoming size instead of overwriting it, so a caller can see that a preset value
  // was read: 5 becomes 105.
  int32_t Read(int32_t* size, std::string* date, bool* ok) {
    *size += 100;
    *date = "20261217183000123";
    *ok = true;
    return 0;
  }
  // Fires `count` events (1, i) from a worker thread and returns at once.
  int32_t FireFromWorker(int32_t count) {
    // Join before starting another: assigning to a std::thread that is still joinable ends the
    // program.
    worker = std::thread([this, count] {
      for (int32_t i = 0; i < count; ++i) FireEvent(1, {int32_t{1}, i});
    });
    return 0;
  }
  void FireHere(const std::string& text) { FireEvent(2, {text}); }
  void JoinWorker() {
    if (worker.joinable()) worker.join();
  }
  void About() {}

  static const DispatchTable<ProbeControl>& Dispatch() {
    static const DispatchTable<ProbeControl> table = [] {
      DispatchTable<ProbeControl> t;
      t.Method(1, "Add", &ProbeControl::Add)
          .Method(2, "Join", &ProbeControl::Join)
          .Method(3, "Remember", &ProbeControl::Remember)
          .Method(4, "Read", &ProbeControl::Read)
          .Method(5, "FireFromWorker", &ProbeControl::FireFromWorker)
          .Method(6, "FireHere", &ProbeControl::FireHere)
          .Method(-552, "AboutBox", &ProbeControl::About);
      return t;
    }();
    return table;
  }

  std::string remembered;
  std::thread worker;
};

class ControlHostTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Done once for the suite; the registry test relies on this entry when it expects a second
    // registration to be refused.
    ControlRegistry::Register({"TUVOTEST.ProbeCtrl.1", "{0A6E7D1C-3F1B-4C55-9E0B-5A9D2C1E7F01}",
                               [] { return std::make_unique<ProbeControl>(); }});
  }
  void SetUp() override { ASSERT_TRUE(container.Create(nullptr, Rect::FromSize(0, 0, 640, 480), 0, true)); }

  // A fixture member, so it outlives the hosts that the test bodies declare.
  Window container;
};

TEST_F(ControlHostTest, RegistryFindsClassesByProgIdOrClassIdInAnyCase) {
  // Refused for the program id alone, which matches in another case while the class id is new.
  EXPECT_FALSE(ControlRegistry::Register({"tuvotest.probectrl.1", "{other}", [] { return nullptr; }}));
  for (const char* name : {"TUVOTEST.ProbeCtrl.1", "tuvotest.probectrl.1", "{0a6e7d1c-3f1b-4c55-9e0b-5a9d2c1e7f01}"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(dynamic_cast<ProbeControl*>(ControlRegistry::Make(name).get()), nullptr);
  }
  EXPECT_EQ(ControlRegistry::Make("TUVOTEST.ProbeCtrl.2"), nullptr);
  HostedControl none;
  EXPECT_FALSE(none.Create("TUVOTEST.Missing.1", &container, {}, 1, true));
  std::vector<DispArg> args;
  // The failed Create leaves the host without a control, which is what this status reports.
  EXPECT_EQ(none.Invoke(1, args), DispStatus::kNoControl);
}

TEST_F(ControlHostTest, InvokeChecksArgumentsAndReachesTheTypedMethods) {
  HostedControl host;
  ASSERT_TRUE(host.Create("TUVOTEST.ProbeCtrl.1", &container, Rect::FromSize(0, 0, 100, 100), 407, true));
  EXPECT_FALSE(host.Create("TUVOTEST.ProbeCtrl.1", &container, {}, 407, true));  // one control per host
  EXPECT_EQ(container.Child(407), host.Get());

  struct Case {
    const char* what;
    int32_t dispid;
    std::vector<DispArg> args;
    DispStatus status;
    DispValue result;
  };
  // The cases run in order on one control. The third stores "kept", and the later call to the same
  // method with one argument too many must not reach it, so remembered still holds "kept" after
  // the loop.
  std::vector<Case> cases = {
      {"long", 1, Args(40, 2), DispStatus::kOk, int32_t{42}},
      {"text and bool", 2, Args(std::string("abc"), true), DispStatus::kOk, std::string("abc!")},
      {"no result", 3, Args(std::string("kept")), DispStatus::kOk, std::monostate{}},
      {"too few", 1, Args(1), DispStatus::kBadArgCount, std::monostate{}},
      {"too many", 3, Args(std::string("a"), 1), DispStatus::kBadArgCount, std::monostate{}},
      {"text for long", 1, Args(std::string("1"), 2), DispStatus::kTypeMismatch, std::monostate{}},
      {"long for bool", 2, Args(std::string("a"), 1), DispStatus::kTypeMismatch, std::monostate{}},
      {"out-value passed by value", 4, Args(1, std::string(), true), DispStatus::kTypeMismatch, std::monostate{}},
      {"unknown id", 99, {}, DispStatus::kUnknownMember, std::monostate{}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    DispValue result;
    EXPECT_EQ(host.Invoke(c.dispid, c.args, &result), c.status);
    // A rejected call leaves result untouched, so its expected value is the empty one.
    EXPECT_EQ(result, c.result);
  }
  EXPECT_EQ(host.As<ProbeControl>()->remembered, "kept");

  // Out-values: filled in place, a preset one read first.
  std::vector<DispArg> out = {Out(int32_t{5}), Out(), Out()};
  DispValue result;
  ASSERT_EQ(host.Invoke(4, out, &result), DispStatus::kOk);
  EXPECT_EQ(out[0].value, DispValue(int32_t{105}));
  EXPECT_EQ(out[1].value, DispValue(std::string("20261217183000123")));
  EXPECT_EQ(out[2].value, DispValue(true));
  // Passed by reference, but holding a text where the method takes int32_t*, so the preset is
  // rejected, not converted.
  std::vector<DispArg> wrongOut = {Out(std::string("x")), Out(), Out()};
  EXPECT_EQ(host.Invoke(4, wrongOut, &result), DispStatus::kTypeMismatch);

  // By name in any case, and the typed call reaches the same method.
  auto args = Args(2, 3);
  EXPECT_EQ(host.InvokeByName("add", args, &result), DispStatus::kOk);
  EXPECT_EQ(result, DispValue(int32_t{5}));
  EXPECT_EQ(host.InvokeByName("Subtract", args, &result), DispStatus::kUnknownMember);
  EXPECT_EQ(host.As<ProbeControl>()->Add(2, 3), 5);
  EXPECT_EQ(host.As<Window>(), host.Get());
}

TEST_F(ControlHostTest, EventsFromAWorkerReachTheSinkOnlyOnTheUiThread) {
  HostedControl host;
  ASSERT_TRUE(host.Create("TUVOTEST.ProbeCtrl.1", &container, Rect::FromSize(0, 0, 100, 100), 409, true));
  std::vector<int32_t> codes;
  bool offUiThread = false;
  int texts = 0;
  container.Sinks().OnTyped<int32_t, int32_t>(409, 1, [&](int32_t type, int32_t code) {
    // Collected with |= so that one event on the wrong thread is enough to fail the check further
    // down.
    offUiThread |= !DesktopApp::IsUiThread();
    EXPECT_EQ(type, 1);
    codes.push_back(code);
  });
  // Declared with other parameter types: never called.
  container.Sinks().OnTyped<int32_t>(409, 2, [&](int32_t) { ++texts; });
  container.Sinks().OnTyped<int32_t, int32_t>(410, 1, [&](int32_t, int32_t) { ADD_FAILURE() << "other control"; });

  auto args = Args(300);
  ASSERT_EQ(host.Invoke(5, args), DispStatus::kOk);
  ASSERT_TRUE(test::PumpUntil([&] { return codes.size() == 300; }));
  host.As<ProbeControl>()->JoinWorker();
  EXPECT_FALSE(offUiThread);
  // Code i at index i shows that the events arrive in the order of firing.
  for (int32_t i = 0; i < 300; ++i) EXPECT_EQ(codes[i], i);

  // On the UI thread an event is handled before FireEvent returns.
  std::string seen;
  container.Sinks().OnTyped<std::string>(409, 2, [&](const std::string& text) { seen = text; });
  host.As<ProbeControl>()->FireHere("alarm,");
  EXPECT_EQ(seen, "alarm,");
  EXPECT_EQ(texts, 0);
}

TEST_F(ControlHostTest, EventsQueuedForAControlThatIsGoneAreDropped) {
  HostedControl host;
  ASSERT_TRUE(host.Create("TUVOTEST.ProbeCtrl.1", &container, Rect::FromSize(0, 0, 100, 100), 409, true));
  int delivered = 0;
  container.Sinks().On(409, 1, [&](const std::vector<DispValue>&) { ++delivered; });
  auto args = Args(50);
  ASSERT_EQ(host.Invoke(5, args), DispStatus::kOk);
  host.As<ProbeControl>()->JoinWorker();  // all 50 are queued, none handled yet
  host.Destroy();                   // the control and its window are freed
  bool marker = false;
  // Posted after the 50 events, so once it has run their turn has passed, and a count of 0 means
  // dropped, not still waiting.
  PostToUi([&] { marker = true; });
  ASSERT_TRUE(test::PumpUntil([&] { return marker; }));
  EXPECT_EQ(delivered, 0);

  // A new control under the same id gets its own events again.
  ASSERT_TRUE(host.Create("TUVOTEST.ProbeCtrl.1", &container, Rect::FromSize(0, 0, 100, 100), 409, true));
  auto one = Args(1);
  ASSERT_EQ(host.Invoke(5, one), DispStatus::kOk);
  ASSERT_TRUE(test::PumpUntil([&] { return delivered == 1; }));
  host.As<ProbeControl>()->JoinWorker();
}

}  // namespace
}  // namespace tuvo::desk
