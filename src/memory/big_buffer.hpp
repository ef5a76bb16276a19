// An allocator for the few large buffers of a read (the event tape, its
// texts). Large blocks come straight from mmap with transparent huge pages
// requested, so that filling a buffer of hundreds of megabytes takes a few
// hundred page faults instead of a few hundred thousand; small ones come
// from the usual allocator.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <new>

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
        void* block =
            ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) {
            throw std::bad_alloc();
        }
        ::madvise(block, bytes, MADV_HUGEPAGE);
        return static_cast<T*>(block);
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
};

}  // namespace ombrix::memory
