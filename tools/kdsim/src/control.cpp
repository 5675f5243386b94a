// The control channel of the tests: one command per line, one answer line
// ("ok ..." or "error ...").
#include <algorithm>
#include <sstream>
#include <string_view>

#include "models.h"
#include "parse_int.h"
#include "simulator.h"
#include "unit_config.h"

namespace kdsim {
namespace {

constexpr const char* kHelp =
    "ok commands: pin U P make|break; motion U I on|off; model U NAME; fault U split|badend|closemid|401|456|hugesize|badsize|tiny|junk|badlen|stampjump|slowread [N]; "
    "fault U longlen|page0|duppage|zchange|wrongseq|foreign|flood [N]; fault U refuse STATUS [N]; fault U delay MS; fault U busy [N]; fault U alarmreg RESULT [N]; alarm U INPUT EVENT [spoof]; fault U silence MS; fault U clear; alarmto U IP:PORT|none; udpalarm U TEXT; hold U audio|serial1|serial2 IP|none; counters U; state U; outage on|off; quit";

std::string CountersText(Unit& u) {
  auto& c = u.counters();
  std::ostringstream o;
  o << "ok requests=" << c.requests << " unauthorized=" << c.unauthorized << " bad_requests=" << c.bad_requests
    << " unescaped=" << c.unescaped << " pictures=" << c.pictures << " picture_bytes=" << c.picture_bytes
    << " late_pictures=" << c.late_pictures << " audio_out_packets=" << c.audio_out_packets
    << " audio_in_bytes=" << c.audio_in_bytes << " audio_in_packets=" << c.audio_in_packets
    << " audio_in_skipped=" << c.audio_in_skipped << " alarm_blocks=" << c.alarm_blocks
    << " keepalive_bytes=" << c.keepalive_bytes << " serial_frames=" << c.serial_frames
    << " serial_refused=" << c.serial_refused << " reservations=" << c.reservations
    << " refused_connections=" << c.refused_connections << " mcast_datagrams=" << c.mcast_datagrams
    << " mcast_pictures=" << c.mcast_pictures << " udp_requests=" << c.udp_requests
    << " udp_datagrams=" << c.udp_datagrams << " udp_unknown=" << c.udp_unknown
    << " foreign_datagrams=" << c.foreign_datagrams << " text_alarms=" << c.text_alarms;
  return o.str();
}

std::string State(Unit& u) {
  std::ostringstream o;
  const auto cam = u.CameraState();
  o << "ok model=" << u.model().name << " pan=" << cam.pan << " tilt=" << cam.tilt << " zoom=" << cam.zoom
    << " moving=" << cam.moving << " auto_pan=" << cam.auto_pan << " out1=" << u.OutputPin(1)
    << " out2=" << u.OutputPin(2);
  // Ports count from 0 here but from 1 in the answer, so p = 0 prints as "serial1.pan". A port
  // without a state is left out, so readers should go by the key and not by the position.
  for (int p = 0; p < 2; ++p) {
    if (auto s = u.SerialState(p)) {
      o << " serial" << p + 1 << ".pan=" << s->pan << " serial" << p + 1 << ".tilt=" << s->tilt << " serial" << p + 1
        << ".zoom=" << s->zoom << " serial" << p + 1 << ".wiper=" << s->wiper << " serial" << p + 1
        << ".light=" << s->light;
    }
  }
  o << " record=" << u.record_file();
  return o.str();
}

}  // namespace

// The pointer is borrowed, as udp_cameras_ keeps ownership. Null means that no UDP camera has this
// id, though a unit of another kind may.
UdpCamera* Simulator::FindUdpCamera(int id) {
  for (auto& camera : udp_cameras_) {
    if (camera->unit_id() == id) return camera.get();
  }
  return nullptr;
}

// Handles the commands that concern UDP cameras. A string is the final answer, while nullopt hands
// the line back to Command, which goes on with its own checks.
std::optional<std::string> Simulator::UdpCommand(const std::vector<std::string>& w) {
  const bool alarm = w[0] == "alarm";
  // The size test comes first because w[2] exists only with three or more words. Other fault names
  // go on to Command even for a UDP camera.
  const bool fault = w[0] == "fault" && w.size() >= 3 && (w[2] == "delay" || w[2] == "busy" || w[2] == "alarmreg");
  const bool state = w[0] == "state";
  if (!alarm && !fault && !state) return std::nullopt;
  int id = -1;
  if (w.size() < 2 || !ParseInt(w[1], id)) return std::nullopt;  // the general usage answer
  UdpCamera* camera = FindUdpCamera(id);
  if (state) {
    // A unit that is no UDP camera gets the plain state answer from Command, without the udp
    // fields.
    if (!camera) return std::nullopt;
    const UdpControlState c = camera->ControlState();
    std::string text = State(*FindUnit(id)) + " udp.pan=" + std::to_string(c.pan) + " udp.tilt=" +
                       std::to_string(c.tilt) + " udp.zoom=" + std::to_string(c.zoom) + " udp.mode=" +
                       std::to_string(c.mode) + " udp.alarm_out=" + std::to_string(c.alarm_out) +
                       " udp.auto_focus=" + std::to_string(c.auto_focus) + " udp.alarm_to=";
    // Commas go between the entries only; with no entries the answer ends in "udp.alarm_to=".
    for (std::size_t i = 0; i < c.alarm_to.size(); ++i) text += (i > 0 ? "," : "") + c.alarm_to[i];
    return text;
  }
  // A unit number that does not exist at all also gets this answer, since only the UDP cameras
  // were searched.
  if (!camera) return "error unit " + w[1] + " is no UDP camera";
  if (alarm) {
    int input = 0;
    int event = 0;
    // Input and event must each lie in 0 to 65535, and a fifth word may only be "spoof". So "alarm
    // 2 1 7" sends input 1 and event 7 plainly, and "alarm 2 1 7 spoof" passes true as the last
    // argument.
    if (w.size() < 4 || w.size() > 5 || !ParseInt(w[2], input) || !ParseInt(w[3], event) || input < 0 ||
        input > 65535 || event < 0 || event > 65535 || (w.size() == 5 && w[4] != "spoof")) {
      return "error usage: alarm U INPUT EVENT [spoof]";
    }
    return "ok sent=" + std::to_string(camera->SendAlarm(input, event, w.size() == 5));
  }
  int n = 0;
  if (w[2] == "delay") {
    if (w.size() != 4 || !ParseInt(w[3], n) || n < 0 || n > 10000) return "error usage: fault U delay MS";
    camera->SetDelay(n);
    return "ok";
  }
  if (w[2] == "busy") {
    // The count is 1 when left out, so "fault 2 busy" sets 1 and "fault 2 busy 3" sets 3. It has
    // no range check, so a negative count is passed on too.
    n = 1;
    if (w.size() > 4 || (w.size() == 4 && !ParseInt(w[3], n))) return "error usage: fault U busy [N]";
    camera->SetBusy(n);
    return "ok";
  }
  int result = 0;
  // Here the result comes before the count: "fault 2 alarmreg 5" sets result 5 with count 1, and
  // "fault 2 alarmreg 5 3" sets it with count 3.
  n = 1;
  if (w.size() < 4 || w.size() > 5 || !ParseInt(w[3], result) || result < 0 || result > 65535 ||
      (w.size() == 5 && !ParseInt(w[4], n))) {
    return "error usage: fault U alarmreg RESULT [N]";
  }
  camera->SetRegistrationResult(result, n);
  return "ok";
}

// Runs one line and returns its one answer. The checks narrow step by step: commands without a
// unit, then the command name, the unit number, the unit itself, and last the arguments of each
// command.
std::string Simulator::Command(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  // Splitting at white space drops the number of spaces, which is why udpalarm goes back to the
  // line itself for its text.
  for (std::string t; in >> t;) w.push_back(t);
  if (w.empty()) return "error empty command";
  if (w[0] == "help") return kHelp;
  // Must come before the general fault branch, which does not know delay, busy and alarmreg and
  // would answer "unknown fault".
  if (auto answer = UdpCommand(w)) return *answer;
  if (w[0] == "quit") {
    RequestStop();
    return "ok bye";
  }
  if (w[0] == "outage") {
    if (w.size() != 2 || (w[1] != "on" && w[1] != "off")) return "error usage: outage on|off";
    return SetOutage(w[1] == "on") ? "ok" : "error kdsim is stopping";
  }
  // The name is checked before the unit number, so a mistyped command is reported as unknown and
  // not as a usage error. A new unit command has to be listed here as well as handled below.
  static constexpr std::string_view kCommands[] = {"pin", "motion", "model", "fault", "hold", "counters", "state",
                                                     "alarmto", "udpalarm"};
  if (std::find(std::begin(kCommands), std::end(kCommands), w[0]) == std::end(kCommands)) {
    // The name is cut to 40 characters so that a long line of junk does not come back whole.
    return "error unknown command " + w[0].substr(0, 40) + " (try help)";
  }
  int id = -1;
  if (w.size() < 2 || !ParseInt(w[1], id)) return "error usage: " + w[0] + " UNIT ...";
  Unit* u = FindUnit(id);
  if (!u) return "error no unit " + w[1];
  if (w[0] == "counters") return CountersText(*u);
  if (w[0] == "state") return State(*u);
  if (w.size() < 3) return "error missing argument";
  const bool textAlarms = u->model().family == Family::kTextAlarmCamera;
  // The pin is set before the alarm is tried, so after "no alarm sent" it keeps its new status.
  // With no destination set, closing a pin succeeds silently. Pin 2 sends the text "Alarm2".
  if (w[0] == "pin" && w.size() == 4) {
    int pin = 0;
    if (!ParseInt(w[2], pin) || !u->SetPin(pin, w[3])) return "error bad pin or status";
    // The KD-103 and KD-106 tell a pin that closes by datagram.
    if (textAlarms && w[3] == "make" && !u->AlarmTarget().empty() && !u->SendTextAlarm("Alarm" + std::to_string(pin))) {
      return "error no alarm sent";
    }
    return "ok";
  }
  if (w[0] == "motion" && w.size() == 4) {
    int input = 0;
    if (!ParseInt(w[2], input) || (w[3] != "on" && w[3] != "off")) return "error bad input or status";
    if (!u->SetMotion(input, w[3] == "on")) return "error bad input";
    // As with pins, the motion state is already set when sending fails. The text is the same for
    // every input, and "off" sends nothing.
    if (textAlarms && w[3] == "on" && !u->AlarmTarget().empty() && !u->SendTextAlarm("Motion")) {
      return "error no alarm sent";
    }
    return "ok";
  }
  if (w[0] == "alarmto") {
    if (w[2] != "none" && !ParseAlarmTarget(w[2])) return "error usage: alarmto U IP:PORT|none";
    // An empty target means no destination, which is what the pin, motion and udpalarm branches
    // test for.
    u->SetAlarmTarget(w[2] == "none" ? "" : w[2]);
    return "ok";
  }
  // The search for the text starts behind the unit number, so a text that begins with the same
  // digits is still found. In "udpalarm 3 3  a" the unit is at index 9 and the text at index 11,
  // and "3  a" is sent with both spaces.
  if (w[0] == "udpalarm") {
    // The rest of the line as it was typed, spaces and all.
    const auto at = line.find(w[2], line.find(w[1]) + w[1].size());
    if (u->AlarmTarget().empty()) return "error no alarm destination (alarmto)";
    return u->SendTextAlarm(line.substr(at)) ? "ok" : "error no alarm sent";
  }
  if (w[0] == "model") return u->SetModel(w[2]) ? "ok" : "error unknown model";
  if (w[0] == "hold" && w.size() == 4) {
    Resource r;
    if (w[2] == "audio") {
      r = Resource::kAudioIn;
    } else if (w[2] == "serial1") {
      r = Resource::kSerial1;
    } else if (w[2] == "serial2") {
      r = Resource::kSerial2;
    } else {
      return "error unknown resource";
    }
    u->Hold(r, w[3] == "none" ? "" : w[3]);
    return "ok";
  }
  if (w[0] == "fault") {
    // The count is read before the fault name is looked at, so a fourth word that is no number
    // gives "bad count" even for an unknown fault.
    int n = -1;
    if (w.size() > 3 && !ParseInt(w[3], n)) return "error bad count";
    if (w[2] == "clear") {
      u->ClearFaults();
      return "ok";
    }
    if (w[2] == "refuse") {
      int status = 0;
      if (w.size() < 4 || !ParseInt(w[3], status) || status < 0 || status > 65535) {
        return "error usage: fault U refuse STATUS [N]";
      }
      // For refuse the fourth word is the status, so the count moves to the fifth: "fault 1 refuse
      // 503 2" sets status 503 with count 2.
      int count = 1;
      if (w.size() > 4 && !ParseInt(w[4], count)) return "error bad count";
      u->SetRefusal(status, count);
      return "ok";
    }
    if (w[2] == "silence") {
      // The time is required and may be at most 600000 ms, which is ten minutes.
      if (w.size() != 4 || n < 0 || n > 600000) return "error usage: fault U silence MS";
      u->SetSilence(std::chrono::milliseconds(n));
      return "ok";
    }
    // Each branch below either sets f or returns, so f has a value by the time SetFault gets it.
    Fault f;
    if (w[2] == "split") {
      f = Fault::kSplit;
    } else if (w[2] == "badend") {
      f = Fault::kBadEnd;
    } else if (w[2] == "closemid") {
      f = Fault::kCloseMid;
    } else if (w[2] == "401") {
      f = Fault::kUnauthorized;
    } else if (w[2] == "456") {
      f = Fault::kNotEncoded;
    } else if (w[2] == "hugesize") {
      f = Fault::kHugeSize;
    } else if (w[2] == "badsize") {
      f = Fault::kBadSize;
    } else if (w[2] == "tiny") {
      f = Fault::kTiny;
    } else if (w[2] == "junk") {
      f = Fault::kJunk;
    } else if (w[2] == "badlen") {
      f = Fault::kAudioBadLength;
    } else if (w[2] == "stampjump") {
      f = Fault::kAudioStampJump;
    } else if (w[2] == "slowread") {
      f = Fault::kAudioSlowRead;
    } else if (w[2] == "longlen") {
      f = Fault::kUdpLongLength;
    } else if (w[2] == "page0") {
      f = Fault::kUdpPageZero;
    } else if (w[2] == "duppage") {
      f = Fault::kUdpDuplicatePage;
    } else if (w[2] == "zchange") {
      f = Fault::kUdpPageCountChange;
    } else if (w[2] == "wrongseq") {
      f = Fault::kUdpWrongSequence;
    } else if (w[2] == "foreign") {
      f = Fault::kUdpForeign;
    } else if (w[2] == "flood") {
      f = Fault::kUdpFlood;
    } else {
      return "error unknown fault";
    }
    // Without a count split and slowread stay on; the others spoil one event.
    if (w.size() == 3) n = f == Fault::kSplit || f == Fault::kAudioSlowRead ? -1 : 1;
    // "fault 1 split" arrives here with -1, "fault 1 tiny" with 1 and "fault 1 split 3" with 3.
    u->SetFault(f, n);
    return "ok";
  }
  // Reached when pin, motion or hold has the wrong number of words, such as "pin 1 2", because
  // their branches ask for exactly four.
  return "error unknown command (try help)";
}

}  // namespace kdsim
