/*
 * Builds the network layer as one ordered list of parts that work by existing: constructing a part
 * creates a factory or registers an implementation, and destroying it takes that back.
 * TransportEntry finds its factory through Instance(), so a factory must enter the list before the
 * entries that fill it. The destructor empties the list from the back, so entries leave while
 * their factory still stands.
 */
#include "framework/session/setup/tuvo_network_setup.h"

#include "framework/base/object/util_factory.h"
#include "framework/session/client/tuvo_client_session_control_imp.h"
#include "framework/session/client/tuvo_client_session_manager_imp.h"
#include "framework/session/client/tuvo_client_session_stream_imp.h"
#include "framework/session/eventlog/base_event_log_writer.h"
#include "framework/session/property/tuvo_property_protocol.h"
#include "framework/session/server/tuvo_server_session_common.h"
#include "framework/session/server/tuvo_server_session_manager_imp.h"
#include "framework/session/server/tuvo_server_session_service.h"
#include "framework/session/setup/session_transport_links.h"
#include "framework/transport/framing/tuvo_transport_socket_ssp.h"
#include "framework/transport/socket/tuvo_server_socket_tcp_ssp_win.h"
#include "framework/transport/tcp/tuvo_transport_socket_tcp_win.h"
#include "framework/transport/tcp_ssp/tuvo_transport_socket_tcp_ssp_win.h"
#include "framework/transport/udp/tuvo_transport_socket_udp_win.h"

namespace tuvo {
namespace {

// The shared_ptr<void> remembers how to destroy a T, so dropping a part runs its real destructor.
// Arguments are passed on as copies, so a move-only one cannot go through here.
template <class T, class... Args>
std::shared_ptr<void> Make(Args... args) {
  return std::make_shared<T>(args...);
}

// Registers a transport prototype that hands the session layer's links to
// every transport it makes.
template <class Impl>
class TransportEntry {
 public:
  using I = typename Impl::Interface;
  explicit TransportEntry(int32_t slot) : TransportEntry(slot, std::make_unique<Impl>(0)) {}
  TransportEntry(int32_t slot, std::unique_ptr<Impl> prototype) {
    // The links must be set before Register, which takes the prototype over and leaves this
    // pointer empty.
    prototype->SetLinks(SessionTransportLinks::Links());
    auto* factory = UtilObjectFactory<I>::Instance();
    // slot_ stays -1 when there is no factory or Register refuses, so the destructor unregisters
    // only what this entry put in; slot 0 is a valid slot.
    if (factory != nullptr && factory->Register(std::move(prototype), false, 0, slot, 0)) slot_ = slot;
  }
  ~TransportEntry() {
    auto* factory = UtilObjectFactory<I>::Instance();
    if (slot_ >= 0 && factory != nullptr) factory->Unregister(slot_);
  }
  // A copy would unregister the same slot a second time.
  TransportEntry(const TransportEntry&) = delete;
  TransportEntry& operator=(const TransportEntry&) = delete;

 private:
  int32_t slot_ = -1;
};

}  // namespace

TuvoNetworkSetup::TuvoNetworkSetup() {
  parts_.push_back(Make<UtilObjectFactory<TuvoTransportSocket>>(kTransportSlotCount));
  parts_.push_back(Make<UtilObjectFactory<TuvoServerSession>>(kServerSessionSlotCount));
  parts_.push_back(Make<UtilObjectFactory<TuvoClientSessionManager>>(1));
  parts_.push_back(Make<UtilObjectFactory<TuvoServerSessionManager>>(1));
  parts_.push_back(Make<UtilObjectFactory<TuvoServerSocket>>(kServerSocketSlotCount));
  parts_.push_back(Make<UtilObjectFactory<TuvoPropertyRemote>>(1));
  parts_.push_back(Make<TransportEntry<TuvoTransportSocketTcpWin>>(kTransportTcp));
  parts_.push_back(Make<TransportEntry<TuvoTransportSocketSsp>>(kTransportSsp));
  // The same class as the entry above, under its own slot and with another profile. It bypasses
  // Make because a unique_ptr cannot be copied.
  parts_.push_back(std::make_shared<TransportEntry<TuvoTransportSocketSsp>>(
      kTransportTcpSsp, std::make_unique<TuvoTransportSocketSsp>(0, TcpSspProfile())));
  parts_.push_back(Make<TransportEntry<TuvoTransportSocketUdpWin>>(kTransportUdp));
  // Before the server parts, so it ends after them: the transports that the
  // session manager's threads release last leave the share threads then.
  parts_.push_back(Make<UtilFactoryEntry<TuvoClientSessionManagerImp>>(0));
  parts_.push_back(Make<UtilFactoryEntry<TuvoServerSessionCommon>>(kServerSessionCommon));
  parts_.push_back(Make<UtilFactoryEntry<TuvoServerSessionService>>(kServerSessionService));
  parts_.push_back(Make<UtilFactoryEntry<TuvoServerSessionManagerImp>>(0));
  parts_.push_back(Make<TransportEntry<TuvoServerSocketTcpSspWin>>(0));
  parts_.push_back(Make<UtilFactoryEntry<TuvoPropertyProtocol>>(0));
  // These two factories come late, which is enough: they only have to precede their own entries
  // below.
  parts_.push_back(Make<UtilObjectFactory<TuvoClientSessionControl>>(kClientSessionSlotCount));
  parts_.push_back(Make<UtilObjectFactory<TuvoClientSessionStream>>(kClientSessionSlotCount));
  parts_.push_back(Make<UtilFactoryEntry<TuvoClientSessionControlImp>>(0));
  parts_.push_back(Make<UtilFactoryEntry<TuvoClientSessionStreamImp>>(0));
  // Last, so it ends first: its sender uses the control sessions.
  parts_.push_back(Make<UtilFactoryEntry<BaseEventLogWriter>>(kWriterEvent));
}

// Popping one by one fixes the order as last to first; the vector's own destructor does not
// promise one.
TuvoNetworkSetup::~TuvoNetworkSetup() {
  while (!parts_.empty()) parts_.pop_back();
}

}  // namespace tuvo
