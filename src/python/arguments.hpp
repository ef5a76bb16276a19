// Argument checks with the messages and notes the Python API promises.
#pragma once

#include <Python.h>

namespace ombrix::python {

// True when `value` is a str. Otherwise raises TypeError "'bytes' object is
// not an instance of 'str'" (or "'None' is not ...") with the note
// "while processing '<argument>'", and returns false.
bool expect_str(PyObject* value, const char* argument);

// The same for another expected type name, with or without a note.
void raise_not_instance(PyObject* value, const char* expected, const char* note);

}  // namespace ombrix::python
