#include "python/object.hpp"

#include <cstddef>
#include <iterator>
#include <new>
#include <vector>

#include "python/arguments.hpp"
#include "python/compat.hpp"
#include "python/handle.hpp"

namespace ombrix::python {
namespace {

// One allocation per Object: the values follow the header, one per field
// (ob_size of them). The layout is a tuple of the type name and then the
// field names, in order, that the Objects of one record type share.
struct OmbrixObject {
    PyObject_VAR_HEAD PyObject* layout;  // tuple of str, 1 + ob_size of them
    PyObject* values[1];                 // ob_size of them
};

OmbrixObject* data(PyObject* self) {
    return reinterpret_cast<OmbrixObject*>(self);
}

Py_ssize_t field_count(PyObject* self) {
    return Py_SIZE(self);
}

PyObject* type_name_of(PyObject* self) {
    return PyTuple_GET_ITEM(data(self)->layout, 0);
}

PyObject* name_at(PyObject* self, Py_ssize_t i) {
    return PyTuple_GET_ITEM(data(self)->layout, i + 1);
}

// An empty list or dict of a field is made when the field is first read
// (see new_empty_object); the byte of the field in the layout's kinds says
// which.
[[gnu::noinline]] PyObject* new_empty_value(PyObject* self, Py_ssize_t i) {
    PyObject* layout = data(self)->layout;
    PyObject* kinds = PyTuple_GET_ITEM(layout, PyTuple_GET_SIZE(layout) - 1);
    if (PyBytes_AS_STRING(kinds)[i] == layout_dict)
        return PyDict_New();
    return PyList_New(0);
}

// Stores the empty value made for the field `i`, unless another thread
// stored one first, which is then taken.
[[gnu::noinline]] PyObject* make_empty_value(PyObject* self, Py_ssize_t i) {
    PyObject* made = new_empty_value(self, i);
    if (!made)
        return nullptr;
    PyObject* stored = nullptr;
    if (__atomic_compare_exchange_n(&object_slots(self)[i], &stored, made, false, __ATOMIC_ACQ_REL,
                                    __ATOMIC_ACQUIRE)) {
        return made;
    }
    Py_DECREF(made);
    return stored;
}

// The value of the field `i`, borrowed; null with MemoryError when an
// empty value finds no memory.
PyObject* value_at(PyObject* self, Py_ssize_t i) {
    PyObject* value = __atomic_load_n(&object_slots(self)[i], __ATOMIC_ACQUIRE);
    return value ? value : make_empty_value(self, i);
}

bool is_object(PyObject* value) {
    return PyObject_TypeCheck(value, object_type());
}

// Whether `value` is one of the containers a tree is made of and the
// collector does not see it (see expose).
bool is_untracked_container(PyObject* value) {
    if constexpr (!untrack_tree)
        return false;
    if (!PyObject_IS_GC(value) || PyObject_GC_IsTracked(value))
        return false;
    return PyList_CheckExact(value) || PyDict_CheckExact(value) || is_object(value);
}

// Every untracked container that `value` holds through lists and dicts,
// each after the one holding it, is tracked, in the reverse order: once
// the walk has found them all, so that running out of memory leaves
// everything as it was.
[[gnu::noinline]] bool expose_all(PyObject* value) {
    std::vector<PyObject*> found;
    try {
        found.push_back(value);
        for (std::size_t i = 0; i < found.size(); ++i) {
            PyObject* container = found[i];
            if (PyList_CheckExact(container)) {
                for (Py_ssize_t j = 0; j < PyList_GET_SIZE(container); ++j) {
                    PyObject* item = PyList_GET_ITEM(container, j);
                    if (is_untracked_container(item))
                        found.push_back(item);
                }
            } else if (PyDict_CheckExact(container)) {
                Py_ssize_t position = 0;
                PyObject *key, *item;
                while (PyDict_Next(container, &position, &key, &item)) {
                    if (is_untracked_container(item))
                        found.push_back(item);
                }
            }
        }
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
        return false;
    }
    for (auto at = found.rbegin(); at != found.rend(); ++at) {
        if (!PyObject_GC_IsTracked(*at))
            PyObject_GC_Track(*at);
    }
    return true;
}

// Exposes every value of `self`.
bool expose_values(PyObject* self) {
    for (Py_ssize_t i = 0; i < Py_SIZE(self); ++i) {
        PyObject* value = value_at(self, i);
        if (!value || !expose(value))
            return false;
    }
    return true;
}

// Fields from a layout and a tuple of values.
PyObject* new_object(PyTypeObject* cls, PyObject* layout, PyObject* values) {
    PyObject* self = new_empty_object(cls, layout);
    if (!self)
        return nullptr;
    PyObject** slots = object_slots(self);
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(values); ++i)
        slots[i] = Py_NewRef(PyTuple_GET_ITEM(values, i));
    return self;
}

// The layout and values of a fields dict, taken inside its critical
// section.
bool split_fields(PyObject* type_name, PyObject* fields, PyRef& layout, PyRef& values) {
    bool ok = true;
    Py_BEGIN_CRITICAL_SECTION(fields);
    const Py_ssize_t count = PyDict_GET_SIZE(fields);
    layout = PyRef::steal(PyTuple_New(count + 1));
    values = PyRef::steal(PyTuple_New(count));
    ok = layout && values;
    if (ok)
        PyTuple_SET_ITEM(layout.get(), 0, Py_NewRef(type_name));
    Py_ssize_t position = 0, i = 0;
    PyObject *key, *value;
    while (ok && PyDict_Next(fields, &position, &key, &value)) {
        if (!PyUnicode_Check(key)) {
            raise_not_instance(key, "str", nullptr);
            ok = false;
            break;
        }
        PyTuple_SET_ITEM(layout.get(), i + 1, Py_NewRef(key));
        PyTuple_SET_ITEM(values.get(), i, Py_NewRef(value));
        ++i;
    }
    Py_END_CRITICAL_SECTION();
    return ok;
}

PyObject* object_new(PyTypeObject* cls, PyObject* args, PyObject* kwargs) {
    static char type_name_keyword[] = "type_name";
    static char fields_keyword[] = "fields";
    static char* keywords[] = {type_name_keyword, fields_keyword, nullptr};
    PyObject* type_name = nullptr;
    PyObject* fields = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|O:Object", keywords, &type_name, &fields)) {
        return nullptr;
    }
    if (!expect_str(type_name, "type_name"))
        return nullptr;
    PyRef layout, values;
    if (fields == Py_None) {
        layout = PyRef::steal(PyTuple_Pack(1, type_name));
        values = PyRef::steal(PyTuple_New(0));
        if (!layout || !values)
            return nullptr;
    } else if (!PyDict_Check(fields)) {
        raise_not_instance(fields, "dict", "while processing 'fields'");
        return nullptr;
    } else if (!split_fields(type_name, fields, layout, values)) {
        return nullptr;
    }
    return new_object(cls, layout.get(), values.get());
}

