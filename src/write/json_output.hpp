// The block a JSON writer fills from the front. The writer asks for more
// room only when it runs out; the block may then move. Plain byte buffers
// (below) and the Python layer's str buffer both feed the writer.
#pragma once

#include <cstddef>
#include <string_view>

#include "memory/big_buffer.hpp"

namespace ombrix::write {

class JsonOutput {
  public:
    char* data() const { return data_; }
    std::size_t capacity() const { return capacity_; }

    // Room for at least `capacity` bytes in all, the first `used` kept.
    // Throws std::bad_alloc when memory runs out.
    virtual void grow(std::size_t used, std::size_t capacity) = 0;

  protected:
    JsonOutput() = default;
    JsonOutput(const JsonOutput&) = delete;
    JsonOutput& operator=(const JsonOutput&) = delete;
    ~JsonOutput() = default;

    char* data_ = nullptr;
    std::size_t capacity_ = 0;
};

// A plain buffer; large ones get huge pages.
class JsonBytes final : public JsonOutput {
  public:
    void grow(std::size_t used, std::size_t capacity) override {
        buffer_.set_size(used);
        buffer_.reserve(capacity);
        data_ = buffer_.data();
        capacity_ = buffer_.capacity();
    }

  private:
    memory::ByteBuffer buffer_;
};

}  // namespace ombrix::write
