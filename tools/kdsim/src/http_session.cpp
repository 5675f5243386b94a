// One connection to a unit's HTTP port: requests under "/api/", answered one
// after the other on the same connection (HTTP/1.1), until a stream request
// turns the connection into a picture or sound stream.
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

#include "net.h"
#include "platform/sync/annotated_mutex.h"
#include "sessions.h"

namespace kdsim {
namespace {

// The reason and the body differ on purpose, which is why StatusReply, using one text for both,
// does not serve here.
HttpReply Unauthorized(const Unit& unit) {
  // The system recognises a refused login by both texts.
  HttpReply r = TextReply(401, "Authorization Required", "401 Unauthorized\r\n");
  r.headers.emplace_back("WWW-Authenticate", "Basic realm=\"" + std::string(unit.model().name) + "\"");
  return r;
}

// Logs the outcome and the user name (never the password) to the traffic log.
bool Authorized(Unit& unit, const HttpRequest& req) {
  // A missing header, another scheme or undecodable credentials all leave cred empty, and the
  // login is refused without asking the unit.
  const auto h = FindHeader(req, "Authorization");
  const auto cred = h ? DecodeBasicAuth(*h) : std::nullopt;
  const bool ok = cred && unit.CheckCredentials(cred->first, cred->second);
  std::string user = cred ? cred->first : "-";
  // The log line is separated by spaces, so an empty name or one with white space is replaced to
  // keep it a single word. "-" stands for no usable credentials.
  if (user.empty() || user.find_first_of(" \t\r\n") != std::string::npos) user = "?";
  LogTraffic("auth " + std::to_string(unit.id()) + (ok ? " ok " : " refused ") + user);
  return ok;
}

// "receive?...&to=audio" / "to=serial(1)" and "stop?to=serial(2)": the
// answer names the request in a header and carries the status as its body.
HttpReply Reservation(Unit& unit, const HttpRequest& req, const Query& q, bool release, int fd) {
  const auto to = QueryValue(q, "to");
  std::optional<Resource> res;
  // Audio can be reserved but not named in a stop request; there res stays empty and the status
  // becomes 400.
  if (to == "audio" && !release) res = Resource::kAudioIn;
  if (to == "serial(1)") res = Resource::kSerial1;
  if (to == "serial(2)") res = Resource::kSerial2;
  const ModelInfo& m = unit.model();
  std::string status;
  if (!res) {
    status = "400 Bad Request";
  } else if (*res != Resource::kAudioIn && !m.serial_ports) {
    // The serial names are valid, but this model has no such ports.
    status = "404 Not Found";
  } else if (release) {
    // A release goes by the address of the connection's peer, while a reservation below goes by
    // the address given in "from.ip".
    status = unit.Release(*res, PeerAddress(fd));
  } else {
    const auto from_ip = QueryValue(q, "from.ip");
    const auto proto = QueryValue(q, "from.protocol");
    // Comparing an absent optional with a text counts as different, so missing parameters are
    // refused here too.
    if (QueryValue(q, "from") != "network" || !from_ip || from_ip->empty() || proto != "tcp_passive") {
      status = "400 Bad Request";
    } else {
      status = unit.Reserve(*res, *from_ip);
    }
  }
  // The HTTP status is 200 even for a refusal; the outcome is in the body.
  HttpReply r = TextReply(200, "OK", status + "\r\n");
  // Drops the five characters of "/api/". ServeHttp calls this only for the receive and stop
  // paths, so the target is long enough.
  r.headers.emplace_back("x-" + std::string(m.family_tag) + "_response", req.target.substr(5));
  return r;
}

// Checks only that each key came with a "=", then reports no matches whatever the values are.
HttpReply Find(const Query& q) {
  for (const char* key : {"input", "trigger", "start", "end", "limit", "sort", "response"}) {
    if (!QueryValue(q, key)) return StatusReply(400, "Bad Request");
  }
  return TextReply(200, "OK", "find.count=0");
}

HttpReply Copy(const Query& q) {
  if (!QueryValue(q, "from.date.start") || !QueryValue(q, "from.date.end")) {
    return StatusReply(400, "Bad Request");
  }
  HttpReply r = TextReply(200, "OK", "copy.status=done\r\n");
  // Makes SendReply frame the body as a chunk instead of giving a Content-Length.
  r.chunked = true;
  return r;
}

// Held for opening as well as writing, so lines from different threads do not mix.
tuvo::Mutex g_traffic_mutex;
std::FILE* g_traffic = nullptr;  // guarded by g_traffic_mutex

}  // namespace

void OpenTrafficLog(const std::string& path) {
  tuvo::MutexLock lock(g_traffic_mutex);
  // The first file opened stays in use. If opening fails the pointer remains null, LogTraffic
  // drops its lines, and a later call may try again.
  if (g_traffic == nullptr && !path.empty()) g_traffic = std::fopen(path.c_str(), "a");
}

void LogTraffic(const std::string& line) {
  tuvo::MutexLock lock(g_traffic_mutex);
  if (g_traffic == nullptr) return;
  std::fputs((line + "\n").c_str(), g_traffic);
  // Flushed after each line so that the file can be followed while the program runs.
  std::fflush(g_traffic);
}

// Ports count from 0 here and from 1 in the log: unit 3, port 0 and the bytes 01 AB give "serial 3
// 1 01 AB".
std::string SerialFrameLine(int unit, int port, const std::vector<std::uint8_t>& frame) {
  std::string line = "serial " + std::to_string(unit) + " " + std::to_string(port + 1) + " ";
  char hex[4];
  for (std::size_t i = 0; i < frame.size(); ++i) {
    std::snprintf(hex, sizeof hex, i == 0 ? "%02X" : " %02X", frame[i]);
    line += hex;
  }
  return line;
}

// The split fault is asked for once per message, so it affects how a whole message is sent and not
// its bytes.
bool SendMessage(Unit& unit, int fd, std::span<const std::uint8_t> bytes) {
  return unit.TakeFault(Fault::kSplit) ? SendSplit(fd, bytes) : SendAll(fd, bytes);
}

bool SendReply(Unit& unit, int fd, const HttpReply& r) {
  std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " + r.reason + "\r\nContent-Type: text/plain\r\n";
  std::string body = r.body;
  if (r.chunked) {
    out += "Transfer-Encoding: chunked\r\n";
    char size[16];
    // The chunk size is hexadecimal: the 18 bytes of Copy's body are announced as "12". The zero
    // chunk after the body ends the reply, so a chunked body must not be empty.
    std::snprintf(size, sizeof size, "%zx\r\n", r.body.size());
    body = std::string(size) + r.body + "\r\n0\r\n\r\n";
  } else {
    out += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
  }
  for (const auto& [n, v] : r.headers) out += n + ": " + v + "\r\n";
  out += "\r\n" + body;
  // Head and body go out as one message, so a split fault applies to the two together.
  return SendMessage(unit, fd, std::span(reinterpret_cast<const std::uint8_t*>(out.data()), out.size()));
}

// Runs until the peer leaves, sending fails, a stream ends or the stop flag is set. The buffer
// lives across requests, so one that arrived together with its predecessor is parsed without
// another receive. The function does not close fd itself.
void ServeHttp(SimContext& ctx, Unit& unit, int fd) {
  std::string buf;
  auto& c = unit.counters();
  while (!ctx.stop.load()) {
    HttpRequest req;
    HeadResult head = ParseRequestHead(buf, req);
    if (head.status == HeadStatus::kIncomplete) {
      // The wait is limited so that the loop returns to the stop flag even on a silent connection.
      const auto w = WaitReadable(fd, 100);
      if (w == WaitResult::kClosed) return;
      if (w == WaitResult::kTimeout) continue;
      char chunk[4096];
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      // An interrupted call is not an error; the loop just tries again.
      if (n == 0 || (n < 0 && errno != EINTR)) return;
      if (n > 0) buf.append(chunk, static_cast<std::size_t>(n));
      continue;
    }
    if (head.status == HeadStatus::kMalformed) {
      ++c.bad_requests;
      SendReply(unit, fd, StatusReply(400, "Bad Request"));
      // After a malformed head there is no known place where the next request begins, so the
      // connection cannot go on.
      return;
    }
    // Bytes behind the head stay in the buffer as the start of the next request.
    buf.erase(0, head.length);
    ++c.requests;
    LogTraffic("http " + std::to_string(unit.id()) + " " + req.method + " " + req.target + " " + req.version);
    const Query q = ParseQuery(req.query);
    c.unescaped += static_cast<std::uint64_t>(q.unescaped);
    const auto conn = FindHeader(req, "Connection");
    const bool close_after = conn && (*conn == "close" || *conn == "Close");
    HttpReply reply;
    // Asked before method, query and path are looked at, so the fault can hit any well-formed
    // request, streams included.
    if (unit.TakeFault(Fault::kUnauthorized)) {
      ++c.unauthorized;
      reply = Unauthorized(unit);
    } else if (req.method != "GET") {
      // Counted here because the shared count below looks only for status 400.
      ++c.bad_requests;
      reply = StatusReply(405, "Method Not Allowed");
    } else if (q.bad_escape) {
      reply = StatusReply(400, "Bad Request");
    } else if (req.path == "/api/video") {
      StreamVideo(ctx, unit, fd, q);
      // The stream has taken over the connection, so no further requests are read from it.
      return;
    } else if (req.path == "/api/audio") {
      StreamAudio(ctx, unit, fd, q);
      return;
    } else if (req.path == "/api/param" || req.path == "/api/find" || req.path == "/api/copy" ||
               req.path == "/api/receive" || req.path == "/api/stop") {
      if (!Authorized(unit, req)) {
        ++c.unauthorized;
        reply = Unauthorized(unit);
      } else if (req.path == "/api/param") {
        reply = unit.Param(q);
      } else if (req.path == "/api/find") {
        reply = Find(q);
      } else if (req.path == "/api/copy") {
        reply = Copy(q);
      } else {
        reply = Reservation(unit, req, q, req.path == "/api/stop", fd);
      }
    } else {
      reply = StatusReply(404, "Not Found");
    }
    // Covers the 400 replies from the branches above. Refusals inside a setting or reservation
    // body travel with status 200 and are not counted.
    if (reply.status == 400) ++c.bad_requests;
    if (!SendReply(unit, fd, reply) || close_after) return;
  }
}

}  // namespace kdsim