int object_traverse(PyObject* self, visitproc visit, void* arg) {
    Py_VISIT(Py_TYPE(self));
    Py_VISIT(data(self)->layout);
    // An untracked container is in no cycle, and must not be handed out
    // by gc.get_referents.
    PyObject** slots = object_slots(self);
    for (Py_ssize_t i = 0; i < field_count(self); ++i) {
        if (slots[i] && !is_untracked_container(slots[i]))
            Py_VISIT(slots[i]);
    }
    return 0;
}

// Keeps the layout: the fields stay readable (as None) after a
// collection broke a cycle through them.
int object_clear(PyObject* self) {
    PyObject** slots = object_slots(self);
    for (Py_ssize_t i = 0; i < field_count(self); ++i) {
        PyObject* value = slots[i];
        if (!value) {
            slots[i] = Py_NewRef(Py_None);
        } else if (value != Py_None) {
            slots[i] = Py_None;
            Py_DECREF(value);
        }
    }
    return 0;
}

void release_fields(PyObject* self) {
    PyObject** slots = object_slots(self);
    for (Py_ssize_t i = 0; i < field_count(self); ++i)
        Py_XDECREF(slots[i]);
    Py_XDECREF(data(self)->layout);
}

// Objects nest in Objects directly: a deep chain is freed by the
// interpreter's trashcan, not by as deep a recursion.
void object_dealloc(PyObject* self) {
    PyTypeObject* cls = Py_TYPE(self);
    PyObject_GC_UnTrack(self);
    // clang-format off
    Py_TRASHCAN_BEGIN(self, object_dealloc)
    release_fields(self);
    cls->tp_free(self);
    Py_DECREF(cls);
    Py_TRASHCAN_END
    // clang-format on
}

