/*
 * Checks arguments of the Python API and sets a TypeError with a fixed wording. `expect_str`
 * builds the note and leaves the rest to `raise_not_instance`; failure is reported through
 * Python's error indicator, so the caller has to return without clearing it.
 */
#include "python/arguments.hpp"

#include <cstdio>

#include "python/compat.hpp"
#include "python/handle.hpp"

namespace ombrix::python {

void raise_not_instance(PyObject* value, const char* expected, const char* note) {
    PyRef message;
    // None gets its own wording; otherwise the message would speak of a 'NoneType' object.
    if (value == Py_None) {
        message = PyRef::steal(PyUnicode_FromFormat("'None' is not an instance of '%s'", expected));
    } else {
        PyRef type_name = PyRef::steal(PyType_GetQualName(Py_TYPE(value)));
        // The failed call has already set a Python exception, which is left in place.
        if (!type_name)
            return;
        message = PyRef::steal(PyUnicode_FromFormat("'%U' object is not an instance of '%s'",
                                                    type_name.get(), expected));
    }
    if (!message)
        return;
    if (note) {
        raise_with_note(PyExc_TypeError, message.get(), note);
    } else {
        PyErr_SetObject(PyExc_TypeError, message.get());
    }
}

bool expect_str(PyObject* value, const char* argument) {
    if (PyUnicode_Check(value))
        return true;
    // Formatted in place: a std::string could throw std::bad_alloc, and this
    // runs outside any guard against C++ exceptions.
    char note[64];
    // snprintf cuts the note to fit: the fixed text takes 19 of the 64 bytes and the terminator
    // one, leaving 44 for the argument name.
    std::snprintf(note, sizeof note, "while processing '%s'", argument);
    raise_not_instance(value, "str", note);
    return false;
}

}  // namespace ombrix::python
