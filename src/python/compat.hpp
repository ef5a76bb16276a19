// What differs between the interpreters this module builds for: the
// free-threaded and the default build, CPython 3.13 and 3.14. Nothing else
// in the module tests for them.
#pragma once

#include <Python.h>

#include <atomic>

#if PY_VERSION_HEX < 0x030D0000
#error "ombrix needs CPython 3.13 or newer"
#endif

namespace ombrix::python {

// Declares that a module created by hand does not need the GIL. The module
// definition's slot does the same for the extension module itself.
inline int declare_gil_not_used([[maybe_unused]] PyObject* module) {
#ifdef Py_GIL_DISABLED
    return PyUnstable_Module_SetGIL(module, Py_MOD_GIL_NOT_USED);
#else
    return 0;
#endif
}

// An object created on first use and kept for the life of the process (the
// type objects, the dict of per-type classes). Racing first users wait on
// the mutex, which detaches them from the interpreter while they wait, so
// only one object is ever made.
class LazyObject {
  public:
    template <class Create>
    PyObject* get(Create&& create) {
        if (PyObject* object = object_.load(std::memory_order_acquire)) {
            return object;
        }
        PyMutex_Lock(&mutex_);
        PyObject* object = object_.load(std::memory_order_relaxed);
        if (!object) {
            object = create();
            object_.store(object, std::memory_order_release);
        }
        PyMutex_Unlock(&mutex_);
        return object;
    }

  private:
    std::atomic<PyObject*> object_{nullptr};
    PyMutex mutex_{};
};

class LazyType {
  public:
    template <class Create>
    PyTypeObject* get(Create&& create) {
        return reinterpret_cast<PyTypeObject*>(object_.get(create));
    }

  private:
    LazyObject object_;
};

// Whether two str objects hold the same text; -1 with an exception set on
// failure.
inline int str_equal(PyObject* a, PyObject* b) {
    if (a == b)
        return 1;
#if PY_VERSION_HEX >= 0x030E0000
    return PyUnicode_Equal(a, b);
#else
    const int order = PyUnicode_Compare(a, b);
    if (order == -1 && PyErr_Occurred())
        return -1;
    return order == 0;
#endif
}

// Builds one str from pieces: PyUnicodeWriter where the interpreter has it,
// a list joined at the end elsewhere.
class TextBuilder {
  public:
    TextBuilder() {
#if PY_VERSION_HEX >= 0x030E0000
        writer_ = PyUnicodeWriter_Create(0);
#else
        parts_ = PyList_New(0);
#endif
    }
    TextBuilder(const TextBuilder&) = delete;
    TextBuilder& operator=(const TextBuilder&) = delete;
    ~TextBuilder() {
#if PY_VERSION_HEX >= 0x030E0000
        if (writer_)
            PyUnicodeWriter_Discard(writer_);
#else
        Py_XDECREF(parts_);
#endif
    }

    bool ok() const {
#if PY_VERSION_HEX >= 0x030E0000
        return writer_ != nullptr;
#else
        return parts_ != nullptr;
#endif
    }

    bool append_utf8(const char* text, Py_ssize_t size) {
#if PY_VERSION_HEX >= 0x030E0000
        return PyUnicodeWriter_WriteUTF8(writer_, text, size) == 0;
#else
        PyObject* part = PyUnicode_FromStringAndSize(text, size);
        if (!part)
            return false;
        const bool appended = PyList_Append(parts_, part) == 0;
        Py_DECREF(part);
        return appended;
#endif
    }

    bool append_str(PyObject* text) {
#if PY_VERSION_HEX >= 0x030E0000
        return PyUnicodeWriter_WriteStr(writer_, text) == 0;
#else
        return PyList_Append(parts_, text) == 0;
#endif
    }

    // The text built; the builder is spent.
    PyObject* finish() {
#if PY_VERSION_HEX >= 0x030E0000
        PyObject* result = PyUnicodeWriter_Finish(writer_);
        writer_ = nullptr;
        return result;
#else
        PyObject* empty = PyUnicode_FromStringAndSize("", 0);
        if (!empty)
            return nullptr;
        PyObject* result = PyUnicode_Join(empty, parts_);
        Py_DECREF(empty);
        return result;
#endif
    }

  private:
#if PY_VERSION_HEX >= 0x030E0000
    PyUnicodeWriter* writer_ = nullptr;
#else
    PyObject* parts_ = nullptr;
#endif
};

// Normal attribute lookup (type attributes, descriptors, the instance's
// __dict__) that returns null without an exception when nothing is found,
// so a miss costs no AttributeError made and dropped again. An
// AttributeError raised by a descriptor counts as a miss; other errors are
// raised. CPython 3.13 and 3.14 both declare the function this runs.
inline PyObject* generic_getattr_or_null(PyObject* object, PyObject* name) {
    return _PyObject_GenericGetAttrWithDict(object, name, nullptr, 1);
}

// Raises `type` with `message` and attaches `note` to the exception.
inline void raise_with_note(PyObject* type, PyObject* message, const char* note) {
    PyErr_SetObject(type, message);
    PyObject* raised = PyErr_GetRaisedException();
    PyObject* added = PyObject_CallMethod(raised, "add_note", "s", note);
    if (added) {
        Py_DECREF(added);
        PyErr_SetRaisedException(raised);
    } else {
        Py_DECREF(raised);  // the failure of add_note is raised instead
    }
}

}  // namespace ombrix::python