// Position of the field `name`, -1 when there is none, -2 on an error.
Py_ssize_t field_position(PyObject* self, PyObject* name) {
    // The names are interned, and so are the names a program spells out:
    // nearly every look-up that finds a field finds it by identity.
    for (Py_ssize_t i = 0; i < field_count(self); ++i) {
        if (name_at(self, i) == name)
            return i;
    }
    for (Py_ssize_t i = 0; i < field_count(self); ++i) {
        const int equal = str_equal(name_at(self, i), name);
        if (equal < 0)
            return -2;
        if (equal)
            return i;
    }
    return -1;
}

// Whether the normal lookup of `name` on `self` would find nothing: no
// attribute of its class (a cached look-up) and no entry in its __dict__.
// False when that cannot be told cheaply.
bool surely_no_attribute(PyObject* self, PyObject* name) {
    PyTypeObject* cls = Py_TYPE(self);
    PyRef member = PyRef::steal(_PyType_LookupRef(cls, name));
    if (member)
        return false;
    if (!PyType_HasFeature(cls, Py_TPFLAGS_MANAGED_DICT))
        return cls->tp_dictoffset == 0;
    // Values held inside the object would be made a dict to be looked in.
    if (PyType_HasFeature(cls, Py_TPFLAGS_INLINE_VALUES))
        return false;
    PyObject** slot = _PyObject_GetDictPtr(self);
    if (!slot)
        return false;
    // Another thread may be giving the instance its dict right now.
    PyObject* dict = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
    if (!dict)
        return true;
    PyObject* entry = nullptr;
    const int found = PyDict_GetItemRef(dict, name, &entry);
    Py_XDECREF(entry);
    if (found < 0)
        PyErr_Clear();
    return found == 0;
}

// Normal lookup first (members, then a per-type instance's __dict__); then
// the fields. A name that is a field and nothing else is found at once.
PyObject* object_getattro(PyObject* self, PyObject* name) {
    if (PyUnicode_CheckExact(name)) {
        for (Py_ssize_t i = 0; i < field_count(self); ++i) {
            if (name_at(self, i) == name) {
                if (!surely_no_attribute(self, name))
                    break;
                PyObject* value = value_at(self, i);
                return value && expose(value) ? Py_NewRef(value) : nullptr;
            }
        }
    }
    PyObject* found = generic_getattr_or_null(self, name);
    if (found || PyErr_Occurred())
        return found;
    if (PyObject* value = object_field(self, name))
        return value;
    if (PyErr_Occurred())
        return nullptr;
    PyErr_Format(PyExc_AttributeError, "'%U' object has no attribute '%U'", type_name_of(self),
                 name);
    return nullptr;
}

PyObject* object_subscript(PyObject* self, PyObject* name) {
    if (!expect_str(name, "name"))
        return nullptr;
    if (PyObject* value = object_field(self, name))
        return value;
    if (!PyErr_Occurred())
        PyErr_SetObject(PyExc_KeyError, name);
    return nullptr;
}

int object_contains(PyObject* self, PyObject* name) {
    if (!expect_str(name, "name"))
        return -1;
    const Py_ssize_t position = field_position(self, name);
    return position == -2 ? -1 : position >= 0;
}

// Value reprs are taken as UTF-8 text; one that is not (lone surrogates)
// is taken with replacement characters.
PyObject* repr_as_text(PyObject* value) {
    PyRef repr = PyRef::steal(PyObject_Repr(value));
    if (!repr)
        return nullptr;
    if (PyUnicode_AsUTF8AndSize(repr.get(), nullptr))
        return repr.release();
    PyErr_Clear();
    PyRef bytes = PyRef::steal(PyUnicode_AsEncodedString(repr.get(), "utf-8", "surrogatepass"));
    if (!bytes)
        return nullptr;
    return PyUnicode_DecodeUTF8(PyBytes_AS_STRING(bytes.get()), PyBytes_GET_SIZE(bytes.get()),
                                "replace");
}

bool objects_equal(PyObject* self, PyObject* other, int& result) {
    result = 0;
    const int same_type = str_equal(type_name_of(self), type_name_of(other));
    if (same_type <= 0)
        return same_type == 0;
    const Py_ssize_t count = field_count(self);
    if (count != field_count(other))
        return true;
    for (Py_ssize_t i = 0; i < count; ++i) {
        const int same_name = str_equal(name_at(self, i), name_at(other, i));
        if (same_name <= 0)
            return same_name == 0;
    }
    // A comparison may run a method a program has set on a class.
    if (!expose_values(self) || !expose_values(other))
        return false;
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyRef equal =
            PyRef::steal(PyObject_RichCompare(value_at(self, i), value_at(other, i), Py_EQ));
        if (!equal)
            return false;
        const int truth = PyObject_IsTrue(equal.get());
        if (truth <= 0)
            return truth == 0;
    }
    result = 1;
    return true;
}

