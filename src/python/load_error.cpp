/*
 * Builds the ValueError instance first, hangs the location on it through set(), and makes it the
 * pending exception only at the end, so a failure midway leaves that step's own Python error
 * pending instead.
 */
#include "python/load_error.hpp"

#include <cstdint>

#include "python/handle.hpp"

namespace ombrix::python {
namespace {

// A 0-based count as the 1-based number Python code reads, or None.
PyObject* one_based(bool known, std::uint32_t value) {
    // Adding 1UL widens the sum where unsigned long has 64 bits: 4294967295 becomes 4294967296,
    // not 0.
    return known ? PyLong_FromUnsignedLong(value + 1UL) : Py_NewRef(Py_None);
}

// Sets the attribute and consumes `value`; false when either failed.
bool set(PyObject* exception, const char* name, PyObject* value) {
    PyRef owned = PyRef::steal(value);
    return owned && PyObject_SetAttrString(exception, name, owned.get()) == 0;
}

}  // namespace

void raise_load_error(const read::LoadError& error, PyObject* file) {
    // Bytes that are not valid UTF-8 become replacement characters, so they cannot raise a
    // UnicodeDecodeError in place of the load error.
    PyRef message = PyRef::steal(
        PyUnicode_DecodeUTF8(error.message.data(), static_cast<Py_ssize_t>(error.message.size()),
                             "replace"));
    if (!message)
        return;
    PyRef exception = PyRef::steal(PyObject_CallOneArg(PyExc_ValueError, message.get()));
    if (!exception)
        return;
    const bool placed = error.mark.has_value();
    PyObject* target = exception.get();
    // The chain stops at the first failure, before the next value is created.
    if (!set(target, "path",
             PyUnicode_DecodeUTF8(error.path.data(), static_cast<Py_ssize_t>(error.path.size()),
                                  "replace")) ||
        !set(target, "line", one_based(placed, placed ? error.mark->line : 0)) ||
        !set(target, "column", one_based(placed, placed ? error.mark->column : 0))) {
        return;
    }
    if (error.os_error != 0) {
        if (!set(target, "errno", PyLong_FromLong(error.os_error)))
            return;
        // set() consumes a reference and `file` is borrowed, hence the new one.
        if (file && !set(target, "filename", Py_NewRef(file)))
            return;
    }
    PyErr_SetObject(PyExc_ValueError, exception.get());
}

}  // namespace ombrix::python
