/*
 * Plays a camera spoken to in UDP datagrams of 16-bit words, low byte first: it sends single
 * pictures and streams cut into numbered pages, and answers control, serial and alarm requests.
 * Open binds the sockets and must succeed before Start runs Loop on its own thread. Loop sends
 * what is due, then waits for a request and hands it to Handle, which tries HandleControl before
 * the picture commands. Streaming and delayed answers belong to that thread, while control_mutex_
 * guards the control state that tests set, read or use for alarms from outside. Loop ends only
 * when the stop flag is set.
 */
#include "udp_camera.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "picture.h"
#include "sessions.h"

namespace kdsim {
namespace {

// Stands in word 1 of an answer, where a request has its code.
constexpr std::uint16_t kAck = 0x7FFF;
constexpr std::uint16_t kVersion = 1;
constexpr std::uint16_t kFrameRequest = 129;
constexpr std::uint16_t kStreamCommand = 132;
constexpr std::uint16_t kFrameDone = 254;
constexpr std::uint16_t kHeaderCode = 251;
constexpr std::uint16_t kBlockCode = 252;
constexpr std::uint16_t kCodeOnly = 253;
// The most picture bytes the header datagram carries; the rest goes into pages.
constexpr std::size_t kHeaderBytes = 1024;
constexpr std::size_t kBlockHead = 28;
// The password field fills bytes 4 to 11 of a request, so a request's own values start at word 6.
constexpr std::size_t kPasswordBytes = 8;
// A stream that is neither refreshed nor started again ends after this.
constexpr auto kStreamLifetime = std::chrono::seconds(60);
constexpr int kFirmware = 0x0100;
// Pictures written to the record folder per camera (enough for a test's run).
constexpr int kRecordedPictures = 5000;

// Writes one word, low byte first: 0x7FFF becomes FF 7F. A short datagram grows with zeros up to
// that word and never shrinks, so putting a zero into the last word is also a way to set the
// length.
void Put(std::vector<std::uint8_t>& d, std::size_t word, std::uint16_t value) {
  if (d.size() < 2 * word + 2) d.resize(2 * word + 2, 0);
  d[2 * word] = static_cast<std::uint8_t>(value & 0xFF);
  d[2 * word + 1] = static_cast<std::uint8_t>(value >> 8);
}

// A word beyond the end reads as 0, so short requests need no length check of their own, but
// cannot be told from ones that really sent 0.
std::uint16_t Word(std::span<const std::uint8_t> d, std::size_t word) {
  if (d.size() < 2 * word + 2) return 0;
  return static_cast<std::uint16_t>(d[2 * word] | (d[2 * word + 1] << 8));
}

// Word 2 holds the result and word 3 the status. Words 4 to 6 stay zero for callers to fill.
std::vector<std::uint8_t> Ack(std::uint16_t sequence, std::uint16_t result, std::uint16_t status) {
  // Made at its full 7 words: growing it word by word trips g++ 12's bounds
  // warning in the optimised build.
  std::vector<std::uint8_t> d(2 * 6 + 2, 0);
  Put(d, 0, sequence);
  Put(d, 1, kAck);
  Put(d, 2, result);
  Put(d, 3, status);
  Put(d, 6, 0);
  return d;
}

}  // namespace

// Goes out in the status word of the version answer; a name not listed gives 0.
int UdpModelCode(std::string_view model) {
  if (model == "KD-107") return 30;
  if (model == "KD-108") return 40;
  if (model == "KD-105") return 50;
  if (model == "KD-102") return 11;
  if (model == "KD-104") return 13;
  if (model == "KD-101") return 20;
  return 0;
}

bool UdpCanStream(std::string_view model) { return model == "KD-107" || model == "KD-108" || model == "KD-105"; }

// Example with 5000 bytes and pages of 1400: the header takes 1024, leaving 3976, which make three
// pages of 1400, 1400 and 1176 bytes. An empty picture gives a header alone. page_bytes must not
// be zero.
std::vector<std::vector<std::uint8_t>> UdpPictureDatagrams(std::span<const std::uint8_t> picture,
                                                           std::uint16_t sequence, std::size_t page_bytes) {
  std::vector<std::vector<std::uint8_t>> out;
  // The header carries the first bytes; at least one byte is left for a page.
  const std::size_t head = std::min(kHeaderBytes, picture.size() > 1 ? picture.size() / 2 : 0);
  std::vector<std::uint8_t> header;
  Put(header, 0, sequence);
  Put(header, 1, kHeaderCode);
  Put(header, 2, static_cast<std::uint16_t>(head));
  // Sets the header's length to 8 bytes before the picture bytes are appended.
  Put(header, 3, 0);
  header.insert(header.end(), picture.begin(), picture.begin() + static_cast<std::ptrdiff_t>(head));
  out.push_back(std::move(header));
  const std::size_t rest = picture.size() - head;
  // Rounds up, so a last page that is not full still counts.
  const std::size_t pages = (rest + page_bytes - 1) / page_bytes;
  for (std::size_t p = 0; p < pages; ++p) {
    const std::size_t from = head + p * page_bytes;
    const std::size_t length = std::min(page_bytes, picture.size() - from);
    std::vector<std::uint8_t> block;
    Put(block, 0, sequence);
    Put(block, 1, kBlockCode);
    // Pages are numbered from 1, and each one repeats the total count in word 9.
    Put(block, 8, static_cast<std::uint16_t>(p + 1));
    Put(block, 9, static_cast<std::uint16_t>(pages));
    Put(block, 10, static_cast<std::uint16_t>(length));
    // Nothing but this word brings the block head to its 28 bytes; without it the picture bytes
    // would start too early.
    Put(block, 13, 0);
    block.insert(block.end(), picture.begin() + static_cast<std::ptrdiff_t>(from),
                 picture.begin() + static_cast<std::ptrdiff_t>(from + length));
    out.push_back(std::move(block));
  }
  return out;
}

UdpCamera::UdpCamera(Unit& unit, MediaLibrary& media, const std::atomic<bool>& stop, std::string record_dir)
    : unit_(unit), media_(media), stop_(stop), record_dir_(std::move(record_dir)) {
  delay_ms_.store(unit.config().udp_delay);
}

UdpCamera::~UdpCamera() {
  // The thread must be gone before the sockets it uses are closed. Nothing here sets the stop
  // flag, so its owner has to do that first or this waits on.
  Join();
  if (fd_ >= 0) ::close(fd_);
  if (foreign_fd_ >= 0) ::close(foreign_fd_);
}

// Only the camera's own socket decides the result. If the foreign one cannot be bound, foreign_fd_
// stays negative and the senders that use it skip their work.
bool UdpCamera::Open(std::string& error) {
  const UnitConfig& c = unit_.config();
  const auto size = ParseFrameSize(c.framesize);
  // Null when the size does not parse or the library has no such pictures; SendPicture then sends
  // nothing, though requests are still acknowledged.
  frames_ = size ? media_.Frames(size->first, size->second) : nullptr;
  auto bind_to = [&](const std::string& addr, int port, int& bound) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (fd < 0 || inet_pton(AF_INET, addr.c_str(), &a.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      error = "unit " + std::to_string(c.id) + ": cannot bind UDP " + addr + ":" + std::to_string(port) + ": " +
              std::strerror(errno);
      if (fd >= 0) ::close(fd);
      return -1;
    }
    // Asks for the port really bound: with port 0 in the configuration the system picks one, and
    // the foreign socket below must use the same number.
    socklen_t length = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    bound = ntohs(a.sin_port);
    const int bytes = 1 << 20;  // a stream of large pictures goes out in bursts
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
    return fd;
  };
  fd_ = bind_to(c.addr, c.udp_port, port_);
  if (fd_ < 0) return false;
  // The foreign sender: the same port on another loopback address.
  const std::string other = c.addr == "127.0.0.1" ? "127.0.0.2" : "127.0.0.1";
  int unused = 0;
  std::string ignored;
  foreign_fd_ = bind_to(other, port_, unused);
  return true;
}

// Call after Open has succeeded, since Loop polls the socket at once.
void UdpCamera::Start() { thread_ = std::thread([this] { Loop(); }); }

void UdpCamera::Join() {
  // The check allows an explicit Join followed by the one in the destructor.
  if (thread_.joinable()) thread_.join();
}

// A negative fd means the camera's own socket. Failed sends are dropped without a retry and not
// counted; datagrams sent through the foreign socket count too.
void UdpCamera::SendTo(const sockaddr_in& to, std::span<const std::uint8_t> datagram, int fd) {
  if (::sendto(fd < 0 ? fd_ : fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof to) > 0) {
    ++unit_.counters().udp_datagrams;
  }
}

bool UdpCamera::PasswordMatches(std::span<const std::uint8_t> request) const {
  if (request.size() < 4 + kPasswordBytes) return false;
  char field[kPasswordBytes];
  // A short password is padded with spaces: "abc" is compared as "abc" and five spaces. Of a
  // longer one only the first 8 bytes count.
  std::memset(field, ' ', kPasswordBytes);
  const std::string& pass = unit_.password();
  std::memcpy(field, pass.data(), std::min(pass.size(), kPasswordBytes));
  return std::memcmp(field, request.data() + 4, kPasswordBytes) == 0;
}

void UdpCamera::Loop() {
  std::vector<std::uint8_t> buffer(65536);
  while (!stop_.load()) {
    // The longest wait in milliseconds, which bounds how late an idle loop notices the stop flag.
    int timeout = 100;
    const auto now = std::chrono::steady_clock::now();
    if (streaming_) {
      // Checked before the picture, so a stream past its lifetime does not send one more.
      if (now >= stream_until_) streaming_ = false;
      if (streaming_ && now >= next_picture_) {
        // 10 pictures a second give a period of 100 ms; stream_fps must not be zero.
        const auto period = std::chrono::nanoseconds(1'000'000'000LL / unit_.config().stream_fps);
        next_picture_ += period;
        // Behind by more than a picture: the schedule starts again from now.
        if (next_picture_ < now) next_picture_ = now + period;
        // While silent the picture's slot passes and the sequence number does not move, so the
        // stream goes on later without a gap in its numbers.
        if (!unit_.Silent()) SendPicture(stream_to_, ++stream_sequence_);
      }
      if (streaming_) {
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next_picture_ - now).count();
        timeout = static_cast<int>(std::clamp<long long>(wait, 0, 100));
      }
    }
    // Comes before the wait is worked out, so that only answers still in the future shorten it.
    FlushDue();
    if (!delayed_.empty()) {
      const auto first = std::min_element(delayed_.begin(), delayed_.end(),
                                          [](const Delayed& a, const Delayed& b) { return a.due < b.due; });
      const auto wait =
          std::chrono::duration_cast<std::chrono::milliseconds>(first->due - std::chrono::steady_clock::now());
      // The cast drops part milliseconds, so one is added: with 7.6 ms left it waits 8 and does
      // not wake early. The upper bound keeps the wait already chosen for the next picture.
      timeout = static_cast<int>(std::clamp<long long>(wait.count() + 1, 0, timeout));
    }
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeout) <= 0) continue;
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t n =
        ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
    // Fewer than 4 bytes cannot hold both the sequence and the code.
    if (n < 4) continue;
    Handle(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)), from);
  }
}

