// tuvo.com.brevlinks from its configuration files: the objects the six names
// give and how channels are numbered across them, the lookups, the port
// rule, and the picture objects serving clients: rates combined, pictures
// decorated and handed out, the recording flag tied to its session.
#include <gtest/gtest.h>

#include "services/com-brevlinks/service/com_brevlinks_service.h"
#include "services/com-brevlinks/stream/com_brev_service_object_udp_jpeg_ctrl.h"
#include "services/com-brevlinks/stream/tests/brevlinks_test_support.h"
#include "services/device-family/core/tests/manager_fixture.h"

namespace tuvo::test {
namespace {

using BrevManager = ComBrevServiceObjectManagerBrevlinks;
using PictureObject = ComBrevServiceObjectUdpJpegCtrl;

constexpr const char* kNode107 = "tuvo.com.kd-107[0]/unit[1]/ch[0]";
constexpr const char* kNode102 = "tuvo.com.kd-102[0]/unit[2]/ch[0]";

std::string CameraUnit(int32_t slot, int32_t id, const std::string& ip, int32_t port, const std::string& mode = "") {
  return "\t\t<unit type=\"long\" value=\"" + std::to_string(slot) + "\"><id type=\"long\" value=\"" +
         std::to_string(id) + "\"/><ip value=\"" + ip + "\"/><jpegPort type=\"long\" value=\"" +
         std::to_string(port) + "\"/><password value=\"cam-pass\"/><jpegChList type=\"list\" class=\"ch\">" +
         "<ch type=\"long\" value=\"0\"><id type=\"long\" value=\"0\"/><name value=\"cam" + std::to_string(id) +
         "\"/><transmissionMode value=\"" + mode + "\"/></ch></jpegChList></unit>\r\n";
}

std::string Units(const std::string& units) {
  return std::string(kListTemplates) + "\t<unitList type=\"list\" class=\"unit\">\r\n" + units + "\t</unitList>\r\n";
}

TuvoMessage Request(int32_t session, const char* command, std::optional<int32_t> rate = std::nullopt) {
  TuvoMessage m(0, 0, kMakeShared);
  UtilValues v = m.GetValues();
  UtilTypedValue number(0, 0, kMakeOwning);
  number.SetLong(session);
  v.PutValue(PathText("/header/session"), number);
  v.PutValue(PathText("/command"), UtilTypedValue(command, 0, kMakeOwning));
  v.PutValue(PathText("/interface"), UtilTypedValue("stream.video.jpeg", 0, kMakeOwning));
  if (rate) {
    UtilTypedValue r(0, 0, kMakeOwning);
    r.SetLong(*rate);
    v.PutValue(PathText("/param/rate"), r);
  }
  return m;
}

class BrevlinksServiceTest : public Kd109ManagerTest {
 protected:
  BrevlinksServiceTest() {
    managerEntry_.reset();  // the root registers its own
    prototypes_.clear();
    Clock::Reset();
  }
  ~BrevlinksServiceTest() override {
    root_.reset();
    sim_.reset();
  }

  // kdsim with two cameras; configuration: two units of tuvo.com.kd-107 with
  // the same id (the first serves), one without address, one unit of
  // tuvo.com.kd-102; no files for the other four names.
  void Configure(const std::string& mode107 = "") {
    sim_ = std::make_unique<Kdsim>(std::vector<std::string>{"id=0 model=KD-107 addr=127.0.0.41 pass=cam-pass",
                                                            "id=1 model=KD-102 addr=127.0.0.42 pass=cam-pass"});
    ASSERT_TRUE(sim_->Ready());
    WriteConfig(conf_ / "tuvo_config.xml", Doc("\t<unit><groupNum type=\"long\" value=\"0\"/></unit>\r\n"));
    listPort_ = ReservedPort();
    WriteConfig(conf_ / "tuvo.discovery_config.xml",
                Doc("\t<serviceList type=\"list\"><_service><name value=\"tuvo.com.kd-107\"/><group type=\"long\" "
                    "value=\"0\"/><ip value=\"127.0.0.1\"/><port type=\"long\" value=\"" +
                    std::to_string(listPort_) + "\"/></_service></serviceList>\r\n"));
    WriteName("tuvo.com.kd-107", Units(CameraUnit(0, 1, "127.0.0.41", sim_->Unit(0).udp, mode107) +
                                       CameraUnit(1, 1, "127.0.0.99", 9) + CameraUnit(2, 5, "", 9)));
    WriteName("tuvo.com.kd-102", Units(CameraUnit(0, 2, "127.0.0.42", sim_->Unit(1).udp)));
  }
  bool StartRoot(int32_t port) {
    root_ = std::make_unique<ComBrevlinksService>();
    return root_->Start(port);
  }
  BrevManager& M() {
    return *static_cast<BrevManager*>(UtilObjectFactory<TuvoServiceObjectManager>::Instance()->Get(0));
  }
  TuvoServiceObject Object(const char* node) {
    return M().GetServiceObject(BaseString(node), BaseString("stream.video.jpeg"), nullptr);
  }
  static PictureObject& Impl(TuvoServiceObject& o) { return *static_cast<PictureObject*>(o.GetImplementation()); }
  // A request's reply: "/command" and "/param/rate".
  static std::pair<std::string, int32_t> Ask(TuvoServiceObject& o, int32_t session, const char* command,
                                             std::optional<int32_t> rate = std::nullopt) {
    TuvoMessage m = Request(session, command, rate);
    o.Recv(m, 0);
    UtilValues v = m.GetValues();
    return {TextValue(v, "/command").value_or(""), LongValue(v, "/param/rate").value_or(INT32_MIN)};
  }

