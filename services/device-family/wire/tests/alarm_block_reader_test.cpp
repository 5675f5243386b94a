// Cutting the alarm connection's byte stream into status blocks, however
// the reads fall, and the bound on a block.
#include "services/device-family/wire/alarm_block_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tuvo {
namespace {

// The caller owns the reader, so an unfinished block and the count of dropped blocks carry over
// when the same reader is passed in again.
std::vector<std::string> FeedAll(AlarmBlockReader& reader, const std::vector<std::string>& reads) {
  std::vector<std::string> blocks;
  // The callback receives a view, so each block is copied into a string that outlives the call.
  for (const auto& r : reads) reader.Feed(r, [&](std::string_view b) { blocks.emplace_back(b); });
  return blocks;
}

TEST(AlarmBlockReaderTest, EveryBlockOfAReadIsTakenAndTheRestStartsTheNext) {
  const std::string a = "peripheral.input_pin.pin(1).status=make\r\n\r\n";
  const std::string b = "peripheral.input_pin.pin(1).status=break\r\n\r\n";
  struct Case {
    const char* name;
    std::vector<std::string> reads;
    std::vector<std::string> blocks;
    std::size_t pending;
  };
  const Case cases[] = {
      {"two blocks in one read", {a + b}, {a, b}, 0},
      {"two and a half", {a + b + "video"}, {a, b}, 5},
      {"end split after CR", {a.substr(0, a.size() - 1), "\n" + b}, {a, b}, 0},
      {"end split after CRLF", {a.substr(0, a.size() - 2), "\r\n"}, {a}, 0},
      {"end split after CRLFCR", {a.substr(0, a.size() - 3), "\n\r\n"}, {a}, 0},
      {"byte by byte", [&] {
         // One string per byte puts a read boundary at every offset, also between the four bytes
         // that end a block.
         std::vector<std::string> bytes;
         for (char c : a + b) bytes.emplace_back(1, c);
         return bytes;
       }(), {a, b}, 0},
      {"an empty line alone is a block", {"\r\n\r\n"}, {"\r\n\r\n"}, 0},
  };
  for (const Case& c : cases) {
    AlarmBlockReader reader;
    EXPECT_EQ(FeedAll(reader, c.reads), c.blocks) << c.name;
    EXPECT_EQ(reader.Pending(), c.pending) << c.name;
  }
}

TEST(AlarmBlockReaderTest, AnOversizedBlockIsDroppedAndTheNextIsTaken) {
  const std::string next = "peripheral.input_pin.pin(2).status=make\r\n\r\n";
  struct Case {
    const char* name;
    std::vector<std::string> reads;
  };
  const std::string line(99, 'x');
  std::vector<std::string> long1;  // 1,000,100 bytes in reads of 10,000, then its end and a block
  // Each read ends in one CRLF and the next begins with a letter, so no blank line closes the
  // block during these 100 reads of 9998 + 2 bytes.
  for (int i = 0; i < 100; ++i) long1.push_back(std::string(9998, 'y') + "\r\n");
  long1.push_back(std::string(100, 'z'));
  // The end of the long block and the whole next one share a read, so dropping has to stop in the
  // middle of it.
  long1.push_back("\r\n\r\n" + next);
  // The end of the dropped block split over three reads.
  std::vector<std::string> long2(long1.begin(), long1.end() - 1);
  long2.insert(long2.end(), {"\r", "\n\r", "\n" + next});
  const Case cases[] = {{"end in the read after", long1}, {"end split over reads", long2}};
  for (const Case& c : cases) {
    AlarmBlockReader reader;
    std::size_t most = 0;
    std::vector<std::string> blocks;
    for (const auto& r : c.reads) {
      reader.Feed(r, [&](std::string_view b) { blocks.emplace_back(b); });
      // Held is sampled after each Feed, so a peak inside a single call is not seen here.
      most = std::max(most, reader.Held());
    }
    EXPECT_EQ(blocks, std::vector<std::string>{next}) << c.name;
    // The count is per block, not per read: about a hundred reads of one long block add 1.
    EXPECT_EQ(reader.Dropped(), 1) << c.name;
    EXPECT_LE(most, AlarmBlockReader::kDefaultCapacity) << c.name << ": memory grew past the block's capacity";
    EXPECT_LT(reader.Held(), 1000U) << c.name << ": the dropped block's memory is given back";
  }
  // A block that fits exactly is kept; one byte more is not.
  AlarmBlockReader small(10);
  // The capacity includes the end of the block: 6 letters and 4 bytes of line ends make 10.
  EXPECT_EQ(FeedAll(small, {"123456\r\n\r\n"}), std::vector<std::string>{"123456\r\n\r\n"});
  // Here 7 + 4 = 11 bytes are one too many, while the 6 bytes of the next block fit again.
  EXPECT_EQ(FeedAll(small, {"1234567\r\n\r\n", "ab\r\n\r\n"}), std::vector<std::string>{"ab\r\n\r\n"});
  EXPECT_EQ(small.Dropped(), 1);
}

TEST(AlarmBlockReaderTest, StatusValuesAreReadFromTheirLines) {
  const std::string block =
      "peripheral.input_pin.pin(1).status=make\r\nvideo.input(2).detection(motion).status=on\r\n"
      "peripheral.input_pin.pin(12).status=break\r\n\r\n";
  EXPECT_EQ(AlarmStatusValue(block, AlarmPinPrefix(1)), "make");
  // This line lies behind two others, so the lookup has to pass the pin 1 and motion lines.
  EXPECT_EQ(AlarmStatusValue(block, AlarmPinPrefix(12)), "break");
  EXPECT_EQ(AlarmStatusValue(block, AlarmMotionPrefix(2)), "on");
  // The block reports motion for input 2 only; a status that is not there reads as empty text.
  EXPECT_EQ(AlarmStatusValue(block, AlarmMotionPrefix(1)), "");
  EXPECT_EQ(AlarmStatusValue("peripheral.input_pin.pin(3).status=make", AlarmPinPrefix(3)), "make") << "to the end";
}

}  // namespace
}  // namespace tuvo
