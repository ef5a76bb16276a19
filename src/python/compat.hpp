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

// A type object created on first use and kept for the life of the process.
// Racing first users wait on the mutex, which detaches them from the
// interpreter while they wait, so only one type object is ever made.
class LazyType {
  public:
    template <class Create>
    PyTypeObject* get(Create&& create) {
        if (PyObject* type = type_.load(std::memory_order_acquire)) {
            return reinterpret_cast<PyTypeObject*>(type);
        }
        PyMutex_Lock(&mutex_);
        PyObject* type = type_.load(std::memory_order_relaxed);
        if (!type) {
            type = create();
            type_.store(type, std::memory_order_release);
        }
        PyMutex_Unlock(&mutex_);
        return reinterpret_cast<PyTypeObject*>(type);
    }

  private:
    std::atomic<PyObject*> type_{nullptr};
    PyMutex mutex_{};
};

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
