#pragma once
// Load control: keeps a framework program from overloading its computer.
// CPU samples are smoothed; every control period a work ratio moves down
// when the load is above a high mark and up when below a low mark, and the
// client and server work ratios that stream sessions pass on follow from
// it. Three frame-rate budgets (client, server and priority server streams)
// are divided among the sessions that register and ask for a rate.
//
// No lock of its own: the system-information object holds its lock around
// every call.
#include <array>
#include <cstdint>
#include <map>
#include <string>

namespace tuvo {

class UtilLoadControl {
 public:
  struct Settings {
    int32_t controlPeriodMs = 2000;
    int32_t maxLoad = 80;
    int32_t minLoad = 70;
    int32_t downRate = 50;
    int32_t upRate = 30;
    int32_t maxRateClient = 1000;
    int32_t maxRateServer = 1000;
    int32_t maxRateServerPriority = 1000;
  };
  enum Pool : int32_t { kClient = 0, kServer = 1, kServerPriority = 2 };

  explicit UtilLoadControl(const Settings& settings);

  // Stores one CPU sample (percent) in the ring and recomputes the smoothed
  // load: the six samples less the smallest and the largest, averaged.
  void AddSample(int32_t percent);
  // One control step when more than the control period has passed since
  // the last one; true when a step was taken.
  bool ControlStep(int64_t nowMs);
  void SetLastStep(int64_t nowMs) { lastStepMs_ = nowMs; }

  int32_t GetCpuLoad() const { return cpuLoad_; }
  int32_t GetWorkRatio() const { return workRatio_; }
  int32_t GetClientRatio() const { return clientRatio_; }
  int32_t GetServerRatio() const { return serverRatio_; }

  // Budget in frames per second.
  void SetBudget(Pool pool, int32_t fps) { pools_[pool].budget = Milli(fps); }
  int32_t GetBudget(Pool pool) const { return pools_[pool].budget; }
  // A session enters (or re-enters with 0) the tables of the pools.
  void Add(const void* session, bool server);
  void Remove(const void* session, bool server);

  struct Decision {
    int32_t rate = 0;      // the frame rate to use
    bool limited = false;  // the budget cut the request
  };
  // The rate a registered session may use for the rate it asks (negative
  // -k: one frame every k seconds); 0 for a session never added.
  Decision SetRateAndGetRatio(Pool pool, const void* session, int32_t rate);

  // Milli-frames per second; wider than one rate, as many sessions add up.
  int64_t RequestedSum(Pool pool) const { return pools_[pool].requested.sum; }
  int64_t GrantedSum(Pool pool) const { return pools_[pool].granted.sum; }

  // The frame-rate report text when any sum changed since the last one.
  bool FrameRateReport(std::string& message);

 private:
  // A table from session to milli-frames per second with the sum of its
  // positive values.
  struct Table {
    std::map<const void*, int32_t> rates;
    int64_t sum = 0;
    bool Has(const void* session) const { return rates.count(session) != 0; }
    int32_t Get(const void* session) const;
    void Set(const void* session, int32_t value);
    void Erase(const void* session);
  };
  struct Budget {
    int32_t budget = 0;
    Table requested;
    Table granted;
    int64_t reportedRequested = 0;
    int64_t reportedGranted = 0;
  };

  // Frames per second as milli-frames, held to the 32-bit range: rates come
  // from peers and must not wrap into small ones.
  static int32_t Milli(int32_t fps);

  Settings settings_;
  std::array<int32_t, 6> samples_{};
  size_t nextSample_ = 0;
  int32_t cpuLoad_ = 0;
  int32_t workRatio_ = 100;
  int32_t clientRatio_ = 100;
  int32_t serverRatio_ = 100;
  int64_t lastStepMs_ = 0;
  std::array<Budget, 3> pools_;
};

}  // namespace tuvo
