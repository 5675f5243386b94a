#pragma once
// Assembles one HTTP reply of a device from the reads of its connection and
// reads its parts: the status from the status line, headers by name without
// regard to case, the body by Content-Length or chunked transfer. Every size
// is bounded by the reader's capacity before anything is kept.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tuvo {

class HttpReplyReader {
 public:
  enum class Result {
    kNeedMore,   // the reply is not complete yet
    kComplete,   // a whole reply: status, headers and body can be read
    kMalformed,  // not an HTTP reply (or a bad length or chunk); dropped
    kTooLarge,   // the reply does not fit the capacity; dropped
  };

  explicit HttpReplyReader(std::size_t capacity) : capacity_(capacity) {}

  // Adds the bytes of one read. After kComplete, kMalformed or kTooLarge the
  // next Append starts a new reply (bytes past a complete reply are kept as
  // its beginning).
  Result Append(std::string_view bytes);
  void Reset();
  bool IsEmpty() const { return buffer_.empty(); }

  // --- after kComplete ------------------------------------------------------
  int Status() const { return status_; }
  // "200 OK": the status code and reason of the status line.
  std::string_view StatusText() const { return statusText_; }
  // The first header of that name (its value without surrounding blanks).
  std::optional<std::string_view> Header(std::string_view name) const;
  // The whole header line of the first header whose name ends in `suffix`.
  std::optional<std::string_view> HeaderLineEndingIn(std::string_view suffix) const;
  const std::string& Head() const { return head_; }
  const std::string& Body() const { return body_; }
  bool IsChunked() const { return chunked_; }
  bool HasContentLength() const { return hasLength_; }

 private:
  Result Parse();
  Result ParseHead();
  Result ParseChunked(std::size_t& consumed);
  Result Finish(Result result, std::size_t consumed);

  std::size_t capacity_;
  std::string buffer_;       // bytes of the reply being assembled
  bool done_ = false;        // the last Append ended a reply
  std::size_t headLength_ = 0;
  int status_ = 0;
  std::string statusText_;
  bool chunked_ = false;
  bool hasLength_ = false;
  std::size_t contentLength_ = 0;
  std::string head_;         // status line and headers of the complete reply
  std::string body_;
};

}  // namespace tuvo
