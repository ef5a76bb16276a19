// What differs between the interpreters this module builds for: the
// free-threaded and the default build, CPython 3.11 to 3.14. Nothing else
// in the module tests for them.
#pragma once

#include <Python.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>

#include "python/backports.hpp"
#include "python/detached.hpp"
#include "python/fork_safe_mutex.hpp"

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
// the mutex, detached from the interpreter, so only one object is ever
// made; a child process of a fork made meanwhile makes it again.
class LazyObject {
  public:
    template <class Create>
    PyObject* get(Create&& create) {
        if (PyObject* object = object_.load(std::memory_order_acquire)) {
            return object;
        }
        mutex_.lock();
        PyObject* object = object_.load(std::memory_order_relaxed);
        if (!object) {
            object = create();
            object_.store(object, std::memory_order_release);
        }
        mutex_.unlock();
        return object;
    }

  private:
    std::atomic<PyObject*> object_{nullptr};
    ForkSafeMutex mutex_;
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

// Whether the converter leaves the containers of an Object tree out of the
// collector's work until they are handed to Python code (object.hpp,
// expose). On the build with the GIL a collection walks only what is
// tracked, so an untracked tree costs it nothing. The free-threaded
// collector of 3.13 visits every block of the heap whether it is tracked
// or not, and schedules collections by the number of tracked objects that
// survived the last one: an untracked tree would still be walked by every
// collection and would make them come far more often. It stays tracked
// there.
#ifdef Py_GIL_DISABLED
inline constexpr bool untrack_tree = false;
#else
inline constexpr bool untrack_tree = true;
#endif

// Interns `str` in place: for the names of the model (record types, fields,
// enumeration values), never for the data of a document, since interned
// strs live as long as the process on CPython 3.13. Interning takes a lock
// of the interpreter's on the free-threaded build, and a wait for a lock
// may detach the thread and attach it again: where the interpreter may end
// it.
inline void intern_in_place(PyObject*& str) {
    parking_if_ended([&str] { PyUnicode_InternInPlace(&str); });
}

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

// A class that type() makes gives its instances a __dict__ in the space
// before the object, which has room for the list of weak references too;
// but type() gives weak references only to classes of fixed-size
// instances. A per-type class gets them the way type() would have, before
// it has any instance: its instances (freed by type()'s deallocator, which
// clears their weak references) behave like those of any class it makes.
// The offset is the interpreter's own (MANAGED_WEAKREF_OFFSET) in 3.12 to
// 3.14; later versions are not assumed to keep it. 3.11 keeps weak
// references at a fixed offset inside the object, where this class's
// values are, so its instances have none, as with any class that type()
// makes there from a base of variable-size instances.
inline void add_weak_references([[maybe_unused]] PyTypeObject* cls) {
#if PY_VERSION_HEX >= 0x030C0000 && PY_VERSION_HEX < 0x030F0000
#ifdef Py_GIL_DISABLED
    constexpr Py_ssize_t managed_weakref_offset = -2 * static_cast<Py_ssize_t>(sizeof(PyObject*));
#else
    constexpr Py_ssize_t managed_weakref_offset = -4 * static_cast<Py_ssize_t>(sizeof(PyObject*));
#endif
    if (cls->tp_weaklistoffset != 0 || !PyType_HasFeature(cls, Py_TPFLAGS_MANAGED_DICT))
        return;
    cls->tp_flags |= Py_TPFLAGS_MANAGED_WEAKREF;
    cls->tp_weaklistoffset = managed_weakref_offset;
#endif
}

// Another thread's stop-the-world pause (a collection, say) waits for every
// attached thread. The interpreter's loop answers it when it sees the
// request in the thread's eval breaker; a long conversion that makes
// Python objects calls object_made() for each, and every so many objects
// looks for the request and answers it too: it takes the request (as the
// loop does) and stays detached for longer than the stopping thread takes
// to look again (a millisecond), which then finds it detached and parks
// it; attaching again waits until the world goes on. The request is the
// interpreter's _PY_EVAL_PLEASE_STOP_BIT of the eval breaker, which the
// thread state holds in the open, the same in 3.13 and 3.14; later
// versions get a plain detach now and then. The build with the GIL has no
// such pauses.
class StopTheWorldAnswer {
  public:
    void object_made() {
#ifdef Py_GIL_DISABLED
        if (++made_ % objects_between_looks != 0 || !take_stop_request())
            return;
        Detached detached;
        std::this_thread::sleep_for(std::chrono::microseconds(1100));
#endif
    }

  private:
#ifdef Py_GIL_DISABLED
    bool take_stop_request() {
#if PY_VERSION_HEX < 0x030F0000
        constexpr std::uintptr_t please_stop = std::uintptr_t{1} << 5;
        if ((__atomic_load_n(&thread_->eval_breaker, __ATOMIC_RELAXED) & please_stop) == 0)
            return false;
        __atomic_fetch_and(&thread_->eval_breaker, ~please_stop, __ATOMIC_SEQ_CST);
        return true;
#else
        return made_ % (16 * objects_between_looks) == 0;
#endif
    }

    static constexpr std::size_t objects_between_looks = 1024;
    std::size_t made_ = 0;
    PyThreadState* thread_ = PyThreadState_Get();
#endif
};

}  // namespace ombrix::python