// The order of the checks matters: version and frame-done requests are answered without a
// password, while control requests check it themselves. Silence comes after counting and logging,
// so a silent unit still shows what it was sent.
void UdpCamera::Handle(std::span<const std::uint8_t> request, const sockaddr_in& from) {
  const std::uint16_t sequence = Word(request, 0);
  const std::uint16_t code = Word(request, 1);
  const std::uint16_t value = Word(request, 6);
  ++unit_.counters().udp_requests;
  std::string line = "udp " + std::to_string(unit_.id()) + " code=" + std::to_string(code) + " seq=" +
                     std::to_string(sequence) + " value=" + std::to_string(value);
  if (code != kVersion && code != kFrameRequest && code != kStreamCommand && code != kFrameDone) {
    // Control requests: every word after the password, as sent.
    line += " words=";
    for (std::size_t w = 6; 2 * w + 1 < request.size(); ++w) line += (w > 6 ? "," : "") + std::to_string(Word(request, w));
  }
  LogTraffic(line);
  if (unit_.Silent()) return;
  if (code == kVersion) {
    // The model code takes the place of the status, and the firmware number follows in word 4.
    std::vector<std::uint8_t> d = Ack(sequence, 0, static_cast<std::uint16_t>(UdpModelCode(unit_.model().name)));
    Put(d, 4, kFirmware);
    Answer(from, std::move(d));
    return;
  }
  // True means the code was a control code and is dealt with, even if the answer was a refusal.
  if (HandleControl(request, from)) return;
  if (code != kFrameRequest && code != kStreamCommand && code != kFrameDone) {
    ++unit_.counters().udp_unknown;
    return;
  }
  if (code == kFrameDone) {
    SendTo(from, Ack(sequence, 0, 0));
    return;
  }
  // Comes before the planned refusal, so a request with a wrong password does not use that up.
  if (!PasswordMatches(request)) {
    SendTo(from, Ack(sequence, 0, 3));
    return;
  }
  if (int status = 0; unit_.TakeRefusal(status)) {
    SendTo(from, Ack(sequence, 0, static_cast<std::uint16_t>(status)));
    return;
  }
  if (code == kFrameRequest) {
    // The acknowledgement goes first and shares its sequence with the picture's datagrams, which
    // ties them to the request.
    SendTo(from, Ack(sequence, 0, 1));
    SendPicture(from, sequence);
    return;
  }
  // Stream command: 1 start, 2 stop, 0 refresh.
  if (value == 1 && !UdpCanStream(unit_.model().name)) {
    SendTo(from, Ack(sequence, 0, 6));  // this model only answers frame requests
    return;
  }
  SendTo(from, Ack(sequence, 0, 1));
  const auto now = std::chrono::steady_clock::now();
  if (value == 1) {
    streaming_ = true;
    // There is one stream per camera: a second start moves it to the newest sender. The first
    // picture is due at once and goes out on the next turn of Loop.
    stream_to_ = from;
    next_picture_ = now;
    stream_until_ = now + kStreamLifetime;
  } else if (value == 2) {
    streaming_ = false;
  } else if (value == 0) {
    // A refresh moves only the end, to 60 seconds from now. It does not revive a stream that has
    // ended; that takes a new start.
    stream_until_ = now + kStreamLifetime;
  }
}

