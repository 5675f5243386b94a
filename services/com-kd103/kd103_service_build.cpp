/*
 * Turns the unit lists of two service names into one shared device table, its running sessions and
 * the service objects clients address. The first name's pass installs the table and sets its
 * ports; the second name's pass only adds units to it, so the order of the names matters. For each
 * unit the table entry is filled before the sessions on that slot are started. The alarm receiver
 * starts last, when both lists have been walked.
 */
#include "services/com-kd103/kd103_service_build.h"

#include <memory>
#include <set>

#include "framework/base/system/util_system_info.h"
#include "services/com-kd103/kd103_client_wnd_win.h"
#include "services/device-family/core/com_brev_object_slots.h"
#include "services/device-family/core/unit_list_reader.h"

namespace tuvo::kd103 {
namespace {

constexpr const char* kSubject = "ComBrevServiceObjectManager";

std::string ChannelNode(const std::string& name, int32_t unitId, int32_t channel) {
  return name + "[0]/unit[" + std::to_string(unitId) + "]/ch[" + std::to_string(channel) + "]";
}

}  // namespace

bool Kd103ServiceBuild::Build(ComBrevBuildSite& site) {
  BaseLog& log = site.Log();
  const bool alarmOut = UtilSystemInfo(0).GetRegValue("alarmOut", 0, 0, 1) == 1;
  bool anyAlarmChannel = false;
  int32_t firstNameUnits = 0;
  std::set<int32_t> unitIds;  // ids served so far, of both names
  for (const std::string name : {kKd103Name, kKd106Name}) {
    // The loop variable is a std::string, so this compares text, not pointers.
    const bool first = name == kKd103Name;
    site.LoadName(name);  // failures are logged; the walk goes on
    UtilValues config = site.ActiveConfig(name);
    if (!config.IsValid()) {
      // A missing configuration ends the whole build, whereas a bad unit further down is only
      // skipped.
      log.Fatal(0, BaseString("/error/memory"), BaseString("GetActivePropertyInstance"));
      return false;
    }
    const UnitList units = ReadUnitList(config);
    int32_t alarmPort = -1;
    if (first) {
      // Must precede the unit loop, which falls back to this default; the second name's units use
      // it too.
      SetDefaultDevicePassword(units.defaultPassword);
      site.InstallWindow(std::make_unique<ComBrevClientWndWin>(site.DeviceContext()));
      if (config.Lock(0)) {
        alarmPort = config.GetLong(PathText("/comServiceInfo/alarmUdpPort"));
        config.Unlock(0);
      }
      WithKd103Table([&](ComBrevClientWndWin& t) {
        t.SetSearchHttpPort(units.searchHttpPort);
        t.SetAlarmReceivePort(alarmPort);
        return 0;
      }, 0);
      site.CreateObject(kSlotSearchCtrl, 0, kSearchNode, kInterfaceSearchCtrl);
      WithKd103Table([](ComBrevClientWndWin& t) { return t.StartSearchCtrl(); }, -1);
    }
    for (const UnitEntry& unit : units.units) {
      // With two entries in the first list, value 0 of the second name becomes slot 2, and 62
      // becomes 64, which is refused.
      const int32_t slot = unit.slotValue + (first ? 0 : firstNameUnits);
      // Skipped before the id is recorded, so an entry without address leaves its id free for a
      // later unit.
      if (unit.ip.empty()) continue;
      if (slot < 0 || slot >= tuvo::ComBrevClientWndWin::kUnits) {
        // The table has 64 slots; a unit beyond them is not served.
        log.Error(0, BaseString(kSubject), BaseString("unit index error"), slot);
        continue;
      }
      const int32_t id = unit.id;
      if (!unitIds.insert(id).second) {
        // The objects reach a unit's sessions by its id alone: a second unit
        // with the same id (in either name) would drive the first one's.
        log.Error(id, BaseString(kSubject), BaseString("unit id error"), id);
        continue;
      }
      WithKd103Table([&](ComBrevClientWndWin& t) {
        return t.SetUnitInfo(slot, id, unit.ip, unit.httpPort, unit.jpegPort, unit.userName,
                             unit.password.value_or(GetDefaultDevicePassword()), name);
      }, false);
      for (const ChannelEntry& ch : unit.alarmChannels) {
        anyAlarmChannel = true;
        site.CreateObject(kSlotAlarmCtrl, ch.nodeId, ChannelNode(name, id, ch.id), kInterfaceAlarmCtrl);
      }
      for (const ChannelEntry& ch : unit.jpegChannels) {
        const std::string node = ChannelNode(name, id, ch.id);
        if (alarmOut) site.CreateObject(kSlotCameraCtrl, ch.nodeId, node, kInterfaceCameraCtrl);
        // Only the exact text "Multicast" selects the multicast slot; both kinds share one
        // interface name.
        const int32_t objectSlot = ch.transmissionMode == "Multicast" ? kSlotMulticastJpegStream : kSlotJpegStream;
        site.CreateObject(objectSlot, ch.nodeId, node, kInterfaceJpegStream);
        // Only channel 0 has a session; the table refuses the others.
        WithKd103Table([&](ComBrevClientWndWin& t) {
          return t.StartJpegStream(slot, id, ch.id, ch.framerate, ch.framesize, name);
        }, -1);
      }
      if (alarmOut) WithKd103Table([&](ComBrevClientWndWin& t) { return t.StartHttpCtrl(slot, id, name); }, -1);
    }
    // Counts every entry, including skipped ones, so a refused unit does not shift the second
    // name's slots.
    if (first) firstNameUnits = static_cast<int32_t>(units.units.size());
  }
  // One alarm channel under either name is enough.
  if (anyAlarmChannel) WithKd103Table([](ComBrevClientWndWin& t) { return t.StartUdpCtrl(); }, -1);
  return true;
}

}  // namespace tuvo::kd103
