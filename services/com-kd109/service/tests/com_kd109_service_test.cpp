// The root: its registration table, the reverse unregistration, and start
// and stop through the manager.
#include "services/com-kd109/service/com_kd109_service.h"

#include <gtest/gtest.h>

#include <vector>

#include "services/device-family/core/tests/manager_fixture.h"

namespace tuvo::test {
namespace {

// One prototype's removal as its destructor saw it: managerGone is true when manager slot 0 was
// already empty at that moment.
struct Unregistration {
  int32_t slot;
  bool managerGone;
};
// The static list lives as long as the program, so entries of an earlier test may still be in it;
// a test that counts them clears it first.
std::vector<Unregistration>& Unregistrations() {
  static std::vector<Unregistration> order;
  return order;
}

// A prototype that notes when it is destroyed, and whether the manager was
// unregistered before it.
template <int32_t Slot>
class NotingObject final : public ComBrevServiceObjectOf<NotingObject<Slot>> {
 public:
  static constexpr ComBrevServiceObject::Identity kIdentity{"NotingObject", "control.test", "."};
  explicit NotingObject(int32_t argument, ObjectEnv env = DefaultObjectEnv())
      : ComBrevServiceObjectOf<NotingObject<Slot>>(kIdentity, argument, std::move(env)) {}
  ~NotingObject() override {
    Unregistrations().push_back({Slot, UtilObjectFactory<TuvoServiceObjectManager>::Instance()->Get(0) == nullptr});
  }
};

// The comma fold runs from left to right: for Slots 0, 1, 2 it adds the object of slot 0, then 1,
// then 2. Each slot needs a type of its own, since the destructor knows its number only from the
// template argument.
template <int32_t... Slots>
void AddNoting(ServiceObjectPrototypes& table, std::integer_sequence<int32_t, Slots...>) {
  (table.Add<NotingObject<Slots>>(Slots), ...);
}

class Kd109ServiceTest : public Kd109ManagerTest {
 protected:
  // The manager goes before the prototypes, as in the root's destructor. A slot still held here
  // would keep the root from registering its own entry there.
  Kd109ServiceTest() {
    // The fixture's manager and objects make way for the root's own.
    managerEntry_.reset();
    prototypes_.clear();
  }
};

TEST_F(Kd109ServiceTest, RegistersTheNinePrototypesAndTheManagerAndRemovesThemInReverse) {
  auto* objects = UtilObjectFactory<TuvoServiceObject>::Instance();
  auto* managers = UtilObjectFactory<TuvoServiceObjectManager>::Instance();
  auto* sessions = UtilObjectFactory<TuvoServerSession>::Instance();
  TuvoServerSession* session = sessions->Get(kServerSessionCommon);
  Unregistrations().clear();
  {
    ComKd109Service root([](ServiceObjectPrototypes& table) {
      AddNoting(table, std::make_integer_sequence<int32_t, kComBrevObjectSlotCount>());
    });
    // Runs over the whole capacity, so a prototype registered past the last expected slot would be
    // noticed too.
    for (int32_t slot = 0; slot < objects->GetCapacity(); ++slot) {
      EXPECT_EQ(objects->Get(slot) != nullptr, slot < kComBrevObjectSlotCount) << slot;
      EXPECT_EQ(root.GetPrototypeSlot(slot), slot < kComBrevObjectSlotCount ? slot : -1) << slot;
    }
    EXPECT_NE(managers->Get(0), nullptr);
    EXPECT_EQ(root.GetManagerSlot(), 0);
    // The host's network setup holds the common session already: the
    // root's registration keeps -1 and leaves that one alone.
    EXPECT_EQ(root.GetSessionSlot(), -1);
    EXPECT_TRUE(root.Pause());
    EXPECT_TRUE(root.Continue());
  }
  for (int32_t slot = 0; slot < objects->GetCapacity(); ++slot) EXPECT_EQ(objects->Get(slot), nullptr) << slot;
  EXPECT_EQ(managers->Get(0), nullptr);
  // The same pointer as before the root was built: its destructor took away only what it had
  // registered itself.
  EXPECT_EQ(sessions->Get(kServerSessionCommon), session);
  ASSERT_EQ(Unregistrations().size(), static_cast<size_t>(kComBrevObjectSlotCount));
  // With nine slots, entry 0 must come from slot 8 and entry 8 from slot 0.
  for (int32_t i = 0; i < kComBrevObjectSlotCount; ++i) {
    EXPECT_EQ(Unregistrations()[static_cast<size_t>(i)].slot, kComBrevObjectSlotCount - 1 - i);
    EXPECT_TRUE(Unregistrations()[static_cast<size_t>(i)].managerGone);
  }
}

TEST_F(Kd109ServiceTest, EmptySlotsStayEmptyAndAStartThatCannotServeFailsTheService) {
  ComKd109Service root([](ServiceObjectPrototypes& table) { table.Add<NotingObject<kSlotSearchCtrl>>(kSlotSearchCtrl); });
  EXPECT_EQ(root.GetPrototypeSlot(kSlotJpegStream), -1);
  EXPECT_EQ(root.GetPrototypeSlot(kSlotSearchCtrl), kSlotSearchCtrl);
  // No configuration at all.
  EXPECT_FALSE(root.Start(0));
  EXPECT_TRUE(Logged(kLogFatal, "LoadConfig error"));
  // Stop answers true whatever the manager did, so stopping a service whose start failed, even
  // repeatedly, still counts as done.
  EXPECT_TRUE(root.Stop());
  EXPECT_TRUE(root.Stop());  // the destructor stops a third time
}

TEST_F(Kd109ServiceTest, StartsTheManagerOnTheServiceListPort) {
  const int32_t port = ReservedPort();
  WriteCommon(std::to_string(port));
  WriteName("tuvo.com.kd-109", UnitListXml({{0, 1, "0.0.0.0", ""}}));
  ComKd109Service root([](ServiceObjectPrototypes& table) {
    AddNoting(table, std::make_integer_sequence<int32_t, kComBrevObjectSlotCount>());
  });
  ASSERT_TRUE(root.Start(0));
  // The port written to the common configuration comes back from the running manager and turns to
  // 0 after Stop; the device window is likewise there after Start and gone after Stop.
  EXPECT_EQ(Manager().GetPort(), port);
  EXPECT_TRUE(ComBrevDeviceWindow::Exists());
  EXPECT_TRUE(root.Stop());
  EXPECT_EQ(Manager().GetPort(), 0);
  EXPECT_FALSE(ComBrevDeviceWindow::Exists());
}

}  // namespace
}  // namespace tuvo::test
