// A failed load as Python sees it: a ValueError whose message is the
// error's text, with where it happened as attributes of the exception.
#pragma once

#include <Python.h>

#include "read/error.hpp"

namespace ombrix::python {

// Raises ValueError(error.message) carrying `path` (the document path, ""
// at the root), `line` and `column` (1-based, or None when unknown), and
// for a file the operating system could not read, `errno` and `filename`
// (`file`, the str the caller gave). The message stays the error's text.
void raise_load_error(const read::LoadError& error, PyObject* file = nullptr);

}  // namespace ombrix::python
