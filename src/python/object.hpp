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

// The layout that the Objects of one shape share: a tuple of the type name
// (a str) and then the field names (a tuple of str). New reference, or
// null with an exception.
PyObject* new_layout(PyObject* type_name, PyObject* names);

// make_object with a layout: `values` has one value per field name of it.
PyObject* make_object_of_layout(PyObject* cls, PyObject* layout, PyObject* values);

// Whether instances of `cls` may be made by new_empty_object: Object, and
// the classes that keep its construction (those class_for makes).
bool builds_directly(PyObject* cls);

// A layout may end in a bytes object of a byte per field, its kind: then
// a field of a list or dict kind may be left null, for an empty list or
// dict that is made when the field is first read (most lists and maps of
// a document are empty, and an empty container takes more memory than
// the pointer to it).
inline constexpr char layout_value = '-';
inline constexpr char layout_list = 'l';
inline constexpr char layout_dict = 'd';

// The number of field names of a layout.
Py_ssize_t layout_field_count(PyObject* layout);

// A new instance of `cls` with one field per field name of `layout` (held,
// not copied) and every value null. The caller fills the values
// (object_slots, one reference each; null only where the layout's kinds
// allow it) before anything but the garbage collector, which skips null
// values, can see the instance.
PyObject* new_empty_object(PyTypeObject* cls, PyObject* layout);

// The values of an Object, in field order.
PyObject** object_slots(PyObject* self);

// The containers of a converted tree (Objects, lists, dicts) stay out of
// the collector's work until Python code can reach them: only what Python
// code holds can be changed, and only a change can close a cycle through
// the tree, which is made without one. Every way a value of an Object's
// field reaches Python code (attributes, subscripts, values, items, the
// arguments of a class's own constructor, what a comparison or a repr may
// hand to a method a program has set on a class) passes it to expose
// first: it and every container it holds through lists and dicts, down to
// the next Objects, are tracked again, children before their container,
// so a tracked container never holds an untracked one that Python code
// could take from it without coming through here. What a program holds is
// therefore tracked, and so is everything above it in the tree (it was
// handed out on the way down), which is all a cycle through the tree can
// consist of. An Object's traversal leaves out the untracked containers
// it holds, so that gc.get_referents cannot hand them out either.
// False with MemoryError set when the walk finds no memory; nothing is
// tracked again then.
bool expose(PyObject* value);

// Takes a container that the converter has just built, and that nothing
// else holds yet, out of the collector's work (where untrack_tree says so).
void leave_untracked(PyObject* container);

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
