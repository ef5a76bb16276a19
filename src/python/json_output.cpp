#include "python/json_output.hpp"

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

void StrOutput::take(PyObject* str) {
    str_ = str;
    data_ = static_cast<char*>(PyUnicode_DATA(str));
    // No huge page advice: where memory is fragmented, the kernel then
    // compacts it at each fault of the block, and a first call took four
    // times as long as with small pages.
    capacity_ = static_cast<std::size_t>(PyUnicode_GET_LENGTH(str));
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
