/*
 * Keeps the changing state of one simulated unit behind a single mutex, so that several connection
 * threads can work on it at once. Tests plant faults, refusals and silence here, and the serving
 * code takes them one at a time. Reservations follow an order: Reserve, then BeginUse when the
 * data connection arrives, then EndUse, while StillReserved tells a running connection whether it
 * has lost its place. Parameter and serial camera calls are passed on with the time from NowMs.
 * The config and password never change after construction, so they are read without the lock.
 */
#include "unit.h"
#include "sessions.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace kdsim {
namespace {
// A reservation that no data connection takes up is given back after this.
constexpr auto kUnusedReservationLife = std::chrono::seconds(30);
}  // namespace

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The model pointer is dereferenced unchecked, so the config must name a model that FindModel
// knows; ParseUnitLine rejects others. A serial port set to "none" keeps a null pointer, which
// SerialFeed and SerialState test for.
Unit::Unit(UnitConfig config, std::string password)
    : config_(std::move(config)), password_(std::move(password)), model_(FindModel(config_.model)) {
  params_ = std::make_unique<ParamStore>(*model_);
  for (int p = 0; p < 2; ++p) {
    if (config_.serial_models[p] != "none") serial_[p] = std::make_unique<SerialCamera>(config_.serial_models[p]);
  }
  // Unit ids start 0x100000 samples apart, room for 2048 packets of 512, so streams of different
  // units are easy to tell apart: unit 0 starts at 512, unit 1 at 1049088. The unsigned product
  // wraps for ids from 4096 on.
  audio_stamp_ = static_cast<std::uint32_t>(config_.id) * 0x100000u + 512u;
  alarm_target_ = config_.alarm_to;
}

void Unit::SetAlarmTarget(const std::string& target) {
  tuvo::MutexLock lock(mutex_);
  alarm_target_ = target;
}

std::string Unit::AlarmTarget() const {
  tuvo::MutexLock lock(mutex_);
  return alarm_target_;
}

bool Unit::SendTextAlarm(const std::string& text) {
  std::string ip;
  int port = 0;
  // AlarmTarget copies the text under the lock and lets go of it, so the mutex is not held during
  // the socket calls below.
  if (!ParseAlarmTarget(AlarmTarget(), &ip, &port)) return false;
  // From the unit's own address: the service knows its cameras by it.
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in from{};
  from.sin_family = AF_INET;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  // The chain stops at the first failure, so nothing is sent unless the bind to the unit's address
  // worked. The source port stays 0, which lets the system pick one. A datagram counts as sent
  // only when its whole length was accepted.
  const bool sent = ::inet_pton(AF_INET, config_.addr.c_str(), &from.sin_addr) == 1 &&
                    ::inet_pton(AF_INET, ip.c_str(), &to.sin_addr) == 1 &&
                    ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
                    ::sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
                        static_cast<ssize_t>(text.size());
  ::close(fd);
  if (sent) ++counters_.text_alarms;
  return sent;
}

const ModelInfo& Unit::model() const {
  tuvo::MutexLock lock(mutex_);
  return *model_;
}

bool Unit::SetModel(const std::string& name) {
  const ModelInfo* m = FindModel(name);
  if (!m) return false;
  tuvo::MutexLock lock(mutex_);
  model_ = m;
  params_ = std::make_unique<ParamStore>(*m);
  // A new model can have other pins and inputs, so the alarm block may read differently from here
  // on.
  ++alarm_version_;
  return true;
}

bool Unit::CheckCredentials(const std::string& user, const std::string& password) const {
  // Compare every byte whatever the first difference, so timing tells nothing.
  auto same = [](const std::string& a, const std::string& b) {
    unsigned diff = a.size() != b.size();
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
  };
  // Both results are computed before they are joined; a direct && would skip the password
  // comparison after a wrong user.
  const bool u = same(user, config_.user);
  const bool p = same(password, password_);
  return u && p;
}

void Unit::SetFault(Fault f, int count) {
  tuvo::MutexLock lock(mutex_);
  faults_[f] = count;
}

