// The document classes of ombrix.ort: one per document root.
#pragma once

#include <Python.h>

namespace ombrix::python {

// The class objects, created on first use and kept for the process.
PyTypeObject* license_classifications_type();
PyTypeObject* repository_configuration_type();
PyTypeObject* ort_result_type();

}  // namespace ombrix::python
