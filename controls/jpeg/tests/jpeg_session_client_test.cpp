// The control's stream sessions against services played by raw sockets
// that read the requests with their own parser and answer in literal SSP
// bytes: START of "stream.video.jpeg", pictures drawn, STOP, and the
// previous session ended when a new target is set.
#include "controls/jpeg/jpeg_session_client.h"

#include <gtest/gtest.h>

#include <future>

#include "controls/jpeg/tests/jpeg_test_support.h"
#include "framework/testing/client_session_peer.h"

namespace tuvo::controls {
namespace {

using test::HostedJpeg;
using test::RaisedEvent;
using tuvo::test::RawListener;
using tuvo::test::ServicePeer;

// The next request named `command`, past the load-control SETs of the stream.
bool ExpectPastSets(ServicePeer& peer, const std::string& command) {
  while (auto request = peer.Next()) {
    if (request->command == "SET") continue;
    EXPECT_EQ(request->command, command) << request->raw;
    return request->command == command;
  }
  ADD_FAILURE() << "no " << command << " arrived";
  return false;
}

TEST(JpegSessionClientTest, StreamStartPicturesStopAndANewTarget) {
  HostedJpeg view(320, 240);
  RawListener first, second;
  ASSERT_EQ(view->SetStreamTargetAddress("127.0.0.1", first.Port(), "[0]/unit[1]/ch[0]", "", "", 300), 0);
  ASSERT_EQ(view->StartStream(5, 0), 0);
  ServicePeer peer(first.Accept());
  auto start = peer.Expect("START");
  ASSERT_TRUE(start);
  EXPECT_EQ(start->interfaceName, "stream.video.jpeg");
  EXPECT_EQ(start->params["node"], "[0]/unit[1]/ch[0]");
  EXPECT_EQ(start->params["rate"], "5");
  EXPECT_EQ(start->params.count("id"), 0u) << "a stream id of 0 is no id";
  peer.Answer("OK.START", "stream.video.jpeg", "id=9");
  peer.SendData("time=20240305140709123 camera=\"Gate camera\"", test::Jpeg(test::TestPicture(320, 240)));
  ASSERT_TRUE(view.WaitForEvent({kEvState, {0, 0}}));
  EXPECT_EQ(view->GetStreamWidth(), 320);
  EXPECT_EQ(view->GetDateTime().size(), 17u);

  ASSERT_EQ(view->StopStream(), 0);
  EXPECT_TRUE(ExpectPastSets(peer, "STOP"));
  peer.Answer("OK.STOP", "stream.video.jpeg");
  EXPECT_TRUE(view->GetDateTime().empty()) << "the date text goes with the stop";

  // A new target: the previous session logs out and closes.
  ASSERT_EQ(view->SetStreamTargetAddress("127.0.0.1", second.Port(), "[0]/unit[1]/ch[1]", "", "", 300), 0);
  ASSERT_EQ(view->StartStream(10, 4), 0);
  ServicePeer next(second.Accept());
  auto again = next.Expect("START");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->params["id"], "4");
  EXPECT_EQ(again->params["rate"], "10");
  EXPECT_TRUE(peer.WaitClosed());
}

}  // namespace
}  // namespace tuvo::controls
