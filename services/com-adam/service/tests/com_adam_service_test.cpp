// tuvo.com.adam from its configuration files against adamsim's modules:
// the nodes the manager makes, clients' GET and SET, alarms made and
// broken after their polls, the settings' edge cases, requests while the
// module is polled, and a restart of the kept objects.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "adam_sim.h"
#include "framework/testing/service_app_fixture.h"
#include "framework/session/server/request_values.h"
#include "services/com-adam/service/com_adam_service.h"

namespace tuvo::adam {
namespace {

constexpr const char* kName = "tuvo.com.adam-6050";
constexpr int64_t kHangMs = 20000;

struct Answer {
  std::string command;
  std::optional<int32_t> value;
  std::string cause;
};

// A client session: keeps the REPORTs an object pushes to it.
class Client : public UtilLockedObject {
 public:
  bool Send(TuvoMessage& message) override {
    UtilValues v = message.GetValues();
    std::lock_guard lock(mutex_);
    if (CommandOf(v) == "REPORT" && TextValue(v, "/param/name") == "event" &&
        TextValue(v, "/param/time").value_or("").size() == 17) {
      ++reports_;
    }
    cv_.notify_all();
    return true;
  }
  int32_t Reports() {
    std::lock_guard lock(mutex_);
    return reports_;
  }
  bool WaitForReports(int32_t count) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(kHangMs), [&] { return reports_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int32_t reports_ = 0;  // guarded by mutex_
};

std::string Alarm(int32_t slot, int32_t id, const std::string& trigger, int32_t minInterval) {
  return "<ch type=\"long\" value=\"" + std::to_string(slot) + "\"><id type=\"long\" value=\"" + std::to_string(id) +
         "\"/><trigger value=\"" + trigger + "\"/><minInterval type=\"long\" value=\"" + std::to_string(minInterval) +
         "\"/></ch>";
}

std::string Module(int32_t slot, int32_t id, int32_t port, int32_t checkInterval, const std::string& alarms = "") {
  return "\t\t<unit type=\"long\" value=\"" + std::to_string(slot) + "\"><id type=\"long\" value=\"" +
         std::to_string(id) + "\"/><name value=\"io-" + std::to_string(id) +
         "\"/><ip value=\"127.0.0.1\"/><password value=\"\"/><port type=\"long\" value=\"" + std::to_string(port) +
         "\"/><timeout type=\"long\" value=\"2000\"/><checkInterval type=\"long\" value=\"" +
         std::to_string(checkInterval) + "\"/><alarmChList type=\"list\" class=\"ch\">" + alarms +
         "</alarmChList></unit>\r\n";
}

class ComAdamServiceTest : public test::ServiceAppTest {
 protected:
  ComAdamServiceTest() {
    sim_ = std::make_unique<adamsim::Simulator>(std::vector<adamsim::ModuleConfig>{{1, 0}, {2, 0}}, "");
    std::string error;
    EXPECT_TRUE(sim_->Start(error)) << error;
  }
  ~ComAdamServiceTest() override {
    root_.reset();
    sim_.reset();
  }

