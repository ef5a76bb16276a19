// The private module ombrix._ombrix._records: what the Python package needs
// to name record classes before a document made them. It is entered in
// sys.modules only, so that no specified surface shows it.
#pragma once

#include <Python.h>

namespace ombrix::python {

// The name the package imports it by.
inline constexpr const char* records_module_name = "ombrix._ombrix._records";

// A new module holding
//   class_for(type_name)  the per-type class of that record type name, made
//                         on first use through the path the conversion takes
//   record_classes()      {class name in the stub: record type name}, for
//                         every record class the stub declares, in its order
//   enumerations()        {alias name: (value, ...)} for every enumeration
//                         alias of the stub, in its order
// or null with an exception.
PyObject* new_records_module();

}  // namespace ombrix::python
