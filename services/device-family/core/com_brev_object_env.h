#pragma once
// What every service object of the device service reaches outside itself,
// each piece replaceable in tests: the device window's calls, periodic
// threads, the settings, the active configuration, the camera registry, the
// other objects and multicast sockets. The manager's prototypes carry the
// real pieces (DefaultObjectEnv()) and hand them on to every object made
// from them; tests give their own.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "framework/base/object/util_object.h"
#include "framework/session/tuvo_service_object.h"
#include "framework/values/tree/util_values.h"

namespace tuvo {

// The device window as the objects ask it (unit id first). Every call of
// this base answers as for a unit or session that is not there: -1, or 0
// for the marks and states; stand-ins override what they look at.
class ComBrevDevice {
 public:
  virtual ~ComBrevDevice() = default;

  // --- pictures and sound ------------------------------------------------------
  virtual int32_t ResetJpegStream(int32_t /*unitId*/, int32_t /*channel*/, int32_t /*rate*/, int32_t /*notify*/) {
    return -1;
  }
  virtual int32_t ResetG711Stream(int32_t /*unitId*/, int32_t /*index*/, int32_t /*rate*/, int32_t /*notify*/) {
    return -1;
  }
  virtual uint8_t GetStreamHold(int32_t /*unitId*/) { return 0; }
  virtual void SetStreamHold(int32_t /*unitId*/, uint8_t /*value*/) {}
  virtual uint8_t GetNotFound(int32_t /*unitId*/) { return 0; }
  virtual void SetNotFound(int32_t /*unitId*/, uint8_t /*mark*/) {}
  virtual void SetJpegRec(int32_t /*unitId*/, int32_t /*channel*/, bool /*on*/) {}
  virtual void SetJpegAlarm(int32_t /*unitId*/, int32_t /*channel*/, const std::string& /*text*/) {}
  // The position name the channel's pictures carry (channels 0-3 only).
  virtual void SetJpegPosition(int32_t /*unitId*/, int32_t /*channel*/, const std::string& /*name*/) {}
  virtual int32_t GetG711InState(int32_t /*unitId*/, int32_t /*index*/) { return 0; }
  virtual void SetG711InState(int32_t /*unitId*/, int32_t /*index*/, int32_t /*state*/) {}
  virtual int32_t ReserveG711In(int32_t /*unitId*/, int32_t /*index*/) { return -1; }
  virtual int32_t ConnectG711In(int32_t /*unitId*/, int32_t /*index*/) { return -1; }
  virtual int32_t DisconnectG711In(int32_t /*unitId*/, int32_t /*index*/) { return -1; }
  virtual int32_t SendG711In(int32_t /*unitId*/, int32_t /*channel*/, uint32_t /*stamp*/,
                             const uint8_t* /*audio512*/) {
    return -1;
  }

  // --- requests: 0 posted, 1 busy (a request of the unit or port is pending), -1
  // no such unit or session. Code 0 with empty texts clears the pending mark.
  virtual int32_t SendHttpRequest(int32_t /*unitId*/, const std::string& /*path*/, int32_t /*code*/,
                                  const std::string& /*text*/) {
    return -1;
  }
  virtual int32_t SendCameraRequest(int32_t /*unitId*/, int32_t /*channel*/, const std::string& /*path*/,
                                    int32_t /*code*/, int32_t /*x*/, int32_t /*y*/) {
    return -1;
  }
  virtual int32_t SendSearchRequest(const std::string& /*path*/, const std::string& /*ip*/,
                                    const std::string& /*user*/, const std::string& /*password*/, int32_t /*code*/,
                                    int32_t /*port*/) {
    return -1;
  }
  virtual int32_t SendSerial(int32_t /*unitId*/, int32_t /*port*/, int32_t /*code*/, int32_t /*a*/, int32_t /*b*/) {
    return -1;
  }
  virtual int32_t GetSerialState(int32_t /*unitId*/, int32_t /*port*/) { return -1; }
  virtual void SetSerialState(int32_t /*unitId*/, int32_t /*port*/, int32_t /*state*/) {}
  virtual int32_t ReserveSerial(int32_t /*unitId*/, int32_t /*port*/) { return -1; }
  virtual int32_t ReleaseSerial(int32_t /*unitId*/, int32_t /*port*/) { return -1; }
  virtual int32_t ConnectSerial(int32_t /*unitId*/, int32_t /*port*/) { return -1; }
  virtual int32_t DisconnectSerial(int32_t /*unitId*/, int32_t /*port*/) { return -1; }
  virtual void SetAlarmTrigger(int32_t /*unitId*/, int32_t /*channel*/, const std::string& /*trigger*/,
                               int32_t /*minIntervalMs*/) {}
  virtual int32_t SendAlarmRequest(int32_t /*unitId*/) { return -1; }
};

// The periodic work of an object: a thread calling the object's
// ThreadCall(argument). Declare it as the object's last member: it is then
// destroyed first, ending its thread while what the calls read still lives. Start runs it every periodMs, the first call
// firstDelayMs from now (-1: a period from now); Restart(0) runs the call at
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

struct ObjectEnv {
  // The device window while it exists (the manager creates and deletes it);
  // an empty pointer otherwise. Hold the result only for one call sequence.
  std::function<std::shared_ptr<ComBrevDevice>()> device;
  // An integer setting: (name, default, minimum, maximum).
  std::function<int32_t(const char*, int32_t, int32_t, int32_t)> setting;
  // A periodic thread calling target->ThreadCall (name, priority -2..2).
  std::function<std::unique_ptr<ObjectTimer>(UtilObject*, const char*, int32_t)> makeTimer;
  // The active configuration of a service name; an empty handle when none.
  std::function<UtilValues(const std::string&)> activeConfig;
  // The settings tree of the camera registry ("tuvo.camera.maral"), read
  // from its files; an empty handle when it cannot be read.
  std::function<UtilValues()> cameraRegistry;
  // Another service object of this process by node and interface.
  std::function<TuvoServiceObject(const std::string&, const std::string&)> findObject;
  // A multicast receiver delivering to `client` (receive blocks of 64 KiB).
  std::function<std::unique_ptr<MulticastSocket>(UtilLockedObject*)> makeMulticastSocket;
};

// Real threads, the settings store, the manager's common service object and
// object table, the camera registry's files, the process's device window
// and UDP multicast sockets.
ObjectEnv DefaultObjectEnv();

}  // namespace tuvo
