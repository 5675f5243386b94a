// The file the export writes must not depend on which of its connections a
// busy machine reads first: the pictures and each sound channel arrive on
// connections of their own, and the sound's padding follows the order in
// which blocks reach the writer.
#include "services/export/recording_order.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "services/export/avi/avi_file_writer.h"

namespace tuvo::exportavi {
namespace {

struct TestItem {
  int32_t client = 0;  // 1: picture, 2 and 3: sound channels 1 and 2
  int64_t time = 0;
  std::string payload;
};
using Order = RecordingOrder<TestItem, 4>;

// Pictures every 100 ms; channel 1 records a block every 64 ms, channel 2
// every 64 ms from 32 ms on but not between 600 and 1200 ms.
std::vector<TestItem> Recorded() {
  std::vector<TestItem> items;
  for (int64_t t = 0; t < 2000; t += 100) items.push_back({1, t, "picture " + std::to_string(t)});
  for (int64_t t = 0; t < 2000; t += 64) items.push_back({2, t, std::string(512, static_cast<char>('a' + t % 26))});
  for (int64_t t = 32; t < 2000; t += 64) {
    if (t < 600 || t > 1200) items.push_back({3, t, std::string(512, static_cast<char>('A' + t % 26))});
  }
  std::stable_sort(items.begin(), items.end(), [](const TestItem& a, const TestItem& b) { return a.time < b.time; });
  return items;
}

// The recorded items as they arrive when `client`'s connection is read
// `lag` moments late.
std::vector<TestItem> Arriving(int32_t client, int lag) {
  std::vector<TestItem> items = Recorded();
  std::vector<std::pair<double, TestItem>> keyed;
  for (size_t i = 0; i < items.size(); ++i) {
    keyed.emplace_back(static_cast<double>(i) + (items[i].client == client ? lag + 0.5 : 0), std::move(items[i]));
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<TestItem> arriving;
  for (auto& [key, item] : keyed) arriving.push_back(std::move(item));
  return arriving;
}

// The AVI file's bytes for items arriving in `arriving`'s order.
std::string Export(std::vector<TestItem> arriving, const std::vector<int32_t>& streams) {
  char name[] = "/tmp/recording_order_XXXXXX";
  const int fd = mkstemp(name);
  EXPECT_GE(fd, 0);
  AviFileWriter writer;
  EXPECT_TRUE(writer.Open(fd, "jpg", 16, 16, 20, 100, 256000, 2024));
  for (int32_t client : streams) {
    if (client > 1) {
      EXPECT_TRUE(writer.CreateAudioStream(client - 2));
    }
  }
  Order order;
  order.Reset(streams, -1);
  auto write = [&](const TestItem& item) {
    const auto* data = reinterpret_cast<const uint8_t*>(item.payload.data());
    const auto result = item.client == 1 ? writer.AddFrame(data, item.payload.size())
                                         : writer.AddAudio(item.client - 2, data, item.payload.size());
    EXPECT_EQ(result, AviFileWriter::Result::kOk);
    return true;
  };
  for (TestItem& item : arriving) {
    EXPECT_TRUE(order.Hold(std::move(item)));
    order.Release(false, write);
  }
  order.Release(true, write);
  EXPECT_TRUE(writer.Close());
  std::ifstream file(name, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::remove(name);
  return bytes;
}

TEST(RecordingOrderTest, TheFileIsTheSameWhicheverConnectionLags) {
  const std::vector<int32_t> streams = {1, 2, 3};
  const std::string inOrder = Export(Arriving(1, 0), streams);
  ASSERT_GT(inOrder.size(), 40u * 512);
  const struct {
    int32_t client;
    int lag;
  } cases[] = {{2, 1}, {2, 3}, {3, 3}, {3, 9}, {1, 4}, {2, Order::kMostHeldMoments / 2}};
  for (const auto& c : cases) {
    EXPECT_TRUE(Export(Arriving(c.client, c.lag), streams) == inOrder) << "client " << c.client << " lag " << c.lag;
  }
}

TEST(RecordingOrderTest, AStreamWithNothingRecordedHoldsTheOthersBackOnlySoFar) {
  // Channel 3 takes part but never delivers: the items go out all the same,
  // once enough later moments wait, and in the order of their times.
  Order order;
  order.Reset({1, 2, 3, 4}, -1);
  std::vector<int64_t> written;
  auto write = [&](const TestItem& item) {
    written.push_back(item.time);
    return true;
  };
  for (TestItem& item : Recorded()) {
    order.Hold(std::move(item));
    order.Release(false, write);
  }
  EXPECT_FALSE(written.empty());
  EXPECT_FALSE(order.Empty());
  order.Release(true, write);
  EXPECT_TRUE(order.Empty());
  EXPECT_TRUE(std::is_sorted(written.begin(), written.end()));
}

TEST(RecordingOrderTest, AnItemNotLaterThanItsStreamsLastIsRefused) {
  Order order;
  order.Reset({1, 2}, -1);
  order.Passed(1, 99);
  EXPECT_FALSE(order.Hold({1, 99, "before the first picture"}));
  EXPECT_TRUE(order.Hold({1, 100, "first"}));
  EXPECT_FALSE(order.Hold({1, 100, "a repeated seek's"}));
  EXPECT_TRUE(order.Hold({2, 100, "sound of the same moment"}));
  std::vector<std::string> written;
  order.Release(false, [&](const TestItem& item) {
    written.push_back(item.payload);
    return true;
  });
  EXPECT_EQ(written, (std::vector<std::string>{"first", "sound of the same moment"}));
}

}  // namespace
}  // namespace tuvo::exportavi
