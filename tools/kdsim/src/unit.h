// The running state of one simulated unit: model, faults to inject, alarm
// inputs, reservations, camera state and counters. Shared by the connection
// threads of the unit, so every member is guarded.
#pragma once
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "http_api.h"
#include "models.h"
#include "platform/sync/annotated_mutex.h"
#include "serial_camera.h"
#include "unit_config.h"

namespace kdsim {

using SteadyTime = std::chrono::steady_clock::time_point;

std::int64_t NowMs();  // steady milliseconds, the time base of the camera moves

struct Counters {
  std::atomic<std::uint64_t> requests{0}, unauthorized{0}, bad_requests{0}, unescaped{0};
  std::atomic<std::uint64_t> pictures{0}, picture_bytes{0}, late_pictures{0};
  std::atomic<std::uint64_t> audio_out_packets{0}, audio_in_bytes{0}, audio_in_packets{0}, audio_in_skipped{0};
  std::atomic<std::uint64_t> alarm_blocks{0}, keepalive_bytes{0};
  std::atomic<std::uint64_t> serial_frames{0}, serial_refused{0}, reservations{0}, refused_connections{0};
  std::atomic<std::uint64_t> mcast_datagrams{0}, mcast_pictures{0};
  // UDP cameras: requests read, datagrams sent, requests of unknown codes,
  // pictures sent from the foreign address.
  std::atomic<std::uint64_t> udp_requests{0}, udp_datagrams{0}, udp_unknown{0}, foreign_datagrams{0};
  // KD-103, KD-106: alarm datagrams sent.
  std::atomic<std::uint64_t> text_alarms{0};
};

enum class Fault {
  kSplit,
  kBadEnd,
  kCloseMid,
  kUnauthorized,
  kNotEncoded,
  kHugeSize,  // a picture whose size field declares 99999999999 bytes
  kBadSize,   // a picture whose size field holds letters
  kTiny,      // a whole picture of 300 bytes sent before the next one
  kJunk,      // bytes that are no picture sent before the next one
  kAudioBadLength,  // a spoiled sound packet (length field not 512) goes before the next one
  kAudioStampJump,  // the next sound packet's stamp jumps ahead
  kAudioSlowRead,   // the audio input reads in small pieces with pauses
  // UDP cameras, each spoiling the next picture sent:
  kUdpLongLength,       // the header's length field claims 100 bytes more than it carries
  kUdpPageZero,         // an extra data block numbered 0 goes before page 1
  kUdpDuplicatePage,    // page 1 goes twice
  kUdpPageCountChange,  // from page 2 on the blocks announce one page in all
  kUdpWrongSequence,    // header and pages carry the request's sequence + 1
  kUdpForeign,          // an acknowledgement and a picture come first from another address
  kUdpFlood,            // 200 code-only datagrams go before the picture
};

// The resources a client reserves over HTTP before it connects to them.
enum class Resource { kAudioIn = 0, kSerial1 = 1, kSerial2 = 2 };

class Unit {
 public:
  Unit(UnitConfig config, std::string password);

  const UnitConfig& config() const { return config_; }
  int id() const { return config_.id; }
  Counters& counters() { return counters_; }

  const ModelInfo& model() const;
  bool SetModel(const std::string& name);  // resets the parameter store

  bool CheckCredentials(const std::string& user, const std::string& password) const;
  const std::string& password() const { return password_; }

  // Faults: counts of the next events to spoil (-1: until cleared).
  void SetFault(Fault f, int count);
  bool TakeFault(Fault f);
  void SetSilence(std::chrono::milliseconds d);
  bool Silent() const;
  void ClearFaults();
  // UDP cameras: the next `count` requests (-1: until cleared) are answered
  // with camera status `status` instead of being served.
  void SetRefusal(int status, int count);
  bool TakeRefusal(int& status);

  // Alarm inputs.
  bool SetPin(int pin, const std::string& status);    // "make" / "break"
  bool SetMotion(int input, bool on);
  std::string AlarmBlock() const;
  // KD-103, KD-106: the alarm datagrams' destination ("IP:PORT", "" none),
  // and one datagram of `text` to it from the unit's address; false when
  // there is no destination or the datagram could not go.
  void SetAlarmTarget(const std::string& target);
  std::string AlarmTarget() const;
  bool SendTextAlarm(const std::string& text);
  std::uint64_t alarm_version() const { return alarm_version_.load(); }

  // Reservations. Reserve answers "200 OK" or "403 Forbidden".
  std::string Reserve(Resource r, const std::string& from_ip);
  std::string Release(Resource r, const std::string& from_ip);
  bool BeginUse(Resource r, const std::string& peer_ip);  // a data connection arrives
  void EndUse(Resource r);                                 // ... and goes
  bool StillReserved(Resource r, const std::string& peer_ip);
  void Hold(Resource r, const std::string& foreign_ip);   // another client holds it ("" frees)

  HttpReply Param(const Query& q);
  CameraPosition CameraState();
  std::string OutputPin(int pin);

  // Serial camera of port 0 or 1 (nullptr when the unit has none there).
  std::vector<std::vector<std::uint8_t>> SerialFeed(int port, std::span<const std::uint8_t> in);
  std::optional<SerialCameraStatus> SerialState(int port);

  // Audio that the system sends is appended to this file (when set).
  void SetRecordFile(const std::string& path);
  void RecordAudio(std::span<const std::uint8_t> audio);
  std::string record_file() const;

  std::uint32_t NextAudioStamp();  // 512 samples per packet, per unit

 private:
  struct Reservation {
    std::string ip;  // empty: free
    bool in_use = false;
    bool foreign = false;  // held by a client outside the test
    SteadyTime since{};
  };
  Reservation& Res(Resource r) { return reservations_[static_cast<int>(r)]; }

  const UnitConfig config_;
  const std::string password_;
  Counters counters_;

  mutable tuvo::Mutex mutex_;
  const ModelInfo* model_;
  std::unique_ptr<ParamStore> params_;
  std::map<Fault, int> faults_;
  int refusal_status_ = 0;
  int refusals_ = 0;
  SteadyTime silent_until_{};
  std::array<std::string, 4> pins_{"break", "break", "break", "break"};
  std::string alarm_target_;  // guarded by mutex_
  std::array<bool, 4> motion_{};
  std::atomic<std::uint64_t> alarm_version_{0};
  std::array<Reservation, 3> reservations_{};
  std::array<std::unique_ptr<SerialCamera>, 2> serial_;
  std::string record_path_;
  std::ofstream record_;
  std::uint32_t audio_stamp_ = 0;
};

}  // namespace kdsim