// Uses up one planted fault. With a count of 2 the next two calls return true and the third false;
// a negative count is never lowered and lasts until ClearFaults or a new SetFault.
bool Unit::TakeFault(Fault f) {
  tuvo::MutexLock lock(mutex_);
  auto it = faults_.find(f);
  if (it == faults_.end() || it->second == 0) return false;
  if (it->second > 0) --it->second;
  return true;
}

void Unit::SetSilence(std::chrono::milliseconds d) {
  tuvo::MutexLock lock(mutex_);
  silent_until_ = std::chrono::steady_clock::now() + d;
}

bool Unit::Silent() const {
  tuvo::MutexLock lock(mutex_);
  return std::chrono::steady_clock::now() < silent_until_;
}

void Unit::SetRefusal(int status, int count) {
  tuvo::MutexLock lock(mutex_);
  refusal_status_ = status;
  refusals_ = count;
}

// Leaves status untouched when no refusal is pending. Negative counts last, as in TakeFault.
bool Unit::TakeRefusal(int& status) {
  tuvo::MutexLock lock(mutex_);
  if (refusals_ == 0) return false;
  if (refusals_ > 0) --refusals_;
  status = refusal_status_;
  return true;
}

void Unit::ClearFaults() {
  tuvo::MutexLock lock(mutex_);
  faults_.clear();
  refusals_ = 0;
  // The clock's epoch lies in the past, so Silent turns false at once.
  silent_until_ = {};
}

// Pins are numbered from 1 and stored from 0. The version rises even when the status is the same
// as before, so repeating a status still counts as a change.
bool Unit::SetPin(int pin, const std::string& status) {
  if (status != "make" && status != "break") return false;
  tuvo::MutexLock lock(mutex_);
  if (pin < 1 || pin > model_->alarm_pins) return false;
  pins_[pin - 1] = status;
  ++alarm_version_;
  return true;
}

bool Unit::SetMotion(int input, bool on) {
  tuvo::MutexLock lock(mutex_);
  if (input < 1 || input > model_->video_inputs) return false;
  motion_[input - 1] = on;
  ++alarm_version_;
  return true;
}

std::string Unit::AlarmBlock() const {
  tuvo::MutexLock lock(mutex_);
  std::string b;
  for (int p = 1; p <= model_->alarm_pins; ++p) {
    b += "peripheral.input_pin.pin(" + std::to_string(p) + ").status=" + pins_[p - 1] + "\r\n";
  }
  for (int i = 1; i <= model_->video_inputs; ++i) {
    b += "video.input(" + std::to_string(i) + ").detection(motion).status=" + (motion_[i - 1] ? "on" : "off") +
         "\r\n";
  }
  // The empty line ends the block.
  b += "\r\n";
  return b;
}

// Grants the resource when it is free, already held by this address, or stale. A repeat by the
// holder restarts the 30 seconds and leaves a running use in place.
std::string Unit::Reserve(Resource r, const std::string& from_ip) {
  tuvo::MutexLock lock(mutex_);
  Reservation& res = Res(r);
  const auto now = std::chrono::steady_clock::now();
  // A reservation made at second 0 and never used still refuses other addresses at second 30 and
  // yields just after it. One in use or held through Hold does not expire.
  const bool stale = !res.foreign && !res.in_use && now - res.since > kUnusedReservationLife;
  if (!res.ip.empty() && res.ip != from_ip && !stale) return "403 Forbidden";
  if (res.ip != from_ip) res.in_use = false;
  res.ip = from_ip;
  res.foreign = false;
  res.since = now;
  ++counters_.reservations;
  return "200 OK";
}

// Releasing a free resource also succeeds. The holder may release during use: the record is
// cleared, and StillReserved then answers false to the running connection.
std::string Unit::Release(Resource r, const std::string& from_ip) {
  tuvo::MutexLock lock(mutex_);
  Reservation& res = Res(r);
  if (!res.ip.empty() && res.ip != from_ip) return "403 Forbidden";
  res = Reservation{};
  return "200 OK";
}

