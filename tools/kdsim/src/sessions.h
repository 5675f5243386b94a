// The connection handlers of a simulated unit, one per kind of port. Each
// runs on its own thread, owns the socket it is given and returns when the
// peer goes or the simulator stops.
#pragma once
#include <atomic>
#include <filesystem>
#include <string>

#include "http_request.h"
#include "media.h"
#include "unit.h"

namespace kdsim {

struct SimOptions {
  std::filesystem::path media_dir;
  bool generate_media = true;
  int control_port = -1;  // -1: no control port; 0: pick one
  std::string record_dir;
  int alarm_period_ms = 1000;  // status blocks repeat this often besides on each change
  std::string traffic_log;     // request lines and serial frames are appended here
};

// The traffic log: one line per HTTP request ("http U METHOD TARGET VERSION")
// and per serial frame ("serial U PORT HEX"), so tests can check what the
// system sent. Credentials never appear in it.
void OpenTrafficLog(const std::string& path);
void LogTraffic(const std::string& line);
std::string SerialFrameLine(int unit, int port, const std::vector<std::uint8_t>& frame);

struct SimContext {
  const std::atomic<bool>& stop;
  MediaLibrary& media;
  const SimOptions& options;
};

void ServeHttp(SimContext& ctx, Unit& unit, int fd);
void ServeAlarm(SimContext& ctx, Unit& unit, int fd);
void ServeAudioIn(SimContext& ctx, Unit& unit, int fd);
void ServeSerial(SimContext& ctx, Unit& unit, int port, int fd);

// The picture and sound streams, after their request was accepted.
void StreamVideo(SimContext& ctx, Unit& unit, int fd, const Query& q);
void StreamAudio(SimContext& ctx, Unit& unit, int fd, const Query& q);

// Sends a reply, spread over small writes while the split fault is set.
bool SendReply(Unit& unit, int fd, const HttpReply& reply);
bool SendMessage(Unit& unit, int fd, std::span<const std::uint8_t> bytes);

}  // namespace kdsim
