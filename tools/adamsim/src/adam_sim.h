#pragma once
// adamsim: digital I/O modules (twelve inputs, six outputs) on loopback,
// speaking Modbus/TCP through libmodbus, as the peer of tuvo.com.adam in
// tests, benchmarks and demonstrations. Each module listens on its own
// port; its coils 0–11 are the inputs (set by commands), 16–21 the outputs
// (written by clients with functions 5 and 15).
//
// Commands (one line each; the answer is one line):
//   set MODULE CHANNEL LEVEL   input 0–11 to 0 or 1              → "ok"
//   get MODULE                 → "levels MODULE <12 input digits> <6 output digits>"
//   exception MODULE CODE [N]  the next N replies (default 1) are exceptions
//   short MODULE [N]           the next N read replies carry only two coil bytes
//   wrongtid MODULE [N]        the next N replies carry another transaction id
//   silent MODULE [N]          the next N requests get no reply
//   split MODULE MS            replies go out in three pieces MS apart (0: whole)
//   down MODULE / up MODULE    stop listening (connections closed) / listen again
//   count MODULE               → "count MODULE <requests served>"
// Every request, connection and close goes to the request log, one line:
//   "MODULE connect", "MODULE close",
//   "MODULE fn=1 addr=0 qty=32", "MODULE fn=15 addr=17 qty=1 values=1".
#include <modbus/modbus.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sync/annotated_mutex.h"

namespace adamsim {

struct ModuleConfig {
  int id = 1;
  int port = 0;  // 0: the kernel picks
};

class Simulator {
 public:
  // `logPath` empty: no request log.
  Simulator(std::vector<ModuleConfig> modules, std::string logPath);
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Binds every module and starts serving; false with the reason.
  bool Start(std::string& error);
  void Stop();
  // "module ID port PORT" lines, one per module.
  std::string Describe();
  int Port(int module);
  // One command line; its answer (without line end).
  std::string Command(const std::string& line);

  // Direct forms for in-process tests and the benchmark.
  bool SetInput(int module, int channel, int level);
  // Coil levels 0–21 of a module (inputs 0–11, outputs 16–21).
  std::vector<int> Coils(int module);
  // CPU seconds the serving thread has used (benchmarks subtract it).
  double LoopCpuSeconds();

 private:
  struct Module {
    ModuleConfig config;
    int listener = -1;
    modbus_mapping_t* map = nullptr;
    std::vector<int> clients;
    int exceptionCode = 0;
    int exceptions = 0;
    int shorts = 0;
    int wrongTids = 0;
    int silents = 0;
    int splitMs = 0;
    long served = 0;
  };

  Module* Find(int id);
  bool Listen(Module& m, std::string& error);
  void CloseModule(Module& m);
  void Loop();
  // Handles one request of a client; false when the client is gone. `lock`
  // (on mutex_) is held on return, also when a split reply let it go meanwhile.
  bool Serve(Module& m, int client, tuvo::UniqueMutexLock& lock) TUVO_NO_THREAD_SAFETY_ANALYSIS(
      "the analysis cannot follow a lock handed in by reference; Serve gives it back held on every path");
  void Log(const std::string& line);

  tuvo::Mutex mutex_;
  std::vector<Module> modules_;  // guarded by mutex_
  modbus_t* ctx_ = nullptr;      // the loop thread's only
  std::FILE* log_ = nullptr;     // guarded by mutex_
  std::string logPath_;
  int wake_[2] = {-1, -1};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace adamsim
