#pragma once
// The pages of the picture being received: the header under page 0 and the
// data pages 1..Z, with the page count Z the blocks announce, the count of
// pages received and the byte total. A picture is complete once as many
// pages arrived as the last block announced; it is handed out header first,
// then pages 1 up to the count received, and refused when one is missing.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tuvo::brevlinks {

template <class Block>
class PicturePages {
 public:
  enum class Added { kStored, kDuplicate, kComplete, kTooLarge };
  // Bounds of one picture, so that a camera that never completes one cannot
  // make the session hold blocks without end: the largest picture the
  // system's memory blocks carry, in at most this many pages.
  static constexpr int64_t kMaxBytes = 4194304;
  static constexpr int32_t kMaxPages = 1024;

  void Clear() {
    pages_.clear();
    expected_ = -1;
    received_ = -1;
    total_ = 0;
  }
  // The header starts the picture anew as page 0. (Blocks are moved in,
  // never assigned: a handle's assignment copies the bytes.)
  void StoreHeader(Block block, int64_t length) {
    pages_.erase(0);
    pages_.emplace(0, std::move(block));
    received_ = 0;
    total_ = length;
  }
  Added AddBlock(int32_t page, int32_t pages, Block block, int64_t length) {
    expected_ = pages;
    if (pages_.count(page) != 0) return Added::kDuplicate;
    if (received_ + 1 > kMaxPages || total_ + length > kMaxBytes) return Added::kTooLarge;
    pages_.emplace(page, std::move(block));
    ++received_;
    total_ += length;
    return received_ >= expected_ ? Added::kComplete : Added::kStored;
  }
  // The blocks in order, or the text of what is wrong with the picture.
  std::optional<std::vector<Block>> Assemble(std::string& error) const {
    if (expected_ < received_) {
      error = "page error";
      return std::nullopt;
    }
    std::vector<Block> blocks;
    const auto header = pages_.find(0);
    if (header == pages_.end()) {
      error = "m_dataBlocks no header";
      return std::nullopt;
    }
    blocks.push_back(header->second);
    for (int32_t page = 1; page <= received_; ++page) {
      const auto found = pages_.find(page);
      if (found == pages_.end()) {
        error = "m_dataBlocks no data";
        return std::nullopt;
      }
      blocks.push_back(found->second);
    }
    return blocks;
  }
  int32_t expected() const { return expected_; }
  int32_t received() const { return received_; }
  int64_t total() const { return total_; }
  bool HasHeader() const { return pages_.count(0) != 0; }

 private:
  std::map<int32_t, Block> pages_;
  int32_t expected_ = -1;
  int32_t received_ = -1;
  int64_t total_ = 0;
};

}  // namespace tuvo::brevlinks