// Builds one whole picture, cuts it into datagrams and lets the faults change those. The picture
// itself stays untouched, so the recorded file holds what was meant and not what was spoiled.
void UdpCamera::SendPicture(const sockaddr_in& to, std::uint16_t sequence) {
  if (!frames_ || frames_->bodies.empty()) return;
  const UnitConfig& c = unit_.config();
  // Single requests and the stream draw on the same counter, so both move through the loop of
  // pictures together.
  const auto picture = BuildPicture(frames_->bodies[next_frame_++ % frames_->bodies.size()], c.picture_bytes,
                                    TimeText17(std::chrono::system_clock::now()));
  // 200 datagrams of 4 bytes, with the picture's own sequence but no picture data, go ahead of it.
  if (unit_.TakeFault(Fault::kUdpFlood)) {
    std::vector<std::uint8_t> noise;
    Put(noise, 0, sequence);
    Put(noise, 1, kCodeOnly);
    for (int i = 0; i < 200; ++i) SendTo(to, noise);
  }
  if (unit_.TakeFault(Fault::kUdpForeign) && foreign_fd_ >= 0) {
    // A whole answer with a picture of its own, from the camera's port on
    // another address: the service must take none of it.
    std::vector<std::uint8_t> fake(picture.size(), 0x5A);
    SendTo(to, Ack(sequence, 0, 1), foreign_fd_);
    for (const auto& d : UdpPictureDatagrams(fake, sequence, c.page_bytes)) SendTo(to, d, foreign_fd_);
    unit_.counters().foreign_datagrams += 1;
  }
  auto datagrams = UdpPictureDatagrams(picture, sequence, c.page_bytes);
  if (unit_.TakeFault(Fault::kUdpWrongSequence)) {
    // Header and pages all change alike, so the picture agrees with itself but not with the
    // request; 65535 becomes 0.
    for (auto& d : datagrams) Put(d, 0, static_cast<std::uint16_t>(sequence + 1));
  }
  if (unit_.TakeFault(Fault::kUdpLongLength)) {
    // The header claims more bytes than it carries.
    Put(datagrams[0], 2, static_cast<std::uint16_t>(Word(datagrams[0], 2) + 100));
  }
  // The size is tested first, so the fault is not used up by a picture without pages. The same
  // holds for the two faults below.
  if (datagrams.size() > 1 && unit_.TakeFault(Fault::kUdpPageZero)) {
    std::vector<std::uint8_t> zero = datagrams[1];
    Put(zero, 8, 0);
    // The copy numbered 0 goes in front of page 1, which itself is still sent.
    datagrams.insert(datagrams.begin() + 1, zero);
  }
  if (datagrams.size() > 1 && unit_.TakeFault(Fault::kUdpDuplicatePage)) {
    // The vector copes with inserting a copy of its own element. If page zero was inserted above,
    // that one is at index 1 and is the one doubled.
    datagrams.insert(datagrams.begin() + 2, datagrams[1]);
  }
  if (datagrams.size() > 3 && unit_.TakeFault(Fault::kUdpPageCountChange)) {
    // From the second page on the picture claims a single page.
    for (std::size_t i = 2; i < datagrams.size(); ++i) Put(datagrams[i], 9, 1);
  }
  if (!record_dir_.empty() && recorded_ < kRecordedPictures) {
    // Whole before it goes out (written aside, then renamed), so a receiver
    // that has the picture finds the file complete.
    const std::string name = record_dir_ + "/udp_unit" + std::to_string(unit_.id()) + "_" + std::to_string(recorded_++);
    std::ofstream(name + ".part", std::ios::binary)
        .write(reinterpret_cast<const char*>(picture.data()), static_cast<std::streamsize>(picture.size()));
    std::rename((name + ".part").c_str(), (name + ".jpg").c_str());
  }
  for (const auto& d : datagrams) SendTo(to, d);
  // Counts the picture once as built, whatever became of its datagrams; SendTo counts those.
  ++unit_.counters().pictures;
  unit_.counters().picture_bytes += picture.size();
}

}  // namespace kdsim

