// The floor of an export: the same two passes of single-picture steps that
// tuvo.export.avi makes against a tuvo.play, and nothing else. Plain
// sockets and literal SSP text; each step waits for its answer and its
// picture before the next goes out, as a client with no work of its own
// would. The first pass steps from the start until a picture lies past the
// end, the second seeks to the first counted picture and steps to the last.
//   tuvo_export_step_floor PORT CAMERA_NODE START END
// prints "<seconds> <pictures>": the wall time of both passes (connections
// and the START exchanges not counted) and the pictures counted.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

class Connection {
 public:
  explicit Connection(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) Die("connect");
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~Connection() { ::close(fd_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void Send(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t sent = ::send(fd_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
      if (sent <= 0) Die("send");
      done += static_cast<size_t>(sent);
    }
  }

  // The next message's header line; its payload is skipped.
  std::string Next() {
    const std::string header = Line();
    const std::string data = Line();
    const size_t at = data.find("length=");
    const size_t length = at == std::string::npos ? 0 : std::strtoul(data.c_str() + at + 7, nullptr, 10);
    if (length > 0) Skip(length + 4);  // the payload and its trailer
    return header;
  }

  // The next message whose command starts with `word`.
  std::string NextOf(const char* word) {
    while (true) {
      std::string header = Next();
      const size_t space = header.find(' ');
      if (space != std::string::npos && header.compare(space + 1, std::strlen(word), word) == 0) return header;
    }
  }

  [[noreturn]] static void Die(const char* what) {
    std::perror(what);
    std::exit(1);
  }

 private:
  void Fill() {
    if (begin_ > 0 && begin_ == buffer_.size()) {
      buffer_.clear();
      begin_ = 0;
    }
    char chunk[65536];
    const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
    if (got <= 0) Die("recv");
    buffer_.append(chunk, static_cast<size_t>(got));
  }
  std::string Line() {
    size_t end = 0;
    while ((end = buffer_.find("\r\n", begin_)) == std::string::npos) Fill();
    std::string line = buffer_.substr(begin_, end - begin_);
    begin_ = end + 2;
    return line;
  }
  void Skip(size_t count) {
    while (buffer_.size() - begin_ < count) {
      count -= buffer_.size() - begin_;
      begin_ = buffer_.size();
      Fill();
    }
    begin_ += count;
  }

  int fd_;
  std::string buffer_;
  size_t begin_ = 0;
};

// The 17 digits after `name=` (quoted or not).
std::string Field(const std::string& header, const char* name) {
  const std::string key = std::string(" ") + name + "=";
  size_t at = header.find(key);
  if (at == std::string::npos) return "";
  at += key.size();
  if (header[at] == '"') ++at;
  const size_t end = header.find_first_of("\" ", at);
  return header.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

std::string Set(const std::string& parameters) { return "SSP/1.0 SET control.play " + parameters + "\r\n\r\n"; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s PORT CAMERA_NODE START END\n", argv[0]);
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const std::string camera = argv[2], start = argv[3], end = argv[4];
  Connection control(port);
  control.Send("SSP/1.0 START control.play node=\"tuvo.play[0]/sequencer\"\r\n\r\n");
  const std::string id = Field(control.NextOf("OK.START"), "id");
  Connection video(port);
  video.Send("SSP/1.0 START stream.video.jpeg id=" + id + " node=\"tuvo.play[0]/" + camera +
             "\" rate=30 realTime=\"false\"\r\n\r\n");
  video.NextOf("OK.START");

  // One request, its answer and its picture: the picture's time.
  const auto move = [&](const std::string& request) {
    control.Send(request);
    control.NextOf("OK.SET");
    return Field(video.NextOf("DATA"), "time");
  };
  const auto t0 = std::chrono::steady_clock::now();
  move(Set("command=\"seek\" time=\"" + start + "\""));  // the seek's picture: the size only
  std::string first, last;
  long pictures = 0;
  for (std::string at = move(Set("command=\"step\" direction=\"forward\" speed=2")); at <= end;
       at = move(Set("command=\"step\""))) {
    if (first.empty()) first = at;
    last = at;
    ++pictures;
  }
  if (pictures > 0) {
    std::string at = move(Set("command=\"seek\" time=\"" + first + "\""));
    while (at < last) at = move(Set("command=\"step\" direction=\"forward\" speed=4"));
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%.6f %ld\n", seconds, pictures);
  return 0;
}
