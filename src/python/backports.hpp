// The interpreter calls that 3.11 and 3.12 lack, for compat.hpp and the
// headers beneath it.
#pragma once

#include <Python.h>

#include <chrono>
#include <thread>

#if PY_VERSION_HEX < 0x030B0000
#error "ombrix needs CPython 3.11 or newer"
#endif

// CPython 3.13's calls that the module makes, under their own names, for
// 3.11 and 3.12, so that the module's own code reads the same on every
// version. Those two have no free-threaded build: every backport holds the
// GIL.
#if PY_VERSION_HEX < 0x030D0000

// A lock of one byte whose waiters detach from the interpreter while they
// wait, as 3.13's does.
struct PyMutex {
    unsigned char bits;
};

inline bool ombrix_mutex_try_lock(PyMutex* mutex) {
    unsigned char unlocked = 0;
    return __atomic_compare_exchange_n(&mutex->bits, &unlocked, 1, false, __ATOMIC_ACQUIRE,
                                       __ATOMIC_RELAXED);
}

inline void PyMutex_Lock(PyMutex* mutex) {
    if (ombrix_mutex_try_lock(mutex))
        return;
    // Detached while it waits, if this thread holds the GIL. Not asked of
    // _PyThreadState_UncheckedGet: 3.11 keeps the current thread state in a
    // global, which names another thread's while this one is detached.
    PyThreadState* attached = PyGILState_Check() ? PyEval_SaveThread() : nullptr;
    for (unsigned tries = 0; !ombrix_mutex_try_lock(mutex); ++tries) {
        if (tries < 100)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    if (attached)
        PyEval_RestoreThread(attached);
}

inline void PyMutex_Unlock(PyMutex* mutex) {
    __atomic_store_n(&mutex->bits, 0, __ATOMIC_RELEASE);
}

// With the GIL, a critical section is a plain block, as in 3.13's default
// build.
#define Py_BEGIN_CRITICAL_SECTION(op) {
#define Py_END_CRITICAL_SECTION() }

// Instances of a class with a managed dict keep their attributes inline
// until a dict is asked for, in 3.11 and 3.12 as with 3.13's flag: whether
// one holds a name is not told cheaply, and the name is looked up the
// normal way.
#define Py_TPFLAGS_INLINE_VALUES Py_TPFLAGS_MANAGED_DICT

inline int PyDict_GetItemRef(PyObject* dict, PyObject* key, PyObject** result) {
    PyObject* value = PyDict_GetItemWithError(dict, key);  // borrowed
    *result = Py_XNewRef(value);
    if (value)
        return 1;
    return PyErr_Occurred() ? -1 : 0;
}

inline int PyDict_SetDefaultRef(PyObject* dict, PyObject* key, PyObject* default_value,
                                PyObject** result) {
    PyObject* value = nullptr;
    const int found = PyDict_GetItemRef(dict, key, &value);
    if (found != 0) {
        *result = value;
        return found;
    }
    if (PyDict_SetItem(dict, key, default_value) < 0) {
        *result = nullptr;
        return -1;
    }
    *result = Py_NewRef(default_value);
    return 0;
}

inline int PyObject_GetOptionalAttr(PyObject* object, PyObject* name, PyObject** result) {
    *result = PyObject_GetAttr(object, name);
    if (*result)
        return 1;
    if (!PyErr_ExceptionMatches(PyExc_AttributeError))
        return -1;
    PyErr_Clear();
    return 0;
}

inline PyObject* _PyType_LookupRef(PyTypeObject* type, PyObject* name) {
    return Py_XNewRef(_PyType_Lookup(type, name));
}

#endif

// And 3.12's, for 3.11: the exception raised, as one object.
#if PY_VERSION_HEX < 0x030C0000
inline PyObject* PyErr_GetRaisedException() {
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    if (value && traceback)
        PyException_SetTraceback(value, traceback);
    Py_XDECREF(type);
    Py_XDECREF(traceback);
    return value;
}

inline void PyErr_SetRaisedException(PyObject* raised) {
    if (!raised) {
        PyErr_Clear();
        return;
    }
    PyErr_Restore(Py_NewRef(reinterpret_cast<PyObject*>(Py_TYPE(raised))), raised,
                  PyException_GetTraceback(raised));
}
#endif
