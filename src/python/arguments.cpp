#include "python/arguments.hpp"

#include <string>

#include "python/compat.hpp"
#include "python/handle.hpp"

namespace ombrix::python {

void raise_not_instance(PyObject* value, const char* expected, const char* note) {
    PyRef message;
    if (value == Py_None) {
        message = PyRef::steal(PyUnicode_FromFormat("'None' is not an instance of '%s'", expected));
    } else {
        PyRef type_name = PyRef::steal(PyType_GetQualName(Py_TYPE(value)));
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
    const std::string note = std::string("while processing '") + argument + "'";
    raise_not_instance(value, "str", note.c_str());
    return false;
}

}  // namespace ombrix::python