PyObject* object_richcompare(PyObject* self, PyObject* other, int op) {
    if (op == Py_EQ) {
        if (!is_object(other))
            Py_RETURN_FALSE;
        int equal = 0;
        if (!objects_equal(self, other, equal))
            return nullptr;
        return PyBool_FromLong(equal);
    }
    if (op == Py_NE) {
        PyRef equal = PyRef::steal(PyObject_RichCompare(self, other, Py_EQ));
        if (!equal)
            return nullptr;
        const int truth = PyObject_IsTrue(equal.get());
        if (truth < 0)
            return nullptr;
        return PyBool_FromLong(!truth);
    }
    Py_RETURN_NOTIMPLEMENTED;
}

PyObject* object_dir(PyObject* self, PyObject*) {
    static const char* const members[] = {"__type__", "keys", "values", "items", "to_dict"};
    return member_and_field_names(members, std::size(members), self);
}

PyObject* object_values(PyObject* self, PyObject*) {
    const Py_ssize_t count = field_count(self);
    if (!expose_values(self))
        return nullptr;
    PyObject* values = PyList_New(count);
    if (!values)
        return nullptr;
    for (Py_ssize_t i = 0; i < count; ++i)
        PyList_SET_ITEM(values, i, Py_NewRef(value_at(self, i)));
    return values;
}

PyObject* object_get_type(PyObject* self, void*) {
    return Py_NewRef(type_name_of(self));
}

PyObject* keys_method(PyObject* self, PyObject*) {
    return object_keys(self);
}
PyObject* items_method(PyObject* self, PyObject*) {
    return object_items(self);
}
PyObject* to_dict_method(PyObject* self, PyObject*) {
    return object_to_dict(self);
}

bool is_atom(PyObject* value) {
    PyTypeObject* type = Py_TYPE(value);
    return type == &PyUnicode_Type || type == &PyLong_Type || value == Py_None ||
           type == &PyBool_Type || type == &PyFloat_Type;
}

// Replaces `*slot` (a reference the caller owns) with its plain form.
bool make_plain(PyObject** slot) {
    if (is_atom(*slot))
        return true;
    PyObject* plain = to_plain(*slot);
    if (!plain)
        return false;
    Py_SETREF(*slot, plain);
    return true;
}

// The copy of a list or dict is its snapshot, taken by CPython under the
// container's own lock (one critical section, nothing locked again inside
// it); its elements are then made plain in place, outside any lock. Out of
// line, so that the frame of to_plain, which nested values stack once per
// level, stays small.
[[gnu::noinline]] PyObject* list_to_plain(PyObject* list) {
    PyRef out = PyRef::steal(PyList_GetSlice(list, 0, PY_SSIZE_T_MAX));
    if (!out)
        return nullptr;
    PyObject** items = &PyList_GET_ITEM(out.get(), 0);
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(out.get()); ++i) {
        if (!make_plain(&items[i]))
            return nullptr;
    }
    return out.release();
}

[[gnu::noinline]] PyObject* dict_to_plain(PyObject* dict) {
    PyRef out = PyRef::steal(PyDict_Copy(dict));
    if (!out)
        return nullptr;
    // The copy is this thread's alone; giving its keys new values keeps
    // its keys and their order.
    Py_ssize_t position = 0;
    PyObject *key, *value;
    while (PyDict_Next(out.get(), &position, &key, &value)) {
        if (is_atom(value))
            continue;
        PyRef plain = PyRef::steal(to_plain(value));
        if (!plain || PyDict_SetItem(out.get(), key, plain.get()) < 0)
            return nullptr;
    }
    return out.release();
}

