// The texts a loaded model holds: copied, one after another, into a few
// large blocks that live as long as the model. Texts are kept only when a
// reader takes them into the model, so whatever a document skips, however
// large, does not outlive its read.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace ombrix::memory {

class TextArena {
  public:
    TextArena() = default;
    TextArena(const TextArena&) = delete;
    TextArena& operator=(const TextArena&) = delete;
    TextArena(TextArena&&) = default;
    TextArena& operator=(TextArena&&) = default;

    // A copy of `text` that stays where it is for the arena's life.
    std::string_view keep(std::string_view text) {
        if (text.empty())
            return std::string_view("");
        if (text.size() > room_)
            add_block(text.size());
        char* copy = next_;
        std::memcpy(copy, text.data(), text.size());
        next_ += text.size();
        room_ -= text.size();
        bytes_kept_ += text.size();
        return {copy, text.size()};
    }

    // The bytes of all blocks, used or not.
    std::size_t bytes_held() const { return bytes_held_; }
    // The bytes of the texts kept.
    std::size_t bytes_kept() const { return bytes_kept_; }

  private:
    static constexpr std::size_t first_block = std::size_t{4} << 10;
    static constexpr std::size_t largest_block = std::size_t{1} << 20;

    // Blocks double up to a megabyte, so small documents stay small and
    // large ones take few allocations; a longer text gets a block of its own
    // size.
    void add_block(std::size_t at_least) {
        block_size_ = std::min(largest_block, block_size_ == 0 ? first_block : 2 * block_size_);
        const std::size_t size = std::max(block_size_, at_least);
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
        bytes_held_ += size;
        next_ = blocks_.back().get();
        room_ = size;
    }

    std::vector<std::unique_ptr<char[]>> blocks_;
    char* next_ = nullptr;
    std::size_t room_ = 0;
    std::size_t block_size_ = 0;
    std::size_t bytes_held_ = 0;
    std::size_t bytes_kept_ = 0;
};

}  // namespace ombrix::memory