  void Configure(const std::string& modules) {
    WriteCommon(kName, test::FreeLoopbackPort());
    WriteServiceConfig(kName, "\t<_class><unit type=\"long\" value=\"0\"/><ch type=\"long\" value=\"0\"/></_class>\r\n"
                              "\t<unitList type=\"list\" class=\"unit\">\r\n" + modules + "\t</unitList>\r\n");
  }
  void StartRoot() {
    root_ = std::make_unique<ComAdamService>();
    ASSERT_TRUE(root_->Start(0));
  }
  ComAdamServiceObjectManager& M() {
    return *static_cast<ComAdamServiceObjectManager*>(UtilObjectFactory<TuvoServiceObjectManager>::Instance()->Get(0));
  }
  TuvoServiceObject Object(const std::string& node) {
    return M().GetServiceObject(BaseString(node), BaseString("control"), nullptr);
  }
  static ComAdamUnitServiceObject& Impl(TuvoServiceObject& o) {
    return *static_cast<ComAdamUnitServiceObject*>(o.GetImplementation());
  }
  // One request of session `session`; its answer.
  static Answer Ask(TuvoServiceObject& o, int32_t session, const std::string& command, const std::string& interfaceName,
                    const std::vector<std::pair<std::string, std::string>>& params = {}) {
    TuvoMessage m(0, 0, kMakeShared);
    UtilValues v = m.GetValues();
    UtilTypedValue number(0, 0, kMakeOwning);
    number.SetLong(session);
    v.PutValue(PathText("/header/session"), number);
    v.PutValue(PathText("/command"), UtilTypedValue(command.c_str(), 0, kMakeOwning));
    v.PutValue(PathText("/interface"), UtilTypedValue(interfaceName.c_str(), 0, kMakeOwning));
    for (const auto& [key, value] : params) {
      v.PutValue(PathText(("/param/" + key).c_str()), UtilTypedValue(value.c_str(), 0, kMakeOwning));
    }
    o.Recv(m, 0);
    return {CommandOf(v), NumberOf(v), TextValue(v, "/param/cause").value_or("")};
  }
  static std::optional<int32_t> NumberOf(const UtilValues& v) {
    if (auto n = LongValue(v, "/param/value")) return n;
    return std::nullopt;
  }
  // Registers `client` as session `number` and starts it on a channel.
  static Answer Open(TuvoServiceObject& o, Client& client, int32_t number, const std::string& interfaceName,
                     const std::string& node) {
    o.AddSession(number, client, BaseString(interfaceName));
    return Ask(o, number, "START", interfaceName, {{"node", node}});
  }
  // Waits until the object has polled `count` more times than `from`.
  static bool WaitForPolls(ComAdamUnitServiceObject& o, int64_t from, int64_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangMs);
    while (o.GetPollCount() < from + count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  std::unique_ptr<adamsim::Simulator> sim_;
  std::unique_ptr<ComAdamService> root_;
  Client a_, b_, c_;
};

std::string Node(int32_t unit, int32_t channel) {
  return std::string(kName) + "[0]/unit[" + std::to_string(unit) + "]/ch[" + std::to_string(channel) + "]";
}

TEST(AdamAlarmEntry, CountsConsecutivePolls) {
  EXPECT_EQ(RequiredPolls(2500, 1000), 3);
  EXPECT_EQ(RequiredPolls(0, 50), 1);
  EXPECT_EQ(RequiredPolls(-40, 50), 1);
  EXPECT_EQ(TriggerKind("make"), AlarmEntry::kMake);
  EXPECT_EQ(TriggerKind("MAKE"), AlarmEntry::kNone);
  // make (reads 0) needing 2 polls: levels in, raised out.
  struct Step {
    uint8_t level;
    bool raised;
  };
  AlarmEntry make{AlarmEntry::kMake, 2, AlarmEntry::kStartCounter};
  // Already closed when polling starts: nothing until it opened once.
  for (const Step s : {Step{0, false}, Step{0, false}, Step{1, false}, Step{0, false}, Step{0, true}, Step{0, false},
                       Step{kUnknownLevel, false}, Step{0, false}, Step{0, true}}) {
    EXPECT_EQ(CountPoll(make, s.level), s.raised);
  }
  AlarmEntry brk{AlarmEntry::kBreak, 1, 0};
  EXPECT_TRUE(CountPoll(brk, 1));
  EXPECT_FALSE(CountPoll(brk, 1));
  EXPECT_FALSE(CountPoll(brk, 0));
  EXPECT_TRUE(CountPoll(brk, 1));
}

TEST_F(ComAdamServiceTest, NodesPerModuleAndRestartOfTheKeptObjects) {
  Configure(Module(0, 1, sim_->Port(1), 20) + Module(1, 1, sim_->Port(2), 1000) + Module(2, 2, sim_->Port(2), 1000));
  StartRoot();
  EXPECT_EQ(M().GetNodeKeys(), (std::vector<std::string>{std::string(kName) + "[0]/unit[1]",
                                                         std::string(kName) + "[0]/unit[2]"}));
  TuvoServiceObject one = Object(Node(1, 5));
  ASSERT_TRUE(one.HasImplementation());
  EXPECT_FALSE(Object(std::string(kName) + "[0]/unit[9]/ch[0]").HasImplementation());
  EXPECT_FALSE(M().GetServiceObject(0).HasImplementation());
  // The first module of id 1 serves it; its checkInterval 20 runs as 50.
  EXPECT_EQ(Impl(one).GetCheckInterval(), 50);
  sim_->SetInput(1, 5, 1);
  ASSERT_EQ(Open(one, a_, 7, "control", Node(1, 5)).command, "OK.START");
  EXPECT_EQ(Ask(one, 7, "GET", "control", {{"name", "level"}}).value, 1);

  // Keys left out take their defaults, each with its record; a time-out
  // that would never end takes the default too.
  EXPECT_FALSE(Logged(kLogError, "property read error"));
  ASSERT_TRUE(root_->Stop());
  Configure(Module(0, 1, sim_->Port(1), 1000) +
            "<unit type=\"long\" value=\"1\"><id type=\"long\" value=\"2\"/><ip value=\"127.0.0.1\"/>"
            "<port type=\"long\" value=\"" + std::to_string(sim_->Port(2)) +
            "\"/><timeout type=\"long\" value=\"-1\"/></unit>\r\n");
  ASSERT_TRUE(root_->Start(0));
  TuvoServiceObject two = Object(Node(2, 0));
  EXPECT_EQ(Impl(two).GetCheckInterval(), 1000);
  for (const char* key : {"name", "password", "checkInterval"}) {
    EXPECT_TRUE(Logged(kLogError, std::string("property read error (") + key + ")")) << key;
  }
  EXPECT_TRUE(Logged(kLogError, "timeout error"));
  ASSERT_EQ(Open(two, c_, 9, "control", Node(2, 4)).command, "OK.START");
  EXPECT_EQ(Ask(two, 9, "GET", "control", {{"name", "level"}}).command, "OK.GET");

  // Stop keeps the objects; Start reads the settings again and restarts
  // them (the module moved to the other simulated port), adding no twins.
  ASSERT_TRUE(root_->Stop());
  Configure(Module(0, 1, sim_->Port(2), 1000) + Module(1, 3, sim_->Port(1), 1000));
  ASSERT_TRUE(root_->Start(0));
  EXPECT_EQ(M().GetNodeKeys().size(), 3u);  // units 1, 2 and 3
  TuvoServiceObject again = Object(Node(1, 0));
  EXPECT_EQ(again.GetImplementation(), one.GetImplementation());
  EXPECT_EQ(Impl(again).GetCheckInterval(), 1000);
  sim_->SetInput(2, 5, 0);
  ASSERT_EQ(Open(again, b_, 8, "control", Node(1, 5)).command, "OK.START");
  EXPECT_EQ(Ask(again, 8, "GET", "control", {{"name", "level"}}).value, 0);
}

TEST_F(ComAdamServiceTest, GetAndSetFromClients) {
  Configure(Module(0, 1, sim_->Port(1), 1000));
  StartRoot();
  TuvoServiceObject o = Object(Node(1, 0));
  ASSERT_TRUE(o.HasImplementation());
  // levelAll with DI 0 and DO 0 at 1: 4097.
  sim_->SetInput(1, 0, 1);
  ASSERT_EQ(Open(o, a_, 1, "control", Node(1, 12)).command, "OK.START");
  EXPECT_EQ(Ask(o, 1, "SET", "control", {{"value", "1"}}).command, "OK.SET");
  Answer all = Ask(o, 1, "GET", "control", {{"name", "levelAll"}});
  EXPECT_EQ(all.command, "OK.GET");
  EXPECT_EQ(all.value, 4097);
  // Channel 13 is coil 17; the module takes bit 0 of the value's low byte.
  ASSERT_EQ(Ask(o, 1, "START", "control", {{"node", Node(1, 13)}}).command, "OK.START");
  for (const auto& [value, coil] : {std::pair{"3", 1}, {"2", 0}, {"257", 1}, {"256", 0}, {"1", 1}, {"0", 0}}) {
    EXPECT_EQ(Ask(o, 1, "SET", "control", {{"value", value}}).command, "OK.SET") << value;
    EXPECT_EQ(sim_->Coils(1)[17], coil) << value;
  }

  struct Case {
    const char* what;
    std::string node;  // empty: a session that never started
    std::string command;
    std::vector<std::pair<std::string, std::string>> params;
    std::string answer;
    std::string cause;
  };
  const std::vector<Case> cases = {
      {"SET on an input", Node(1, 3), "SET", {{"value", "1"}}, "ERROR.SET", "not an output channel"},
      {"SET without a channel", "", "SET", {{"value", "1"}}, "ERROR.SET", "not an output channel"},
      {"SET without a value", Node(1, 14), "SET", {}, "ERROR.SET", "no value"},
      {"GET level of channel 18", Node(1, 18), "GET", {{"name", "level"}}, "ERROR.GET", "no such channel"},
      {"GET of another name", Node(1, 0), "GET", {{"name", "levels"}}, "ERROR.GET", "no name"},
      {"another command", Node(1, 0), "EXECUTE", {}, "ERROR.EXECUTE", "no command"},
  };
  int32_t session = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++session;
    o.AddSession(session, b_, BaseString("control"));
    if (!c.node.empty()) {
      ASSERT_EQ(Ask(o, session, "START", "control", {{"node", c.node}}).command, "OK.START");
    }
    const Answer got = Ask(o, session, c.command, "control", c.params);
    EXPECT_EQ(got.command, c.answer);
    EXPECT_EQ(got.cause, c.cause);
    o.DeleteSession(session);
  }
  // A SET that the module refuses answers its cause.
  ASSERT_EQ(sim_->Command("exception 1 4"), "ok");
  const Answer refused = Ask(o, 1, "SET", "control", {{"value", "1"}});
  EXPECT_EQ(refused.command, "ERROR.SET");
  EXPECT_EQ(refused.cause, "exception reply 4");
  // Channel 12 (coil 16) stayed on; no SET reached an input's coil or
  // the unused coils between inputs and outputs.
  const std::vector<int> coils = sim_->Coils(1);
  EXPECT_EQ(std::vector<int>(coils.begin() + 16, coils.end()), (std::vector<int>{1, 0, 0, 0, 0, 0}));
  EXPECT_EQ(std::vector<int>(coils.begin() + 1, coils.begin() + 16), std::vector<int>(15, 0));
  // START on another interface.
  o.AddSession(30, c_, BaseString("control.other"));
  EXPECT_EQ(Ask(o, 30, "START", "control.other", {{"node", Node(1, 0)}}).command, "ERROR.START");
  EXPECT_EQ(Ask(o, 99, "GET", "control", {{"name", "level"}}).command, "ERROR.GET");  // never added
}

TEST_F(ComAdamServiceTest, AlarmsAfterTheirPollsAndOnlyToTheirChannel) {
  // make on 2 needing 3 polls (100 / 50 + 1), break on 4 needing 1; 18 and
  // 31 are refused: the module has no such levels.
  Configure(Module(0, 1, sim_->Port(1), 50,
                   Alarm(0, 2, "make", 100) + Alarm(1, 4, "break", 0) + Alarm(2, 18, "make", 0) +
                       Alarm(3, 31, "break", 0)));
  sim_->SetInput(1, 2, 1);  // channel 2 open: "make" is when it reads 0
  StartRoot();
  TuvoServiceObject o = Object(Node(1, 2));
  ComAdamUnitServiceObject& unit = Impl(o);
  EXPECT_TRUE(Logged(kLogError, "alarmId error"));
  EXPECT_EQ(unit.GetAlarmEntry(18).kind, AlarmEntry::kNone);
  EXPECT_EQ(unit.GetAlarmEntry(31).kind, AlarmEntry::kNone);
  EXPECT_EQ(unit.GetAlarmEntry(2).required, 3);
  EXPECT_FALSE(unit.IsPolling());

  ASSERT_EQ(Open(o, a_, 1, "control.event", Node(1, 2)).command, "OK.START");
  ASSERT_EQ(Open(o, b_, 2, "control.event", Node(1, 4)).command, "OK.START");
  ASSERT_EQ(Open(o, c_, 3, "control.event", Node(1, 18)).command, "OK.START");
  EXPECT_TRUE(unit.IsPolling());
  ASSERT_TRUE(WaitForPolls(unit, unit.GetPollCount(), 2));

  // The contact closes: one REPORT, not at the first poll that sees it
  // (a poll counts when it begins, so the one under way may see it too).
  const int64_t before = unit.GetPollCount();
  sim_->SetInput(1, 2, 0);
  ASSERT_TRUE(a_.WaitForReports(1));
  EXPECT_GE(unit.GetPollCount() - before, 2);
  ASSERT_TRUE(WaitForPolls(unit, unit.GetPollCount(), 3));
  EXPECT_EQ(a_.Reports(), 1);  // held: no second report
  // Channel 4 reads 0: "break" when it opens.
  sim_->SetInput(1, 4, 1);
  ASSERT_TRUE(b_.WaitForReports(1));
  EXPECT_EQ(a_.Reports(), 1);
  // Open, then closed again: a second alarm.
  sim_->SetInput(1, 2, 1);
  ASSERT_TRUE(WaitForPolls(unit, unit.GetPollCount(), 2));
  sim_->SetInput(1, 2, 0);
  ASSERT_TRUE(a_.WaitForReports(2));
  EXPECT_EQ(c_.Reports(), 0);

  // STOP keeps polling; deleting the last event session ends it.
  EXPECT_EQ(Ask(o, 1, "STOP", "control.event").command, "OK.STOP");
  EXPECT_TRUE(unit.IsPolling());
  for (const int32_t s : {1, 2, 3}) o.DeleteSession(s);
  EXPECT_FALSE(unit.IsPolling());
  // A new subscriber polls again, and a channel already in its condition
  // raises nothing until it has left it.
  ASSERT_EQ(Open(o, a_, 4, "control.event", Node(1, 2)).command, "OK.START");
  EXPECT_TRUE(unit.IsPolling());
  ASSERT_TRUE(WaitForPolls(unit, unit.GetPollCount(), 4));
  EXPECT_EQ(a_.Reports(), 2);
}

TEST_F(ComAdamServiceTest, RequestsWhilePollingShareNothing) {
  Configure(Module(0, 1, sim_->Port(1), 50, Alarm(0, 0, "make", 0)));
  StartRoot();
  TuvoServiceObject o = Object(Node(1, 0));
  ASSERT_EQ(Open(o, a_, 1, "control.event", Node(1, 0)).command, "OK.START");
  ASSERT_EQ(sim_->Command("split 1 3"), "ok");  // every poll's reply in pieces
  sim_->SetInput(1, 7, 1);
  std::atomic<int32_t> wrong{0};
  std::vector<std::thread> clients;
  for (int32_t t = 0; t < 4; ++t) {
    o.AddSession(10 + t, b_, BaseString("control"));
    ASSERT_EQ(Ask(o, 10 + t, "START", "control", {{"node", Node(1, 7)}}).command, "OK.START");
    clients.emplace_back([&, t] {
      for (int32_t i = 0; i < 15; ++i) {
        const Answer level = Ask(o, 10 + t, "GET", "control", {{"name", i % 2 == 0 ? "level" : "levelAll"}});
        if (level.command != "OK.GET" || level.value != (i % 2 == 0 ? 1 : 1 << 7)) ++wrong;
      }
    });
  }
  for (auto& c : clients) c.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_FALSE(Logged(kLogError, "ADAM Read error"));
}

}  // namespace
}  // namespace tuvo::adam