PyMethodDef object_methods[] = {
    {"__dir__", object_dir, METH_NOARGS, "__dir__($self)\n--\n\n"},
    {"keys", keys_method, METH_NOARGS,
     "keys($self)\n--\n\nThe field names, in the order they are declared on the model."},
    {"values", object_values, METH_NOARGS, "values($self)\n--\n\n"},
    {"items", items_method, METH_NOARGS, "items($self)\n--\n\n"},
    {"to_dict", to_dict_method, METH_NOARGS,
     "to_dict($self)\n--\n\nA plain, recursively converted `dict` \u2014 handy for `json.dumps` or "
     "`pprint`."},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef object_getset[] = {
    {"__type__", object_get_type, nullptr,
     "The name of the model this object was deserialized from.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyObject* create_object_type() {
    static PyType_Slot slots[] = {
        {Py_tp_doc,
         const_cast<char*>("Object(type_name, fields=None)\n--\n\n"
                           "A model instance: an ordered set of named fields plus the name of the "
                           "model type it originated from.")},
        {Py_tp_getset, object_getset},
        {Py_tp_methods, object_methods},
        {Py_tp_new, reinterpret_cast<void*>(object_new)},
        {Py_tp_dealloc, reinterpret_cast<void*>(object_dealloc)},
        {Py_tp_traverse, reinterpret_cast<void*>(object_traverse)},
        {Py_tp_clear, reinterpret_cast<void*>(object_clear)},
        {Py_mp_subscript, reinterpret_cast<void*>(object_subscript)},
        {Py_sq_contains, reinterpret_cast<void*>(object_contains)},
        {Py_mp_length, reinterpret_cast<void*>(object_length)},
        {Py_tp_iter, reinterpret_cast<void*>(object_iter)},
        {Py_tp_repr, reinterpret_cast<void*>(object_repr)},
        {Py_tp_getattro, reinterpret_cast<void*>(object_getattro)},
        {Py_tp_richcompare, reinterpret_cast<void*>(object_richcompare)},
        {Py_tp_hash, reinterpret_cast<void*>(PyObject_HashNotImplemented)},
        {0, nullptr},
    };
    static PyType_Spec type_definition = {
        "ombrix.ort.Object",
        offsetof(OmbrixObject, values),
        sizeof(PyObject*),
        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_IMMUTABLETYPE,
        slots,
    };
    return PyType_FromSpec(&type_definition);
}

LazyType object_class;
LazyObject classes;  // CLASSES: type name -> per-type class

PyObject* classes_dict() {
    return classes.get([] { return PyDict_New(); });
}

#ifndef OMBRIX_PUBLISH_MODULE
#define OMBRIX_PUBLISH_MODULE "ombrix.ort"
#endif

// Sets the class as an attribute of ombrix.ort, unless that module already
// holds the name: the document classes share their names with their root
// records and must stay what they are. Only what the module holds itself
// counts, not what its __getattr__ would make.
int publish(PyObject* type_name, PyObject* cls) {
    PyRef module = PyRef::steal(PyImport_ImportModule(OMBRIX_PUBLISH_MODULE));
    if (!module) {
        PyErr_Clear();  // no package around the extension: nothing to publish in
        return 0;
    }
    int found = 0;
    if (PyModule_Check(module.get())) {
        found = PyDict_Contains(PyModule_GetDict(module.get()), type_name);
    } else {
        PyObject* existing = nullptr;
        found = PyObject_GetOptionalAttr(module.get(), type_name, &existing);
        Py_XDECREF(existing);
    }
    if (found != 0)
        return found < 0 ? -1 : 0;
    return PyObject_SetAttr(module.get(), type_name, cls);
}

#ifndef OMBRIX_ADOPT_MODULE
#define OMBRIX_ADOPT_MODULE "ombrix._classes"
#endif

// Hands a class just made to the package, whose `adopt` registers how its
// instances pickle and copy, before the class is stored and any instance
// of it can exist. Without the package there is nothing to register with.
int adopt(PyObject* cls) {
    if (OMBRIX_ADOPT_MODULE[0] == '\0')
        return 0;
    PyRef module = PyRef::steal(PyImport_ImportModule(OMBRIX_ADOPT_MODULE));
    if (!module) {
        PyErr_Clear();
        return 0;
    }
    PyRef done = PyRef::steal(PyObject_CallMethod(module.get(), "adopt", "O", cls));
    return done ? 0 : -1;
}

// type(type_name, (Object,), {"__module__": "ombrix.ort"}).
PyObject* new_class(PyObject* type_name) {
    PyTypeObject* base = object_type();
    if (!base)
        return nullptr;
    PyRef created =
        PyRef::steal(PyObject_CallFunction(reinterpret_cast<PyObject*>(&PyType_Type), "O(O){ss}",
                                           type_name, base, "__module__", "ombrix.ort"));
    if (created && !PyType_Check(created.get())) {
        raise_not_instance(created.get(), "type", nullptr);
        return nullptr;
    }
    if (created)
        add_weak_references(reinterpret_cast<PyTypeObject*>(created.get()));
    return created.release();
}

}  // namespace

PyTypeObject* object_type() {
    return object_class.get(create_object_type);
}

PyObject* class_for(PyObject* type_name) {
    PyObject* registry = classes_dict();
    if (!registry)
        return nullptr;
    PyObject* cls = nullptr;
    if (PyDict_GetItemRef(registry, type_name, &cls) < 0)
        return nullptr;
    if (cls) {
        if (!PyType_Check(cls)) {
            raise_not_instance(cls, "type", nullptr);
            Py_DECREF(cls);
            return nullptr;
        }
        return cls;
    }
    PyRef created = PyRef::steal(new_class(type_name));
    if (!created || adopt(created.get()) < 0)
        return nullptr;
    // Threads that meet a new type name at once may each have made a class:
    // the first one stored is the class of that name for good, and the
    // others are dropped before any instance is made of them.
    PyObject* stored = nullptr;
    if (PyDict_SetDefaultRef(registry, type_name, created.get(), &stored) < 0)
        return nullptr;
    PyRef kept = PyRef::steal(stored);
    if (publish(type_name, kept.get()) < 0)
        return nullptr;
    return kept.release();
}

bool builds_directly(PyObject* cls) {
    auto* type = reinterpret_cast<PyTypeObject*>(cls);
    PyTypeObject* base = object_type();
    return type->tp_new == base->tp_new && type->tp_init == base->tp_init;
}

Py_ssize_t layout_field_count(PyObject* layout) {
    const Py_ssize_t size = PyTuple_GET_SIZE(layout);
    return PyBytes_CheckExact(PyTuple_GET_ITEM(layout, size - 1)) ? size - 2 : size - 1;
}

PyObject* new_empty_object(PyTypeObject* cls, PyObject* layout) {
    PyObject* self = cls->tp_alloc(cls, layout_field_count(layout));
    if (!self)
        return nullptr;
    data(self)->layout = Py_NewRef(layout);
    return self;
}

PyObject** object_slots(PyObject* self) {
    return data(self)->values;
}

PyObject* new_layout(PyObject* type_name, PyObject* names) {
    const Py_ssize_t count = PyTuple_GET_SIZE(names);
    PyObject* layout = PyTuple_New(count + 1);
    if (!layout)
        return nullptr;
    PyTuple_SET_ITEM(layout, 0, Py_NewRef(type_name));
    for (Py_ssize_t i = 0; i < count; ++i)
        PyTuple_SET_ITEM(layout, i + 1, Py_NewRef(PyTuple_GET_ITEM(names, i)));
    return layout;
}

PyObject* make_object(PyObject* cls, PyObject* type_name, PyObject* names, PyObject* values) {
    PyRef layout = PyRef::steal(new_layout(type_name, names));
    return layout ? make_object_of_layout(cls, layout.get(), values) : nullptr;
}

PyObject* make_object_of_layout(PyObject* cls, PyObject* layout, PyObject* values) {
    // A class as class_for makes it is called the way Object's constructor
    // would run, without going through a dict of fields.
    if (builds_directly(cls))
        return new_object(reinterpret_cast<PyTypeObject*>(cls), layout, values);
    // The class's own constructor is Python code that gets the values.
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(values); ++i) {
        if (!expose(PyTuple_GET_ITEM(values, i)))
            return nullptr;
    }
    PyRef fields = PyRef::steal(PyDict_New());
    if (!fields)
        return nullptr;
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(values); ++i) {
        if (PyDict_SetItem(fields.get(), PyTuple_GET_ITEM(layout, i + 1),
                           PyTuple_GET_ITEM(values, i)) < 0) {
            return nullptr;
        }
    }
    return PyObject_CallFunctionObjArgs(cls, PyTuple_GET_ITEM(layout, 0), fields.get(), nullptr);
}