namespace kdsim {
namespace {

constexpr std::uint16_t kSerialData = 238;
constexpr std::uint16_t kAlarmNotification = 2448;
constexpr std::uint16_t kResultBusy = 100;
constexpr std::uint16_t kResultPassword = 1;
// The serial bytes start here both in the request and in the answer.
constexpr std::size_t kSerialBytesAt = 28;
constexpr std::size_t kSerialMax = 8;

// Codes of the control requests and the replies they get.
enum Control : std::uint16_t {
  kAxisQuery = 33, kAxisSet = 37, kZoomQuery = 512, kZoomSet = 513, kFocusQuery = 528, kFocusSet = 529,
  kIrisQuery = 544, kIrisSet = 545, kAlarmRegister = 2304, kAlarmDeregister = 2309, kMotorQuery = 46,
  kMotorSet = 47, kSerialSetting = 239, kMotorState = 18, kAutoPan = 1040, kAutoPatrol = 1056, kAutoTrace = 1072,
  kAlarmOut = 2451, kTrigger = 41, kAutoFocus = 530,
};

// Decides what HandleControl takes. A new control code has to be added here as well as to the
// enum, or Handle counts it as unknown.
bool IsControl(std::uint16_t code) {
  switch (code) {
    case kAxisQuery: case kAxisSet: case kZoomQuery: case kZoomSet: case kFocusQuery: case kFocusSet:
    case kIrisQuery: case kIrisSet: case kAlarmRegister: case kAlarmDeregister: case kMotorQuery: case kMotorSet:
    case kSerialSetting: case kMotorState: case kAutoPan: case kAutoPatrol: case kAutoTrace: case kAlarmOut:
    case kTrigger: case kAutoFocus: case kSerialData:
      return true;
    default: return false;
  }
}

// Gives "address:port", the form in which registered alarm receivers are listed and compared.
std::string AddressText(const sockaddr_in& a) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(a.sin_port));
}

}  // namespace