  // The clients outlive the root (ended first, in the destructor), whose
  // objects send to them.
  Recorder a_, b_;
  std::unique_ptr<Kdsim> sim_;
  std::unique_ptr<ComBrevlinksService> root_;
  int32_t listPort_ = 0;
};

TEST_F(BrevlinksServiceTest, MakesOnePictureObjectPerChannelNumberedAcrossTheNames) {
  Configure();
  ASSERT_TRUE(StartRoot(0));
  EXPECT_EQ(M().GetPort(), listPort_);
  EXPECT_EQ(M().GetObjectKeys(),
            (std::vector<std::string>{std::string("control.camera:") + kNode102, std::string("control.camera:") + kNode107,
                                      "control.event", std::string("stream.video.jpeg:") + kNode102,
                                      std::string("stream.video.jpeg:") + kNode107}));
  EXPECT_TRUE(Logged(kLogError, "LoadConfig error"));  // the names without files
  // Three channels were counted (the duplicate unit's too): kd-102's is the
  // third, so at 5 a second its requests run 200 * 2 / 3 ms into the period.
  Recorder& client = a_;
  TuvoServiceObject o = Object(kNode102);
  ASSERT_TRUE(o.HasImplementation());
  o.AddSession(7, client, BaseString("stream.video.jpeg"));
  EXPECT_EQ(Ask(o, 7, "START", 5), (std::pair<std::string, int32_t>{"OK.START", 5}));
  EXPECT_EQ(Impl(o).GetCameraSession()->GetOffset(), 133u);
  ASSERT_TRUE(client.WaitForPictures(2));
  for (const Delivery& d : client.All()) {
    EXPECT_EQ(d.type, kMessageJpeg);
    EXPECT_EQ(d.camera, "cam2");
  }
}

TEST_F(BrevlinksServiceTest, LookupsByInterface) {
  EXPECT_EQ(BrevManager::KeyOf("tuvo.com.kd-107[0]/unit[3]/ch[2]", "control.camera"),
            "control.camera:tuvo.com.kd-107[0]/unit[3]/ch[0]");
  EXPECT_EQ(BrevManager::KeyOf("anything", "control.event"), "control.event");
  EXPECT_EQ(BrevManager::KeyOf("tuvo.com.kd-107[0]/unit[3]/ch[2]", "stream.video.jpeg"),
            "stream.video.jpeg:tuvo.com.kd-107[0]/unit[3]/ch[2]");
  Configure();
  ASSERT_TRUE(StartRoot(0));
  EXPECT_FALSE(M().GetServiceObject(BaseString("tuvo.com.kd-107[0]/unit[5]/ch[0]"), BaseString("stream.video.jpeg"),
                                    nullptr)
                   .HasImplementation());  // the unit without address
  // Every channel of a unit reaches the camera control of its channel 0; one alarm server serves every node.
  EXPECT_TRUE(M().GetServiceObject(BaseString("tuvo.com.kd-107[0]/unit[1]/ch[3]"), BaseString("control.camera"),
                                   nullptr)
                  .HasImplementation());
  EXPECT_TRUE(M().GetServiceObject(BaseString("x"), BaseString("control.event"), nullptr).HasImplementation());
}

TEST_F(BrevlinksServiceTest, AListeningPortBelow1024FailsTheStart) {
  Configure();
  EXPECT_FALSE(StartRoot(1023));
  EXPECT_TRUE(Logged(kLogFatal, "settingPort error"));
  root_.reset();
  const int32_t port = ReservedPort();
  ASSERT_GE(port, 1024);
  EXPECT_TRUE(StartRoot(port));
  EXPECT_EQ(M().GetPort(), port);
}

TEST_F(BrevlinksServiceTest, TheFastestRequestWinsWithinTheOtherServicesRange) {
  Configure();
  ASSERT_TRUE(StartRoot(0));
  TuvoServiceObject o = Object(kNode107);
  Recorder& a = a_;
  Recorder& b = b_;
  o.AddSession(1, a, BaseString("stream.video.jpeg"));
  o.AddSession(2, b, BaseString("stream.video.jpeg"));
  struct Case {
    int32_t first, second, combined;
  };
  for (const Case& c : {Case{5, 15, 15}, Case{-5, -2, -2}, Case{3, 0, 3}, Case{0, 0, 0}, Case{2000, 1, 30},
                        Case{-5000, 0, -60}, Case{-1000000000, 0, -60}, Case{1, -5, 1}}) {
    SCOPED_TRACE(std::to_string(c.first) + " and " + std::to_string(c.second));
    EXPECT_EQ(Ask(o, 1, "START", c.first).first, "OK.START");
    EXPECT_EQ(Ask(o, 2, "START", c.second).first, "OK.START");
    EXPECT_EQ(Impl(o).GetCurrentRate(), c.combined);
    if (c.combined != 0) {
      EXPECT_EQ(Impl(o).GetCameraSession()->GetRate(), c.combined);
    }
  }
  // No rate: one picture a second, and the reply says so.
  EXPECT_EQ(Ask(o, 1, "START"), (std::pair<std::string, int32_t>{"OK.START", -1}));
  EXPECT_EQ(Ask(o, 2, "STOP").first, "OK.STOP");
  EXPECT_EQ(Impl(o).GetCurrentRate(), 1);  // a period of 1000 ms is rate 1, however it was asked for
  EXPECT_EQ(Ask(o, 1, "SET", 10).first, "OK.SET");
  EXPECT_EQ(Impl(o).GetCurrentRate(), 10);
  // A session the object does not know.
  EXPECT_EQ(Ask(o, 99, "START", 5).first, "ERROR.START");
  EXPECT_TRUE(Logged(kLogError, "no framerate map"));
  // The last one gone: the camera session stops.
  o.DeleteSession(1);
  EXPECT_EQ(Impl(o).GetCurrentRate(), 0);
}

TEST_F(BrevlinksServiceTest, PicturesCarryTheRecordingFlagOfTheirSessionOnly) {
  Configure("highSpeed");  // KD-107 can stream: stream mode
  ASSERT_TRUE(StartRoot(0));
  TuvoServiceObject o = Object(kNode107);
  Recorder& a = a_;
  Recorder& b = b_;
  o.AddSession(1, a, BaseString("stream.video.jpeg"));
  o.AddSession(2, b, BaseString("stream.video.jpeg"));
  ASSERT_EQ(Ask(o, 1, "START", 10).first, "OK.START");
  TuvoMessage rec = Request(1, "SET");
  rec.GetValues().PutValue(PathText("/param/rec"), UtilTypedValue(true, 0, kMakeOwning));
  rec.GetValues().PutValue(PathText("/param/alarm"), UtilTypedValue("a1", 0, kMakeOwning));
  o.Recv(rec, 0);
  ASSERT_TRUE(b.WaitFor([](const std::vector<Delivery>& all) { return !all.empty() && all.back().rec; }));
  EXPECT_TRUE(sim_->WaitForTraffic("udp 0 code=132 seq=1 value=1"));
  o.DeleteSession(1);  // it set the flag: the flag goes with it
  ASSERT_EQ(Ask(o, 2, "START", 10).first, "OK.START");
  const size_t before = b.All().size();
  ASSERT_TRUE(b.WaitFor([&](const std::vector<Delivery>& all) { return all.size() >= before + 3; }));
  const auto all = b.All();
  for (size_t i = before + 1; i < all.size(); ++i) EXPECT_FALSE(all[i].rec) << i;
  EXPECT_TRUE(a.All().size() <= before + 1);  // the session that left gets nothing more
}

}  // namespace
}  // namespace tuvo::test
