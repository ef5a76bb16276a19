// The block a JSON writer fills from the front. The writer asks for more
// room only when it runs out; the block may then move. Plain byte buffers
// (below) and the Python layer's str buffer both feed the writer.
//
// A large block is fresh memory, which the kernel would map a page at a
// time as the writer first touches it: a fault for each 4 KiB, hundreds of
// thousands for a large document, where huge pages are not to be had. The
// block is instead made ready in steps ahead of the writer (mapped in one
// call each), so that it never writes where nothing is mapped yet, and
// never much beyond what it writes.
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "memory/big_buffer.hpp"

namespace ombrix::write {

class JsonOutput {
  public:
    char* data() const { return data_; }
    std::size_t capacity() const { return capacity_; }
    // The front of the block that is ready to be written.
    std::size_t ready() const { return ready_; }

    // Room for at least `capacity` bytes in all, the first `used` kept.
    // Throws std::bad_alloc when memory runs out.
    virtual void grow(std::size_t used, std::size_t capacity) = 0;

    // Makes the block ready up to at least `end` (at most its capacity).
    void prepare(std::size_t end) {
        if (end <= ready_)
            return;
        // To the end of a huge page, so that where huge pages are to be
        // had each step maps whole ones.
        const auto base = reinterpret_cast<std::uintptr_t>(data_);
        const std::uintptr_t reach =
            (base + std::max(end, ready_ + step) + huge_page - 1) & ~(huge_page - 1);
        const std::size_t target = std::min(static_cast<std::size_t>(reach - base), capacity_);
        populate(ready_, target);
        ready_ = target;
    }

  protected:
    JsonOutput() = default;
    JsonOutput(const JsonOutput&) = delete;
    JsonOutput& operator=(const JsonOutput&) = delete;
    ~JsonOutput() = default;

    // The block is now `data`, of `capacity` bytes, of which the first
    // `used` have been written. A small block is ready as a whole.
    void placed(char* data, std::size_t capacity, std::size_t used) {
        data_ = data;
        capacity_ = capacity;
        ready_ = capacity < large ? capacity : used;
    }

    char* data_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t ready_ = 0;

  private:
    // Blocks from this size on are made ready in steps of `step`: small
    // enough that what is mapped beyond the text stays little, large
    // enough that the calls are few.
    static constexpr std::size_t large = std::size_t{2} << 20;
    static constexpr std::size_t step = std::size_t{1} << 20;
    static constexpr std::uintptr_t huge_page = std::uintptr_t{2} << 20;

    // Maps the pages under [from, to) in one call, where the kernel can
    // (Linux 5.14 on); elsewhere they fault in as they are written. Only
    // advice: no byte changes, on pages of the block or beside it.
    void populate(std::size_t from, std::size_t to) {
#ifdef MADV_POPULATE_WRITE
        constexpr std::uintptr_t page = 4096;
        const auto begin = (reinterpret_cast<std::uintptr_t>(data_) + from) & ~(page - 1);
        const auto end = (reinterpret_cast<std::uintptr_t>(data_) + to + page - 1) & ~(page - 1);
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
        (void)from, (void)to;
#endif
    }
};

// A plain buffer; large ones get huge pages.
class JsonBytes final : public JsonOutput {
  public:
    void grow(std::size_t used, std::size_t capacity) override {
        buffer_.set_size(used);
        buffer_.reserve(capacity);
        placed(buffer_.data(), buffer_.capacity(), used);
    }

  private:
    memory::ByteBuffer buffer_;
};

}  // namespace ombrix::write
