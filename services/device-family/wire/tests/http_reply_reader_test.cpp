/*
 * Feeds HttpReplyReader replies cut at different places and checks when it reports a result and
 * what it then exposes. Append returns kNeedMore until the reply is whole; after kComplete the
 * status, headers and body describe that reply. Bytes behind it stay in the reader, and the next
 * Append moves on to them without a reset. A malformed or too large reply empties the reader,
 * which can then take a new one.
 */
#include "services/device-family/wire/http_reply_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace tuvo {
namespace {

using Result = HttpReplyReader::Result;

// The body is exactly the 19 bytes that Content-Length declares, so the last byte of this string
// is the one that completes the reply.
const std::string kModelReply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 19\r\n\r\nsystem.model=KD-109";

TEST(HttpReplyReaderTest, ASplitReplyIsCompleteOnlyWithItsLastByteAtEveryOffset) {
  // The cut runs from 1 to size - 1, so both parts hold at least one byte.
  for (std::size_t cut = 1; cut < kModelReply.size(); ++cut) {
    HttpReplyReader reader(1000);
    ASSERT_EQ(reader.Append(kModelReply.substr(0, cut)), Result::kNeedMore) << cut;
    ASSERT_EQ(reader.Append(kModelReply.substr(cut)), Result::kComplete) << cut;
    EXPECT_EQ(reader.Body(), "system.model=KD-109") << cut;
    EXPECT_EQ(reader.Status(), 200);
  }
  HttpReplyReader bytewise(1000);
  // The loop stops one byte short, leaving the last byte for the check below.
  for (std::size_t i = 0; i + 1 < kModelReply.size(); ++i) {
    ASSERT_EQ(bytewise.Append(kModelReply.substr(i, 1)), Result::kNeedMore) << i;
  }
  EXPECT_EQ(bytewise.Append(kModelReply.substr(kModelReply.size() - 1)), Result::kComplete);
}

TEST(HttpReplyReaderTest, StatusComesFromTheStatusLineAndHeadersIgnoreCase) {
  HttpReplyReader reader(1000);
  const std::string reply =
      "HTTP/1.1 401 Authorization Required\r\ncontent-length: 22\r\nX-KD109_RESPONSE: stop?to=serial(1)\r\n\r\n"
      "200 OK\r\n401 Unauthorized";
  ASSERT_EQ(reader.Append(reply), Result::kComplete);
  EXPECT_EQ(reader.Status(), 401) << "a 200 OK in the body is no status";
  EXPECT_EQ(reader.StatusText(), "401 Authorization Required");
  EXPECT_EQ(reader.Header("Content-Length").value_or(""), "22");
  // The search matches the end of the header's name without regard to case, but returns the whole
  // line in its original spelling.
  EXPECT_EQ(reader.HeaderLineEndingIn("_response").value_or(""), "X-KD109_RESPONSE: stop?to=serial(1)");
  EXPECT_FALSE(reader.Header("Transfer-Encoding"));
}

TEST(HttpReplyReaderTest, ChunkedBodiesAndPipelinedReplies) {
  HttpReplyReader reader(1000);
  // Chunk sizes are hexadecimal: 5 covers "copy." and b, which is 11, covers "status=done". The
  // zero chunk and the blank line end the body.
  const std::string chunked =
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\ncopy.\r\nb\r\nstatus=done\r\n0\r\n\r\n";
  const std::string second = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
  for (std::size_t cut = 1; cut < chunked.size(); ++cut) {
    HttpReplyReader r(1000);
    ASSERT_EQ(r.Append(chunked.substr(0, cut)), Result::kNeedMore) << cut;
    ASSERT_EQ(r.Append(chunked.substr(cut) + second), Result::kComplete) << cut;
    EXPECT_EQ(r.Body(), "copy.status=done");
    EXPECT_TRUE(r.IsChunked());
    // The empty read adds nothing, so this result can come only from bytes kept by the previous
    // call.
    ASSERT_EQ(r.Append(""), Result::kComplete) << "the second reply was kept";
    EXPECT_TRUE(r.Body().empty());
    EXPECT_TRUE(r.HasContentLength());
  }
}

TEST(HttpReplyReaderTest, BrokenOrOversizedRepliesAreDropped) {
  struct Case {
    const char* name;
    std::string bytes;
    Result result;
  };
  // With a capacity of 100, a length of 101 is refused from the headers alone. The 20-digit length
  // does not fit 64 bits and counts as malformed, while the nine-digit chunk size is a readable
  // number and counts as too large.
  const Case cases[] = {
      {"no status line", "GET / HTTP/1.1\r\n\r\n", Result::kMalformed},
      {"garbage start", "xyz", Result::kMalformed},
      {"bad code", "HTTP/1.1 2x0 OK\r\n\r\n", Result::kMalformed},
      {"bad length", "HTTP/1.1 200 OK\r\nContent-Length: 12a\r\n\r\n", Result::kMalformed},
      {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", Result::kMalformed},
      {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", Result::kMalformed},
      {"huge length", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n", Result::kMalformed},
      {"over capacity", "HTTP/1.1 200 OK\r\nContent-Length: 101\r\n\r\n", Result::kTooLarge},
      {"huge chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nfffffffff\r\n", Result::kTooLarge},
      {"bad chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", Result::kMalformed},
      {"long head", "HTTP/1.1 200 OK\r\nX: " + std::string(200, 'a'), Result::kTooLarge},
  };
  for (const Case& c : cases) {
    HttpReplyReader reader(100);
    EXPECT_EQ(reader.Append(c.bytes), c.result) << c.name;
    // Nothing of the refused reply may remain, or it would be taken for the start of the next one.
    EXPECT_TRUE(reader.IsEmpty()) << c.name;
    // The next reply is read afresh.
    EXPECT_EQ(reader.Append("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"), Result::kComplete) << c.name;
    EXPECT_EQ(reader.Body(), "ok");
  }
}

}  // namespace
}  // namespace tuvo