bool expose(PyObject* value) {
    return !is_untracked_container(value) || expose_all(value);
}

void leave_untracked(PyObject* container) {
    if constexpr (untrack_tree)
        PyObject_GC_UnTrack(container);
}

PyObject* object_field(PyObject* self, PyObject* name) {
    if (!PyUnicode_Check(name))
        return nullptr;
    const Py_ssize_t position = field_position(self, name);
    if (position < 0)
        return nullptr;
    PyObject* value = value_at(self, position);
    return value && expose(value) ? Py_NewRef(value) : nullptr;
}

PyObject* member_and_field_names(const char* const* members, std::size_t count, PyObject* object) {
    PyRef names = PyRef::steal(PyList_New(0));
    if (!names)
        return nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        PyRef text = PyRef::steal(PyUnicode_FromString(members[i]));
        if (!text || PyList_Append(names.get(), text.get()) < 0)
            return nullptr;
    }
    for (Py_ssize_t i = 0; i < field_count(object); ++i) {
        if (PyList_Append(names.get(), name_at(object, i)) < 0)
            return nullptr;
    }
    return names.release();
}

PyObject* object_keys(PyObject* self) {
    const Py_ssize_t count = field_count(self);
    PyObject* names = PyList_New(count);
    if (!names)
        return nullptr;
    for (Py_ssize_t i = 0; i < count; ++i)
        PyList_SET_ITEM(names, i, Py_NewRef(name_at(self, i)));
    return names;
}

