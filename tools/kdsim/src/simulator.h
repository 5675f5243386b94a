// One process serving many simulated units: their listening ports, the
// connection threads, the multicast senders and the control channel.
#pragma once
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "media.h"
#include "platform/sync/annotated_mutex.h"
#include "sessions.h"
#include "udp_camera.h"
#include "unit.h"

namespace kdsim {

class Simulator {
 public:
  Simulator(SimOptions options, std::vector<UnitConfig> units);
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Binds every port and starts serving; false with `error` when a port or
  // address cannot be used.
  bool Start(std::string& error);
  void RequestStop();
  bool stop_requested() const { return stop_.load(); }
  // Returns when a stop was requested or `max` has passed.
  void WaitForStop(std::chrono::milliseconds max);
  // Ends every connection and thread; called by the destructor too.
  void Shutdown();

  // "unit 0 model=... http=... ..." lines and "control=..." when there is one.
  std::string Describe() const;
  // Runs one control command and returns its one-line answer.
  std::string Command(const std::string& line);

  // A simulated outage of every unit: their connections end and their
  // ports refuse connections until it ends, while kdsim keeps each port
  // bound (nothing else can take it meanwhile). The control channel stays.
  // Returns once the change is made; false when kdsim is stopping.
  bool SetOutage(bool on);

  Unit* FindUnit(int id);
  UdpCamera* FindUdpCamera(int id);
  int control_port() const { return control_port_; }

 private:
  enum class Kind { kHttp, kAlarm, kAudioIn, kSerial1, kSerial2, kControl };
  struct Listener {
    int fd;
    Kind kind;
    Unit* unit;
    bool held = false;  // during an outage: bound, not listening
  };
  struct UnitPorts {
    int http = 0, jpeg = 0, audio = 0, audioin = 0, alarm = 0;
    int com[2] = {0, 0};
    int udp = 0;
  };

  bool Listen(Unit* unit, Kind kind, const std::string& addr, int port, int& bound, std::string& error);
  void AcceptLoop();
  // On the accept thread, which alone touches the listening sockets.
  void ApplyOutage(bool on);
  // Wakes the accept thread out of its poll; nothing once Shutdown closed the pipe.
  void Wake(char byte);
  void Serve(Kind kind, Unit* unit, int fd);
  void ServeControl(int fd);
  void MulticastLoop(Unit& unit);
  // The commands of the UDP cameras' control side; nullopt for any other.
  std::optional<std::string> UdpCommand(const std::vector<std::string>& words);

  SimOptions options_;
  std::vector<std::unique_ptr<Unit>> units_;
  std::vector<UnitPorts> ports_;
  MediaLibrary media_;
  std::atomic<bool> stop_{false};
  SimContext ctx_;
  std::vector<Listener> listeners_;
  int control_port_ = -1;
  tuvo::Mutex wake_mutex_;
  // The accept thread's wake pipe: the read end is the accept thread's alone
  // (closed only after it ended); the write end is guarded by wake_mutex_.
  int wake_read_ = -1;
  int wake_write_ TUVO_GUARDED_BY(wake_mutex_) = -1;
  std::thread acceptor_;
  std::vector<std::thread> senders_;
  std::vector<std::unique_ptr<UdpCamera>> udp_cameras_;

  tuvo::Mutex outage_mutex_;
  std::condition_variable outage_cv_;
  bool outage_wanted_ = false;   // guarded by outage_mutex_
  bool outage_applied_ = false;  // guarded by outage_mutex_

  tuvo::Mutex conn_mutex_;
  std::condition_variable conn_cv_;
  std::map<int, Kind> open_fds_;  // guarded by conn_mutex_
  int active_ = 0;
  tuvo::Mutex stop_mutex_;
  std::condition_variable stop_cv_;
  bool shut_down_ = false;
};

}  // namespace kdsim