// Without a delay the answer leaves at once, otherwise it waits for FlushDue. The queue has no
// lock, so call this only from the loop's thread.
void UdpCamera::Answer(const sockaddr_in& to, std::vector<std::uint8_t> datagram) {
  const int delay = delay_ms_.load();
  if (delay <= 0) {
    SendTo(to, datagram);
    return;
  }
  // The due time is fixed here; changing the delay later does not move answers already waiting.
  delayed_.push_back({std::chrono::steady_clock::now() + std::chrono::milliseconds(delay), to, std::move(datagram)});
}

void UdpCamera::FlushDue() {
  // Each answer leaves at its own time: a shorter delay set later overtakes.
  const auto now = std::chrono::steady_clock::now();
  for (auto it = delayed_.begin(); it != delayed_.end();) {
    if (it->due > now) {
      ++it;
      continue;
    }
    SendTo(it->to, it->datagram);
    // erase returns the next entry, so the iterator is stepped by hand only when an answer stays.
    it = delayed_.erase(it);
  }
}

// A positive count refuses that many control requests, a negative one refuses them until the next
// call, and 0 ends it. Alarm registrations are not affected.
void UdpCamera::SetBusy(int count) {
  tuvo::MutexLock lock(control_mutex_);
  busy_ = count;
}

