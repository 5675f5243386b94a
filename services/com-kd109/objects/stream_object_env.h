#pragma once
// What the stream objects need from the service around them, each piece
// replaceable in tests: the device window calls they make, their periodic
// threads, the settings, the active configuration and the other objects of
// the same unit. The real pieces come from DefaultStreamObjectEnv().
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "framework/base/util_object.h"
#include "framework/service/tuvo_service_object.h"
#include "framework/values/util_values.h"

namespace tuvo {

// The device window's calls that the stream objects make (unit id first).
class StreamDeviceWindow {
 public:
  virtual ~StreamDeviceWindow() = default;
  virtual int32_t ResetJpegStream(int32_t unitId, int32_t channel, int32_t rate, int32_t notify) = 0;
  virtual int32_t ResetG711Stream(int32_t unitId, int32_t index, int32_t rate, int32_t notify) = 0;
  virtual uint8_t GetStreamHold(int32_t unitId) = 0;
  virtual void SetStreamHold(int32_t unitId, uint8_t value) = 0;
  virtual uint8_t GetNotFound(int32_t unitId) = 0;
  virtual void SetNotFound(int32_t unitId, uint8_t mark) = 0;
  virtual void SetJpegRec(int32_t unitId, int32_t channel, bool on) = 0;
  virtual void SetJpegAlarm(int32_t unitId, int32_t channel, const std::string& text) = 0;
  virtual int32_t GetG711InState(int32_t unitId, int32_t index) = 0;
  virtual void SetG711InState(int32_t unitId, int32_t index, int32_t state) = 0;
  virtual int32_t ReserveG711In(int32_t unitId, int32_t index) = 0;
  virtual int32_t ConnectG711In(int32_t unitId, int32_t index) = 0;
  virtual int32_t DisconnectG711In(int32_t unitId, int32_t index) = 0;
  virtual int32_t SendG711In(int32_t unitId, int32_t channel, uint32_t stamp, const uint8_t* audio512) = 0;
};

// A periodic thread as the objects drive it. Restart(0) runs the call at
// once, Restart(n) n ms from now, after which the period goes on from there.
class ObjectTimer {
 public:
  virtual ~ObjectTimer() = default;
  virtual bool Start(int32_t argument, int32_t periodMs, int32_t firstDelayMs) = 0;
  virtual bool Stop() = 0;
  virtual bool Restart(int32_t argument, int32_t delayMs) = 0;
  // Ends the thread for good; no call runs after it returns.
  virtual void End() = 0;
};

// A multicast group membership whose datagrams go to the client's
// Recv(message, 1): the datagram as the message's data, the sender's IPv4
// socket address as its header.
class MulticastSocket {
 public:
  virtual ~MulticastSocket() = default;
  virtual bool Join(const std::string& group, int32_t port) = 0;
  virtual void Leave() = 0;
  // Ends the socket for good; no datagram is delivered after it returns.
  virtual void End() = 0;
};

struct StreamObjectEnv {
  // The device window while it exists (the manager creates and deletes it);
  // an empty pointer otherwise. Hold the result only for one call sequence.
  std::function<std::shared_ptr<StreamDeviceWindow>()> window;
  // An integer setting: (name, default, minimum, maximum).
  std::function<int32_t(const char*, int32_t, int32_t, int32_t)> setting;
  // A periodic thread calling target->ThreadCall (name, priority -2..2).
  std::function<std::unique_ptr<ObjectTimer>(UtilObject*, const char*, int32_t)> makeTimer;
  // The active configuration of a service name; an invalid tree when none.
  std::function<UtilValues(const std::string&)> activeConfig;
  // Another service object of this process by node and interface.
  std::function<TuvoServiceObject(const std::string&, const std::string&)> findObject;
  // A multicast receiver delivering to `client` (receive blocks of 64 KiB).
  std::function<std::unique_ptr<MulticastSocket>(UtilLockedObject*)> makeMulticastSocket;
};

// Real threads, the settings store, the manager's common service object and
// object table, the process's device window and UDP multicast sockets.
StreamObjectEnv DefaultStreamObjectEnv();

}  // namespace tuvo
