#pragma once
// How the KD-103 build's manager start turns the configuration of
// "tuvo.com.kd-103" and then "tuvo.com.kd-106" into the unit table, its
// sessions and the service objects:
//   search[0]                      control.search     once, with the first name
//   <name>[0]/unit[U]/ch[C]        control.event      every "alarmChList" entry (C 0-2)
//   <name>[0]/unit[U]/ch[C]        control.camera     every "jpegChList" entry, when "alarmOut" is 1
//   <name>[0]/unit[U]/ch[C]        stream.video.jpeg  every "jpegChList" entry (multicast or not)
// The units of both names share the table's 64 slots: a unit's slot is its
// entry's own value, moved on by the number of the first name's entries for
// the second name; a slot outside 0-63 is refused with an ERROR record, and
// so is a unit whose id an earlier unit of either name has (the objects
// reach a unit's sessions by its id alone).
#include <cstdint>
#include <string>

#include "services/device-family/core/com_brev_service_build.h"

namespace tuvo::kd103 {

inline constexpr const char* kKd103Name = "tuvo.com.kd-103";
inline constexpr const char* kKd106Name = "tuvo.com.kd-106";

class Kd103ServiceBuild final : public ComBrevServiceBuild {
 public:
  bool Build(ComBrevBuildSite& site) override;
};

}  // namespace tuvo::kd103