// While count is not 0, registrations get this result and are not entered. A positive count runs
// down by one each time; a negative one lasts until changed.
void UdpCamera::SetRegistrationResult(int result, int count) {
  tuvo::MutexLock lock(control_mutex_);
  registration_result_ = result;
  registration_results_ = count;
}

UdpControlState UdpCamera::ControlState() {
  // The state is copied under the lock, so the caller gets values that belong together.
  tuvo::MutexLock lock(control_mutex_);
  return control_;
}

// An empty result means that nothing is to be sent. Anything else is a full answer of 44 bytes,
// refusals included.
std::vector<std::uint8_t> UdpCamera::SerialAnswer(std::span<const std::uint8_t> request) {
  const std::uint16_t sequence = Word(request, 0);
  std::vector<std::uint8_t> d(44, 0);
  Put(d, 0, sequence);
  Put(d, 1, kAck);
  // Every fixed position read below, up to the last of the 8 serial bytes at 35, lies within these
  // 44.
  if (request.size() < 44) {
    // Byte 5 is the high byte of word 2, the result word of other answers.
    d[5] = 5;  // refused
    return d;
  }
  // Ports count from 1 in the datagram and from 0 here.
  const int port = request[12] - 1;
  const bool data = request[13] == 1;
  const std::size_t count = std::min<std::size_t>(request[21], kSerialMax);
  const auto bytes = request.subspan(kSerialBytesAt, count);
  if (!unit_.SerialState(port)) {
    d[5] = 5;  // no camera on that port
    return d;
  }
  std::vector<std::uint8_t> reply;
  // The bytes reach the port even when the request is only an acknowledgement, so this must stay
  // ahead of the return below.
  for (const auto& r : unit_.SerialFeed(port, bytes)) reply.insert(reply.end(), r.begin(), r.end());
  if (!data) return {};  // an acknowledgement of a reading: nothing to answer
  // What does not fit into the 8 bytes is dropped; byte 15 tells how many are valid.
  reply.resize(std::min(reply.size(), kSerialMax));
  d[15] = static_cast<std::uint8_t>(reply.size());
  std::copy(reply.begin(), reply.end(), d.begin() + kSerialBytesAt);
  return d;
}

