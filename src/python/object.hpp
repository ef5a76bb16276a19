// ort.Object: the Python class of every model record, its per-type
// subclasses, and the plain form of values.
#pragma once

#include <Python.h>

#include <cstddef>

namespace ombrix::python {

// The class object, created on first use and kept for the process.
PyTypeObject* object_type();

// The per-type subclass of Object for `type_name` (a str): looked up in the
// process-wide CLASSES dict, else created with type() and stored there,
// unless another thread stored one first, whose class is then taken; the
// stored class is published in ombrix.ort. So a type name has one class
// per process. New reference, or null with an exception.
PyObject* class_for(PyObject* type_name);

// A new instance of `cls` (from class_for) for `type_name`, with the field
// names (a tuple of str) and values (a tuple of the same length).
PyObject* make_object(PyObject* cls, PyObject* type_name, PyObject* names, PyObject* values);

// Whether instances of `cls` may be made by new_empty_object: Object, and
// the classes that keep its construction (those class_for makes).
bool builds_directly(PyObject* cls);

// A new instance of `cls` with one field per name (`names`, a tuple of
// str, is held, not copied) and every value null. The caller fills the
// values (object_slots, one reference each) before anything but the
// garbage collector, which skips null values, can see the instance.
PyObject* new_empty_object(PyTypeObject* cls, PyObject* type_name, PyObject* names);

// The values of an Object, in field order.
PyObject** object_slots(PyObject* self);

// The value of the field `name` (a str) of the Object `self`, as a new
// reference, or null without an exception when there is none.
PyObject* object_field(PyObject* self, PyObject* name);

// Delegates of the document view: the same operations as on an Object.
PyObject* object_keys(PyObject* self);
PyObject* object_items(PyObject* self);
PyObject* object_to_dict(PyObject* self);
PyObject* object_repr(PyObject* self);
PyObject* object_iter(PyObject* self);
Py_ssize_t object_length(PyObject* self);
PyObject* object_type_name(PyObject* self);  // borrowed

// A new list: the given member names, then the Object's field names.
PyObject* member_and_field_names(const char* const* members, std::size_t count, PyObject* object);

// The plain form of a value: Objects as dicts, lists and dicts converted
// element by element (inside their critical sections), anything else as is.
PyObject* to_plain(PyObject* value);

}  // namespace ombrix::python
