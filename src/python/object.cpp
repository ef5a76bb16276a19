#include "python/object.hpp"

#include <iterator>

#include "python/arguments.hpp"
#include "python/compat.hpp"
#include "python/handle.hpp"

namespace ombrix::python {
namespace {

struct OmbrixObject {
    PyObject_HEAD PyObject* type_name;  // str
    PyObject* names;                    // tuple of str, in order
    PyObject* values;                   // tuple, same length
};

OmbrixObject* data(PyObject* self) {
    return reinterpret_cast<OmbrixObject*>(self);
}

bool is_object(PyObject* value) {
    return PyObject_TypeCheck(value, object_type());
}

PyObject* new_object(PyTypeObject* cls, PyObject* type_name, PyObject* names, PyObject* values) {
    PyObject* self = cls->tp_alloc(cls, 0);
    if (!self)
        return nullptr;
    data(self)->type_name = Py_NewRef(type_name);
    data(self)->names = Py_NewRef(names);
    data(self)->values = Py_NewRef(values);
    return self;
}

// The names and values of a fields dict, taken inside its critical section.
bool split_fields(PyObject* fields, PyRef& names, PyRef& values) {
    bool ok = true;
    Py_BEGIN_CRITICAL_SECTION(fields);
    const Py_ssize_t count = PyDict_GET_SIZE(fields);
    names = PyRef::steal(PyTuple_New(count));
    values = PyRef::steal(PyTuple_New(count));
    ok = names && values;
    Py_ssize_t position = 0, i = 0;
    PyObject *key, *value;
    while (ok && PyDict_Next(fields, &position, &key, &value)) {
        if (!PyUnicode_Check(key)) {
            raise_not_instance(key, "str", nullptr);
            ok = false;
            break;
        }
        PyTuple_SET_ITEM(names.get(), i, Py_NewRef(key));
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
    PyRef names, values;
    if (fields == Py_None) {
        names = PyRef::steal(PyTuple_New(0));
        values = PyRef::steal(PyTuple_New(0));
        if (!names || !values)
            return nullptr;
    } else if (!PyDict_Check(fields)) {
        raise_not_instance(fields, "dict", "while processing 'fields'");
        return nullptr;
    } else if (!split_fields(fields, names, values)) {
        return nullptr;
    }
    return new_object(cls, type_name, names.get(), values.get());
}

int object_traverse(PyObject* self, visitproc visit, void* arg) {
    Py_VISIT(Py_TYPE(self));
    Py_VISIT(data(self)->type_name);
    Py_VISIT(data(self)->names);
    Py_VISIT(data(self)->values);
    return 0;
}

int object_clear(PyObject* self) {
    Py_CLEAR(data(self)->type_name);
    Py_CLEAR(data(self)->names);
    Py_CLEAR(data(self)->values);
    return 0;
}

void object_dealloc(PyObject* self) {
    PyTypeObject* cls = Py_TYPE(self);
    PyObject_GC_UnTrack(self);
    object_clear(self);
    cls->tp_free(self);
    Py_DECREF(cls);
}

// Position of the field `name`, -1 when there is none, -2 on an error.
Py_ssize_t field_position(PyObject* self, PyObject* name) {
    PyObject* names = data(self)->names;
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(names); ++i) {
        const int equal = str_equal(PyTuple_GET_ITEM(names, i), name);
        if (equal < 0)
            return -2;
        if (equal)
            return i;
    }
    return -1;
}

// Normal lookup first (members, then a per-type instance's __dict__); then
// the fields.
PyObject* object_getattro(PyObject* self, PyObject* name) {
    PyObject* found = generic_getattr_or_null(self, name);
    if (found || PyErr_Occurred())
        return found;
    if (PyObject* value = object_field(self, name))
        return value;
    if (PyErr_Occurred())
        return nullptr;
    PyErr_Format(PyExc_AttributeError, "'%U' object has no attribute '%U'", data(self)->type_name,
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
    OmbrixObject* a = data(self);
    OmbrixObject* b = data(other);
    result = 0;
    const int same_type = str_equal(a->type_name, b->type_name);
    if (same_type <= 0)
        return same_type == 0;
    const Py_ssize_t count = PyTuple_GET_SIZE(a->names);
    if (count != PyTuple_GET_SIZE(b->names))
        return true;
    for (Py_ssize_t i = 0; i < count; ++i) {
        const int same_name =
            str_equal(PyTuple_GET_ITEM(a->names, i), PyTuple_GET_ITEM(b->names, i));
        if (same_name <= 0)
            return same_name == 0;
    }
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyRef equal = PyRef::steal(PyObject_RichCompare(PyTuple_GET_ITEM(a->values, i),
                                                        PyTuple_GET_ITEM(b->values, i), Py_EQ));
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
    return PySequence_List(data(self)->values);
}

PyObject* object_get_type(PyObject* self, void*) {
    return Py_NewRef(data(self)->type_name);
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

// Snapshots of a list's items or a dict's entries, taken inside the
// container's critical section; the conversion runs outside it.
PyObject* list_to_plain(PyObject* list) {
    PyRef items;
    Py_BEGIN_CRITICAL_SECTION(list);
    items = PyRef::steal(PyList_GetSlice(list, 0, PyList_GET_SIZE(list)));
    Py_END_CRITICAL_SECTION();
    if (!items)
        return nullptr;
    const Py_ssize_t count = PyList_GET_SIZE(items.get());
    PyRef out = PyRef::steal(PyList_New(count));
    if (!out)
        return nullptr;
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject* plain = to_plain(PyList_GET_ITEM(items.get(), i));
        if (!plain)
            return nullptr;
        PyList_SET_ITEM(out.get(), i, plain);
    }
    return out.release();
}

PyObject* dict_to_plain(PyObject* dict) {
    PyRef entries;
    Py_BEGIN_CRITICAL_SECTION(dict);
    entries = PyRef::steal(PyDict_Items(dict));
    Py_END_CRITICAL_SECTION();
    if (!entries)
        return nullptr;
    PyRef out = PyRef::steal(PyDict_New());
    if (!out)
        return nullptr;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(entries.get()); ++i) {
        PyObject* entry = PyList_GET_ITEM(entries.get(), i);
        PyRef plain = PyRef::steal(to_plain(PyTuple_GET_ITEM(entry, 1)));
        if (!plain || PyDict_SetItem(out.get(), PyTuple_GET_ITEM(entry, 0), plain.get()) < 0) {
            return nullptr;
        }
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
        sizeof(OmbrixObject),
        0,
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
// records and must stay what they are.
int publish(PyObject* type_name, PyObject* cls) {
    PyRef module = PyRef::steal(PyImport_ImportModule(OMBRIX_PUBLISH_MODULE));
    if (!module) {
        PyErr_Clear();  // no package around the extension: nothing to publish in
        return 0;
    }
    PyObject* existing = nullptr;
    const int found = PyObject_GetOptionalAttr(module.get(), type_name, &existing);
    Py_XDECREF(existing);
    if (found != 0)
        return found < 0 ? -1 : 0;
    return PyObject_SetAttr(module.get(), type_name, cls);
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
    if (!created)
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

PyObject* make_object(PyObject* cls, PyObject* type_name, PyObject* names, PyObject* values) {
    auto* type = reinterpret_cast<PyTypeObject*>(cls);
    PyTypeObject* base = object_type();
    // A class as class_for makes it is called the way Object's constructor
    // would run, without going through a dict of fields.
    if (type->tp_new == base->tp_new && type->tp_init == base->tp_init) {
        return new_object(type, type_name, names, values);
    }
    PyRef fields = PyRef::steal(PyDict_New());
    if (!fields)
        return nullptr;
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(names); ++i) {
        if (PyDict_SetItem(fields.get(), PyTuple_GET_ITEM(names, i), PyTuple_GET_ITEM(values, i)) <
            0) {
            return nullptr;
        }
    }
    return PyObject_CallFunctionObjArgs(cls, type_name, fields.get(), nullptr);
}

PyObject* object_field(PyObject* self, PyObject* name) {
    if (!PyUnicode_Check(name))
        return nullptr;
    const Py_ssize_t position = field_position(self, name);
    if (position < 0)
        return nullptr;
    return Py_NewRef(PyTuple_GET_ITEM(data(self)->values, position));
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
    PyObject* fields = data(object)->names;
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(fields); ++i) {
        if (PyList_Append(names.get(), PyTuple_GET_ITEM(fields, i)) < 0)
            return nullptr;
    }
    return names.release();
}

PyObject* object_keys(PyObject* self) {
    return PySequence_List(data(self)->names);
}

PyObject* object_items(PyObject* self) {
    PyObject* names = data(self)->names;
    PyObject* values = data(self)->values;
    const Py_ssize_t count = PyTuple_GET_SIZE(names);
    PyRef items = PyRef::steal(PyList_New(count));
    if (!items)
        return nullptr;
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject* pair = PyTuple_Pack(2, PyTuple_GET_ITEM(names, i), PyTuple_GET_ITEM(values, i));
        if (!pair)
            return nullptr;
        PyList_SET_ITEM(items.get(), i, pair);
    }
    return items.release();
}

PyObject* object_to_dict(PyObject* self) {
    PyObject* names = data(self)->names;
    PyObject* values = data(self)->values;
    PyRef out = PyRef::steal(PyDict_New());
    if (!out)
        return nullptr;
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(names); ++i) {
        PyRef plain = PyRef::steal(to_plain(PyTuple_GET_ITEM(values, i)));
        if (!plain || PyDict_SetItem(out.get(), PyTuple_GET_ITEM(names, i), plain.get()) < 0) {
            return nullptr;
        }
    }
    return out.release();
}

PyObject* object_repr(PyObject* self) {
    OmbrixObject* object = data(self);
    TextBuilder text;
    if (!text.ok() || !text.append_str(object->type_name) || !text.append_utf8("(", 1)) {
        return nullptr;
    }
    if (Py_EnterRecursiveCall(" while getting the repr of an object"))
        return nullptr;
    bool ok = true;
    for (Py_ssize_t i = 0; ok && i < PyTuple_GET_SIZE(object->names); ++i) {
        PyRef value = PyRef::steal(repr_as_text(PyTuple_GET_ITEM(object->values, i)));
        ok = value && (i == 0 || text.append_utf8(", ", 2)) &&
             text.append_str(PyTuple_GET_ITEM(object->names, i)) && text.append_utf8("=", 1) &&
             text.append_str(value.get());
    }
    Py_LeaveRecursiveCall();
    if (!ok || !text.append_utf8(")", 1))
        return nullptr;
    return text.finish();
}

PyObject* object_iter(PyObject* self) {
    PyRef snapshot = PyRef::steal(PySequence_List(data(self)->names));
    if (!snapshot)
        return nullptr;
    return PyObject_GetIter(snapshot.get());
}

Py_ssize_t object_length(PyObject* self) {
    return PyTuple_GET_SIZE(data(self)->names);
}

PyObject* object_type_name(PyObject* self) {
    return data(self)->type_name;
}

PyObject* to_plain(PyObject* value) {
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