bool UdpCamera::HandleControl(std::span<const std::uint8_t> request, const sockaddr_in& from) {
  const std::uint16_t code = Word(request, 1);
  if (!IsControl(code)) return false;
  const std::uint16_t sequence = Word(request, 0);
  std::vector<std::uint8_t> d = Ack(sequence, 0, 0);
  // Tested before the busy state, so a wrong password does not run its count down.
  if (!PasswordMatches(request)) {
    Put(d, 2, kResultPassword);
    Answer(from, std::move(d));
    return true;
  }
  // Held to the end, answer included, because other threads set the busy and registration values
  // and read the control state and alarm targets.
  tuvo::MutexLock lock(control_mutex_);
  if (busy_ != 0 && code != kAlarmRegister) {
    if (busy_ > 0) --busy_;
    Put(d, 2, kResultBusy);
    Answer(from, std::move(d));
    return true;
  }
  // Positions are signed: 0xFF38 in the datagram is -200.
  auto pulses = [&](std::size_t word) { return static_cast<int>(static_cast<std::int16_t>(Word(request, word))); };
  UdpControlState& c = control_;
  switch (code) {
    case kSerialData: {
      auto answer = SerialAnswer(request);
      if (!answer.empty()) Answer(from, std::move(answer));
      return true;
    }
    case kAxisQuery:
      // Word 6 picks the axis, 0 for pan and anything else for tilt; the motor query further down
      // returns both at once.
      Put(d, 4, static_cast<std::uint16_t>(Word(request, 6) == 0 ? c.pan : c.tilt));
      break;
    case kAxisSet:
    case kMotorSet:
      c.pan = pulses(6);
      c.tilt = pulses(7);
      // Setting a position ends whichever automatic movement was running.
      c.mode = 0;
      break;
    case kMotorQuery:
      Put(d, 3, static_cast<std::uint16_t>(c.pan));
      Put(d, 4, static_cast<std::uint16_t>(c.tilt));
      break;
    case kZoomQuery:
      Put(d, 5, static_cast<std::uint16_t>(c.zoom));
      break;
    case kZoomSet:
      c.zoom = Word(request, 7);
      break;
    case kMotorState:
      Put(d, 3, static_cast<std::uint16_t>(c.mode));
      // Lengthens the answer from 14 to 16 bytes.
      Put(d, 7, 0);
      break;
    case kAutoPan:
    case kAutoPatrol:
    case kAutoTrace: {
      const int mode = code == kAutoPan ? 1 : code == kAutoPatrol ? 2 : 3;
      if (Word(request, 6) == 1) {
        c.mode = mode;
      } else if (c.mode == mode) {
        c.mode = 0;
      }
      break;
    }
    case kAlarmOut:
      c.alarm_out = Word(request, 6) != 0 ? 1 : 0;
      break;
    case kAutoFocus:
      ++c.auto_focus;
      break;
    case kAlarmRegister: {
      if (registration_results_ != 0) {
        if (registration_results_ > 0) --registration_results_;
        Put(d, 2, static_cast<std::uint16_t>(registration_result_));
        break;
      }
      sockaddr_in to = from;
      // Alarms go to the sender's address but to the port named in word 6, not to the port the
      // request came from.
      to.sin_port = htons(Word(request, 6));
      const std::string text = AddressText(to);
      // Registering again is accepted but adds nothing, so a receiver gets each alarm once. The
      // two lists grow together.
      if (std::find(c.alarm_to.begin(), c.alarm_to.end(), text) == c.alarm_to.end()) {
        c.alarm_to.push_back(text);
        alarm_targets_.push_back(to);
      }
      break;
    }
    default:
      break;  // accepted as they are (trigger, focus, iris, serial setting, deregistration)
  }
  Answer(from, std::move(d));
  return true;
}

// Returns how many receivers the alarm was sent to. With spoof it leaves from the foreign socket
// while still naming the camera's own address inside; without that socket the result is 0.
int UdpCamera::SendAlarm(int input, int event, bool spoof) {
  std::vector<sockaddr_in> targets;
  std::vector<std::uint8_t> d;
  {
    tuvo::MutexLock lock(control_mutex_);
    // The targets are copied and the number is taken under the lock, so sending does not hold up
    // control requests.
    targets = alarm_targets_;
    Put(d, 0, ++alarm_sequence_);
  }
  in_addr self{};
  inet_pton(AF_INET, unit_.config().addr.c_str(), &self);
  const std::uint32_t a = ntohl(self.s_addr);
  Put(d, 1, kAlarmNotification);
  // Makes room for all 7 words, since the address bytes below are written by index and Put has
  // grown the datagram to only 4 bytes.
  d.resize(14, 0);
  d[4] = static_cast<std::uint8_t>(a >> 24);
  d[5] = static_cast<std::uint8_t>(a >> 16);
  d[6] = static_cast<std::uint8_t>(a >> 8);
  d[7] = static_cast<std::uint8_t>(a);
  Put(d, 4, static_cast<std::uint16_t>(event));
  Put(d, 5, static_cast<std::uint16_t>(input));
  int sent = 0;
  for (const sockaddr_in& to : targets) {
    const int fd = spoof ? foreign_fd_ : fd_;
    if (fd >= 0 && ::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) > 0) ++sent;
  }
  return sent;
}

}  // namespace kdsim
