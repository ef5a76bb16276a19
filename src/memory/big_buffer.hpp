// An allocator for the few large buffers of a read (the event tape, its
// texts). Large blocks come straight from mmap with transparent huge pages
// requested, so that filling a buffer of hundreds of megabytes takes a few
// hundred page faults instead of a few hundred thousand; small ones come
// from the usual allocator.
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>

namespace ombrix::memory {

template <class T>
struct BigBufferAllocator {
    using value_type = T;
    static constexpr std::size_t large = std::size_t{2} << 20;  // one huge page

    BigBufferAllocator() = default;
    template <class U>
    BigBufferAllocator(const BigBufferAllocator<U>&) {}

    T* allocate(std::size_t count) {
        const std::size_t bytes = count * sizeof(T);
        if (bytes < large) {
            return static_cast<T*>(::operator new(bytes));
        }
        return static_cast<T*>(map_aligned(bytes));
    }

    void deallocate(T* block, std::size_t count) {
        const std::size_t bytes = count * sizeof(T);
        if (bytes < large) {
            ::operator delete(block);
        } else {
            ::munmap(block, bytes);
        }
    }

    template <class U>
    bool operator==(const BigBufferAllocator<U>&) const {
        return true;
    }

  private:
    static constexpr std::size_t page = std::size_t{4} << 10;

    // A mapping of `bytes` that starts on a huge page: the kernel backs only
    // whole, aligned huge pages with huge pages, so a mapping that starts
    // anywhere else loses its first and last ones. More is mapped than asked
    // for, and what lies before and after the aligned block is unmapped at
    // once; `deallocate` unmaps the block alone.
    static void* map_aligned(std::size_t bytes) {
        const std::size_t length = (bytes + page - 1) / page * page;
        const std::size_t span = length + large - page;
        void* mapped =
            ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) {
            throw std::bad_alloc();
        }
        char* start = static_cast<char*>(mapped);
        const auto address = reinterpret_cast<std::uintptr_t>(start);
        char* block = start + ((large - address % large) % large);
        if (block > start)
            ::munmap(start, static_cast<std::size_t>(block - start));
        char* end = block + length;
        if (start + span > end)
            ::munmap(end, static_cast<std::size_t>(start + span - end));
        ::madvise(block, length, MADV_HUGEPAGE);
        return block;
    }
};

// Blocks straight from mmap, in small pages: each goes back to the system
// as soon as it is freed (blocks the usual allocator took from its heap
// would stay with it), and only the pages written take memory.
template <class T>
struct MappedAllocator {
    using value_type = T;

    MappedAllocator() = default;
    template <class U>
    MappedAllocator(const MappedAllocator<U>&) {}

    T* allocate(std::size_t count) {
        void* mapped = ::mmap(nullptr, count * sizeof(T), PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            throw std::bad_alloc();
        return static_cast<T*>(mapped);
    }
    void deallocate(T* block, std::size_t count) { ::munmap(block, count * sizeof(T)); }

    template <class U>
    bool operator==(const MappedAllocator<U>&) const {
        return true;
    }
};

// Bytes that are not set before use, in one block of the allocator above:
// what a file is read into. A large file then faults in by huge pages, and
// no page is written twice (once with zeros, once with the file).
class ByteBuffer {
  public:
    ByteBuffer() = default;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    ~ByteBuffer() { release(); }

    char* data() { return data_; }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    // The bytes held; never a null view, even when there are none.
    std::string_view view() const { return size_ ? std::string_view(data_, size_) : ""; }

    // Room for `capacity` bytes in all, those held kept. Throws
    // std::bad_alloc when memory runs out.
    void reserve(std::size_t capacity) {
        if (capacity <= capacity_)
            return;
        char* block = BigBufferAllocator<char>().allocate(capacity);
        if (size_)
            std::memcpy(block, data_, size_);
        const std::size_t size = size_;
        release();
        data_ = block;
        capacity_ = capacity;
        size_ = size;
    }
    // The first `size` bytes (at most the capacity) are held.
    void set_size(std::size_t size) { size_ = size; }
    // Gives the block back at once.
    void release() {
        if (data_)
            BigBufferAllocator<char>().deallocate(data_, capacity_);
        data_ = nullptr;
        size_ = capacity_ = given_back_ = 0;
    }
    // Gives the whole pages below `offset` back to the system, when the
    // bytes have a mapping of their own: they read as zeros until written
    // again (`given_back` says how many bytes from the start went).
    void give_back_below(std::size_t offset) {
        if (capacity_ < BigBufferAllocator<char>::large)
            return;
        constexpr std::size_t page = 4096;
        const std::size_t end = std::min(offset, size_) / page * page;
        if (end > given_back_) {
            ::madvise(data_ + given_back_, end - given_back_, MADV_DONTNEED);
            given_back_ = end;
        }
    }
    std::size_t given_back() const { return given_back_; }
    // The bytes given back were written again.
    void refilled() { given_back_ = 0; }

  private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::size_t given_back_ = 0;
};

}  // namespace ombrix::memory
