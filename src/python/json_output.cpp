#include "python/json_output.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

namespace ombrix::python {

StrOutput::StrOutput(std::size_t capacity) {
    PyObject* str = PyUnicode_New(static_cast<Py_ssize_t>(capacity), 127);
    if (!str) {
        PyErr_Clear();
        throw std::bad_alloc();
    }
    take(str);
}

StrOutput::~StrOutput() {
    Py_XDECREF(str_);
}

namespace {

// Asks for huge pages under the whole pages of a large block: filling
// hundreds of megabytes then takes a few hundred page faults, not a few
// hundred thousand. Only advice: the block stays the allocator's.
void advise_huge_pages(char* data, std::size_t size) {
    constexpr std::uintptr_t page = 4096;
    constexpr std::uintptr_t huge_page = std::uintptr_t{2} << 20;
    constexpr std::size_t large = std::size_t{4} << 20;
    if (size < large)
        return;
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(page - 1);
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
    // Up to the first huge page boundary the pages stay small, and the text
    // starts there: one call maps them all, instead of a fault for each.
    const auto head_end = std::min((begin + huge_page - 1) & ~(huge_page - 1), end);
    if (head_end > begin)
        ::madvise(reinterpret_cast<void*>(begin), head_end - begin, MADV_POPULATE_WRITE);
#endif
}

}  // namespace

void StrOutput::take(PyObject* str) {
    str_ = str;
    data_ = static_cast<char*>(PyUnicode_DATA(str));
    capacity_ = static_cast<std::size_t>(PyUnicode_GET_LENGTH(str));
    advise_huge_pages(data_, capacity_);
}

// The str is still only ours: resizing keeps its bytes, valid UTF-8 or not.
void StrOutput::grow(std::size_t /*used*/, std::size_t capacity) {
    auto resize = [&] {
        if (PyUnicode_Resize(&str_, static_cast<Py_ssize_t>(capacity)) == 0)
            return true;
        PyErr_Clear();  // the str is as it was
        return false;
    };
    if (!(scope_ ? scope_->attached(resize) : resize()))
        throw std::bad_alloc();
    take(str_);
}

PyObject* StrOutput::finish(std::size_t size, bool ascii) {
    if (!ascii)
        return PyUnicode_DecodeUTF8(data_, static_cast<Py_ssize_t>(size), nullptr);
    if (PyUnicode_Resize(&str_, static_cast<Py_ssize_t>(size)) < 0)
        return nullptr;
    data_ = nullptr;
    capacity_ = 0;
    return std::exchange(str_, nullptr);
}

}  // namespace ombrix::python
