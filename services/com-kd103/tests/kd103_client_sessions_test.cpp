// What the KD-103 sessions send and read: the picture request at the
// mapped rate, and the output pins' status lines.
#include "services/com-kd103/kd103_client_sessions.h"

#include <gtest/gtest.h>

namespace tuvo::kd103 {
namespace {

TEST(Kd103JpegRequestTest, RatesAreMappedToWhatTheCameraOffers) {
  struct Case {
    int32_t rate;
    bool under1Fps;
    int32_t sent;
  };
  const Case cases[] = {{1, false, 1},    {3, false, 3},    {4, false, 5},     {6, false, 6},   {7, false, 10},
                        {12, false, 15},  {16, false, 30},  {30, false, 30},   {31, false, 1},  {0, false, 1},
                        {-25, false, 1},  {-25, true, -30}, {-60, true, -60},  {-61, true, 1},  {-4, true, -5},
                        {-2, true, -2},   {-1, true, 1},    {-11, true, -15},  {-16, true, -20}};
  for (const Case& c : cases) {
    EXPECT_EQ(ComBrevClientSessionJpegStreamWin::StreamRequest(c.rate, c.under1Fps, "198.18.0.7"),
              "GET /api/video?framerate=" + std::to_string(c.sent) + " HTTP/1.1\r\nHost: 198.18.0.7\r\n\r\n")
        << c.rate << " " << c.under1Fps;
  }
}

TEST(Kd103JpegRequestTest, AHostThatWouldBreakTheRequestIsNotSent) {
  EXPECT_EQ(ComBrevClientSessionJpegStreamWin::StreamRequest(5, false, "1.2.3.4\r\nX: y"), "");
  EXPECT_EQ(ComBrevClientSessionJpegStreamWin::StreamRequest(5, false, ""), "");
}

TEST(Kd103PinReplyTest, TheStatusOfThePinsLineDecides) {
  const std::string both =
      "peripheral.output_pin.pin(1).status&200 OK\r\nperipheral.output_pin.pin(2).status&400 Bad Request\r\n";
  EXPECT_EQ(ComBrevClientSessionHttpCtrlWin::PinStatus(both, 35), "200 OK");
  EXPECT_EQ(ComBrevClientSessionHttpCtrlWin::PinStatus(both, 36), "400 Bad Request");
  EXPECT_EQ(ComBrevClientSessionHttpCtrlWin::PinStatus("401 Unauthorized", 35), "");
  // Without a line end the rest of the body is the status.
  EXPECT_EQ(ComBrevClientSessionHttpCtrlWin::PinStatus("peripheral.output_pin.pin(2).status&200 OK", 36), "200 OK");
  // Case matters, as the camera writes it.
  EXPECT_EQ(ComBrevClientSessionHttpCtrlWin::PinStatus("PERIPHERAL.OUTPUT_PIN.PIN(1).STATUS&200 OK\r\n", 35), "");
}

}  // namespace
}  // namespace tuvo::kd103
