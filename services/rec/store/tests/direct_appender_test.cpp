#include "services/rec/store/direct_appender.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "framework/testing/framework_fixture.h"

namespace tuvo::rec::test {
namespace {

constexpr size_t kA = DirectAppender::kAlign;
constexpr size_t kStage = DirectAppender::kStageBytes;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Bytes that differ at every offset, so that a piece written to the wrong
// place or twice shows.
std::string Pattern(size_t size, size_t seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed * 7 + i / 251) & 0xFF);
  return bytes;
}

struct Case {
  const char* name;
  size_t head;                 // bytes written before the frames (header and index)
  std::vector<size_t> pieces;  // appended one after the other
};

// Where the frames start against the block size, and how the pieces meet the
// block and staging bounds: every case must leave exactly the bytes and the
// length that plain writes leave.
TEST(DirectAppenderTest, LeavesExactlyTheBytesAndLengthOfPlainWrites) {
  const std::vector<Case> cases = {
      {"aligned start, whole blocks", kA, {kA, 3 * kA}},
      {"header and index of odd length, frames of pictures", 4096 + 173, {77123, 80001, 5, 76999}},
      {"everything inside the first block", 100, {10, 20, 30}},
      {"the first block just completed", kA - 7, {7}},
      {"a piece that fills the staging buffer exactly", 4096 + 20, {kStage - 20}},
      {"pieces across several stagings", 4096 + 999, {kStage + 5, 3 * kStage + kA + 1, 17}},
      {"no frames", 4096 + 12, {}},
  };
  const std::filesystem::path folder = tuvo::test::TestRoot() / "direct-appender";
  std::filesystem::create_directories(folder);
  DirectAppender appender;  // one buffer for every file, as the writer keeps it
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (folder / ("f" + std::to_string(n++))).string();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    std::string expected = Pattern(c.head, 1);
    ASSERT_EQ(::write(fd, expected.data(), expected.size()), static_cast<ssize_t>(expected.size()));
    appender.Start(fd, static_cast<int64_t>(c.head));
    size_t seed = 2;
    for (const size_t size : c.pieces) {
      const std::string piece = Pattern(size, seed++);
      ASSERT_TRUE(appender.Append(reinterpret_cast<const uint8_t*>(piece.data()), piece.size()));
      expected += piece;
    }
    ASSERT_TRUE(appender.Finish());
    EXPECT_EQ(appender.Staged(), 0u);
    ASSERT_EQ(::close(fd), 0);
    const std::string got = ReadFile(path);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << "the file's bytes differ from what was appended";
  }
}

// Until Finish only whole blocks have gone out, and the file grows in order:
// what a crash leaves is always a prefix of the file.
TEST(DirectAppenderTest, WritesOnlyAPrefixUntilFinished) {
  const std::filesystem::path folder = tuvo::test::TestRoot() / "direct-appender-prefix";
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "f").string();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  const std::string head = Pattern(4096 + 333, 1);
  ASSERT_EQ(::write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
  DirectAppender appender;
  appender.Start(fd, static_cast<int64_t>(head.size()));
  const std::string frames = Pattern(2 * kStage + 12345, 2);
  ASSERT_TRUE(appender.Append(reinterpret_cast<const uint8_t*>(frames.data()), frames.size()));
  const std::string all = head + frames;
  const std::string before = ReadFile(path);
  EXPECT_LT(before.size(), all.size());
  EXPECT_EQ(before.size() + appender.Staged(), all.size());
  EXPECT_TRUE(all.compare(0, before.size(), before) == 0) << "what is on disk is not the file's beginning";
  ASSERT_TRUE(appender.Finish());
  ::close(fd);
  EXPECT_TRUE(ReadFile(path) == all);
}

// A write the system refuses is reported with its cause, not taken as done.
TEST(DirectAppenderTest, AFailedWriteIsReported) {
  const std::filesystem::path folder = tuvo::test::TestRoot() / "direct-appender-fail";
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "f").string();
  ::close(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);  // not writable
  ASSERT_GE(fd, 0);
  DirectAppender appender;
  appender.Start(fd, 0);
  const std::string frames = Pattern(kStage + 10, 3);
  errno = 0;
  EXPECT_FALSE(appender.Append(reinterpret_cast<const uint8_t*>(frames.data()), frames.size()));
  EXPECT_EQ(errno, EBADF);
  appender.Drop();
  ::close(fd);
}

}  // namespace
}  // namespace tuvo::rec::test
