// What one simulated unit is: its model, address, ports and credentials,
// read from a config line of "key=value" words.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kdsim {

struct UnitConfig {
  int id = 0;
  std::string model = "KD-109";
  std::string addr = "127.0.0.1";
  // 0 picks a free port. The video and audio requests go to the HTTP port
  // unless ports of their own are given (a device may use one port for all).
  int http_port = 0;
  int jpeg_port = -1;
  int audio_port = -1;
  int audioin_port = 0;
  int alarm_port = 0;
  std::array<int, 2> com_ports{0, 0};
  std::string user = "admin";
  std::string password;  // made up at start when not given
  std::array<std::string, 2> serial_models{"KP-205", "KP-201"};
  std::string framesize = "320x240";  // when the request leaves it empty
  unsigned encoded_inputs = 0xF;      // bit i: input i + 1 is encoded
  std::size_t picture_bytes = 0;      // pad pictures to this size; 0 keeps them as made
  // Multicast JPEG of one input (only inside an isolated network namespace).
  std::string mcast_group;
  int mcast_port = 0;
  int mcast_fps = 5;
  int mcast_input = 1;
  int mcast_seq = 0;  // first RTP sequence number
  // UDP cameras: the datagram port (0 picks one), the bytes of one data page
  // and the pictures a second of a stream.
  int udp_port = 0;
  std::size_t page_bytes = 1400;
  int stream_fps = 10;
  // KD-103, KD-106: where the alarm datagrams go ("IP:PORT"; empty: nowhere).
  std::string alarm_to;
  // UDP cameras: every answer leaves this many ms after its request (a slow link).
  int udp_delay = 0;
};

// "IP:PORT" of an alarm datagram's destination; false when it is not one.
bool ParseAlarmTarget(std::string_view text, std::string* ip = nullptr, int* port = nullptr);

// Parses "model=KD-109 http=8080 user=admin pass=x serial1=KP-201 ...".
// Unknown keys and bad values give an error text.
std::optional<UnitConfig> ParseUnitLine(std::string_view line, int default_id, std::string& error);

// A config file: one unit per line, "#" starts a comment.
std::optional<std::vector<UnitConfig>> ParseConfigText(std::string_view text, std::string& error);

// False, with an error text, when two units share an id.
bool CheckUnitIds(const std::vector<UnitConfig>& units, std::string& error);

}  // namespace kdsim