PyObject* object_items(PyObject* self) {
    const Py_ssize_t count = field_count(self);
    if (!expose_values(self))
        return nullptr;
    PyRef items = PyRef::steal(PyList_New(count));
    if (!items)
        return nullptr;
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject* pair = PyTuple_Pack(2, name_at(self, i), value_at(self, i));
        if (!pair)
            return nullptr;
        PyList_SET_ITEM(items.get(), i, pair);
    }
    return items.release();
}

// Objects are never changed: their values are read without a lock.
PyObject* object_to_dict(PyObject* self) {
    PyRef out = PyRef::steal(_PyDict_NewPresized(field_count(self)));
    if (!out)
        return nullptr;
    for (Py_ssize_t i = 0; i < field_count(self); ++i) {
        // An empty value not made yet is made for the plain form alone.
        PyObject* value = __atomic_load_n(&object_slots(self)[i], __ATOMIC_ACQUIRE);
        PyRef plain = !value           ? PyRef::steal(new_empty_value(self, i))
                      : is_atom(value) ? PyRef::borrow(value)
                                       : PyRef::steal(to_plain(value));
        if (!plain || PyDict_SetItem(out.get(), name_at(self, i), plain.get()) < 0) {
            return nullptr;
        }
    }
    return out.release();
}

PyObject* object_repr(PyObject* self) {
    TextBuilder text;
    if (!text.ok() || !text.append_str(type_name_of(self)) || !text.append_utf8("(", 1)) {
        return nullptr;
    }
    // A repr may run a method a program has set on a class.
    if (!expose_values(self) || Py_EnterRecursiveCall(" while getting the repr of an object"))
        return nullptr;
    bool ok = true;
    for (Py_ssize_t i = 0; ok && i < field_count(self); ++i) {
        PyRef value = PyRef::steal(repr_as_text(value_at(self, i)));
        ok = value && (i == 0 || text.append_utf8(", ", 2)) && text.append_str(name_at(self, i)) &&
             text.append_utf8("=", 1) && text.append_str(value.get());
    }
    Py_LeaveRecursiveCall();
    if (!ok || !text.append_utf8(")", 1))
        return nullptr;
    return text.finish();
}

PyObject* object_iter(PyObject* self) {
    PyRef snapshot = PyRef::steal(object_keys(self));
    if (!snapshot)
        return nullptr;
    return PyObject_GetIter(snapshot.get());
}

Py_ssize_t object_length(PyObject* self) {
    return field_count(self);
}

PyObject* object_type_name(PyObject* self) {
    return type_name_of(self);
}

PyObject* to_plain(PyObject* value) {
    // Most values are atoms, which stay as they are.
    if (is_atom(value))
        return Py_NewRef(value);
    if (Py_EnterRecursiveCall(" while converting to plain data"))
        return nullptr;
    PyObject* plain;
    if (is_object(value)) {
        plain = object_to_dict(value);
    } else if (PyList_Check(value)) {
        plain = list_to_plain(value);
    } else if (PyDict_Check(value)) {
        plain = dict_to_plain(value);
    } else {
        plain = Py_NewRef(value);
    }
    Py_LeaveRecursiveCall();
    return plain;
}

}  // namespace ombrix::python
