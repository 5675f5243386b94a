#pragma once
// The handle of a client stream session: START of a stream interface on one
// node of a service at a frame rate (or with audio parameters), then the
// service's DATA messages go to the client. A service that cannot be
// reached or a START that is not answered reaches the client as a DATA
// message carrying "/param/error" ("SERVICE NOT FOUND", "START ERROR").
// Made through the client-stream factory:
//   TuvoClientSessionStream session(0, 0, kMakeShared);
#include <cstdint>

#include "framework/base/object/util_typed_value.h"
#include "framework/session/client/tuvo_client_session.h"
#include "framework/values/tree/util_values.h"

namespace tuvo {

class TuvoClientSessionStream : public TuvoClientSession<TuvoClientSessionStream> {
 public:
  TuvoClientSessionStream() : TuvoClientSession(0, 0, kMakeEmpty) {}
  // The argument is the transport type (0: the setting's, else 1..6).
  TuvoClientSessionStream(int32_t argument, int32_t slot, int32_t mode) : TuvoClientSession(argument, slot, mode) {}
  TuvoClientSessionStream(const TuvoClientSessionStream&) = default;
  TuvoClientSessionStream& operator=(const TuvoClientSessionStream&) = default;

  // Not provided by the stream session: the empty value.
  virtual UtilTypedValue getParameter(const BaseString& /*name*/) {  // NOLINT(readability-identifier-naming)
    return UtilTypedValue();
  }
  // A video stream at `rate` frames per second (negative -k: one every k
  // seconds); object id -1 addresses the node. The parameters are sent with
  // every START of the stream, also after a reconnection.
  virtual bool StartVideoStream(const BaseString& interfaceName, int32_t rate, int32_t objectId) {
    TUVO_FORWARD(StartVideoStream(interfaceName, rate, objectId), false);
  }
  virtual bool StartVideoStream(const BaseString& interfaceName, int32_t rate, int32_t objectId,
                                const UtilValues& parameters) {
    TUVO_FORWARD(StartVideoStream(interfaceName, rate, objectId, parameters), false);
  }
  virtual bool StartAudioStream(const BaseString& interfaceName, int32_t objectId, bool receive, int32_t sampleRate) {
    TUVO_FORWARD(StartAudioStream(interfaceName, objectId, receive, sampleRate), false);
  }
  virtual bool StartAudioStream(const BaseString& interfaceName, int32_t objectId, bool receive, int32_t sampleRate,
                                const UtilValues& parameters) {
    TUVO_FORWARD(StartAudioStream(interfaceName, objectId, receive, sampleRate, parameters), false);
  }
  virtual bool StopStream() { TUVO_FORWARD(StopStream(), false); }
  // Up to `ms` for the service's answer to the start: true once the stream
  // is started on the connection it has now (its data is taken from then on).
  virtual bool WaitStarted(int32_t ms) { TUVO_FORWARD(WaitStarted(ms), false); }
  // Received messages keep their header text (for recording them as sent).
  virtual bool SetRecvHeaderEncode(bool on) { TUVO_FORWARD(SetRecvHeaderEncode(on), false); }
  // SET on the started stream; false when the stream is not started now
  // (the parameters then go out at the next start).
  virtual bool SetParameters(const UtilValues& parameters) { TUVO_FORWARD(SetParameters(parameters), false); }
  // Whether the load-control ratio is sent; the four numbers are kept only.
  virtual bool SetLoadControlParameter(bool on, int32_t first, int32_t second, int32_t third, int32_t fourth) {
    TUVO_FORWARD(SetLoadControlParameter(on, first, second, third, fourth), false);
  }

 protected:
  explicit TuvoClientSessionStream(ImplementationRole role) : TuvoClientSession(role) {}
};

}  // namespace tuvo