// Admits one data connection per reservation, and only from the address that reserved. A second
// one is turned away while the first is in use.
bool Unit::BeginUse(Resource r, const std::string& peer_ip) {
  tuvo::MutexLock lock(mutex_);
  Reservation& res = Res(r);
  if (res.ip.empty() || res.ip != peer_ip || res.in_use || res.foreign) return false;
  res.in_use = true;
  return true;
}

void Unit::EndUse(Resource r) {
  // The device gives the resource back when its data connection ends.
  tuvo::MutexLock lock(mutex_);
  Reservation& res = Res(r);
  // Without a use in progress nothing is cleared, so a reservation still waiting for its
  // connection survives this call.
  if (res.in_use) res = Reservation{};
}

bool Unit::StillReserved(Resource r, const std::string& peer_ip) {
  tuvo::MutexLock lock(mutex_);
  const Reservation& res = Res(r);
  return res.in_use && res.ip == peer_ip;
}

void Unit::Hold(Resource r, const std::string& foreign_ip) {
  tuvo::MutexLock lock(mutex_);
  Reservation& res = Res(r);
  // Clearing first also drops a use in progress, so a connected client finds through StillReserved
  // that it has lost the resource.
  res = Reservation{};
  if (!foreign_ip.empty()) {
    res.ip = foreign_ip;
    res.foreign = true;
    res.since = std::chrono::steady_clock::now();
  }
}

HttpReply Unit::Param(const Query& q) {
  tuvo::MutexLock lock(mutex_);
  return params_->Handle(q, NowMs());
}

CameraPosition Unit::CameraState() {
  tuvo::MutexLock lock(mutex_);
  return params_->Position(NowMs());
}

std::string Unit::OutputPin(int pin) {
  tuvo::MutexLock lock(mutex_);
  return params_->OutputPin(pin);
}

std::vector<std::vector<std::uint8_t>> Unit::SerialFeed(int port, std::span<const std::uint8_t> in) {
  tuvo::MutexLock lock(mutex_);
  if (port < 0 || port > 1 || !serial_[port]) return {};
  auto& cam = *serial_[port];
  // The camera's counts are running totals. Taking them before and after Feed adds just this
  // call's share to the unit's counters, which both serial ports share.
  const auto before_frames = cam.frames();
  const auto before_refused = cam.refused();
  auto replies = cam.Feed(in, NowMs());
  for (const auto& frame : cam.TakeFrames()) LogTraffic(SerialFrameLine(config_.id, port, frame));
  counters_.serial_frames += cam.frames() - before_frames;
  counters_.serial_refused += cam.refused() - before_refused;
  return replies;
}

std::optional<SerialCameraStatus> Unit::SerialState(int port) {
  tuvo::MutexLock lock(mutex_);
  if (port < 0 || port > 1 || !serial_[port]) return std::nullopt;
  return serial_[port]->Status(NowMs());
}

void Unit::SetRecordFile(const std::string& path) {
  tuvo::MutexLock lock(mutex_);
  record_path_ = path;
  record_.open(path, std::ios::binary | std::ios::trunc);
}

void Unit::RecordAudio(std::span<const std::uint8_t> audio) {
  tuvo::MutexLock lock(mutex_);
  if (record_.is_open()) {
    record_.write(reinterpret_cast<const char*>(audio.data()), static_cast<std::streamsize>(audio.size()));
    // Flushed after each write so that the file can be read while audio is still arriving.
    record_.flush();
  }
}

std::string Unit::record_file() const {
  tuvo::MutexLock lock(mutex_);
  return record_path_;
}

std::uint32_t Unit::NextAudioStamp() {
  tuvo::MutexLock lock(mutex_);
  // The caller gets the stamp before the step of 512, so the first packet carries the
  // constructor's value. The sum wraps at 32 bits.
  const auto s = audio_stamp_;
  audio_stamp_ += 512;
  return s;
}

}  // namespace kdsim
