// The extension module ombrix._ombrix and its submodule ort.
#include <Python.h>

#include "python/compat.hpp"
#include "python/documents.hpp"
#include "python/handle.hpp"
#include "python/object.hpp"
#include "python/records.hpp"

namespace ombrix::python {
namespace {

// Appends `name` to the module's __all__ (made on first use), then sets it.
int add_to_module(PyObject* module, const char* name, PyObject* value) {
    PyObject* all = PyDict_GetItemString(PyModule_GetDict(module), "__all__");  // borrowed
    PyRef created;
    if (!all) {
        created = PyRef::steal(PyList_New(0));
        if (!created || PyModule_AddObjectRef(module, "__all__", created.get()) < 0)
            return -1;
        all = created.get();
    }
    PyRef name_object = PyRef::steal(PyUnicode_FromString(name));
    if (!name_object || PyList_Append(all, name_object.get()) < 0)
        return -1;
    return PyModule_AddObjectRef(module, name, value);
}

int add_class(PyObject* module, const char* name, PyTypeObject* type) {
    if (!type)
        return -1;
    return add_to_module(module, name, reinterpret_cast<PyObject*>(type));
}

// The classes of the module (Object, the per-type classes, the document
// classes) are made once per process, so one interpreter has them: the
// main one. A subinterpreter, isolated or legacy, gets an ImportError
// rather than classes that belong to another interpreter.
bool in_main_interpreter() {
    if (PyInterpreterState_Get() == PyInterpreterState_Main())
        return true;
    PyErr_SetString(PyExc_ImportError,
                    "module ombrix._ombrix does not support loading in subinterpreters");
    return false;
}

int exec_module(PyObject* module) {
    if (!in_main_interpreter())
        return -1;
    PyRef ort = PyRef::steal(PyModule_New("ort"));
    if (!ort || declare_gil_not_used(ort.get()) < 0)
        return -1;
    if (add_class(ort.get(), "Object", object_type()) < 0 ||
        add_class(ort.get(), "LicenseClassifications", license_classifications_type()) < 0 ||
        add_class(ort.get(), "RepositoryConfiguration", repository_configuration_type()) < 0 ||
        add_class(ort.get(), "OrtResult", ort_result_type()) < 0) {
        return -1;
    }
    if (add_to_module(module, "ort", ort.get()) < 0)
        return -1;
    PyRef full_name = PyRef::steal(PyUnicode_FromString("ombrix.ort"));
    if (!full_name || PyObject_SetAttrString(ort.get(), "__name__", full_name.get()) < 0) {
        return -1;
    }
    PyRef sys = PyRef::steal(PyImport_ImportModule("sys"));
    if (!sys)
        return -1;
    PyRef modules = PyRef::steal(PyObject_GetAttrString(sys.get(), "modules"));
    if (!modules)
        return -1;
    if (PyMapping_SetItemString(modules.get(), "ombrix._ombrix.ort", ort.get()) < 0)
        return -1;
    // The package's private way in: in sys.modules only, not an attribute.
    PyRef records = PyRef::steal(new_records_module());
    if (!records)
        return -1;
    return PyMapping_SetItemString(modules.get(), records_module_name, records.get());
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
// Slots of CPython 3.13 and 3.12; before them, the GIL is always used, and
// exec_module turns subinterpreters away.
#ifdef Py_mod_gil
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
#endif
#ifdef Py_mod_multiple_interpreters
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
#endif
    {0, nullptr},
};

PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT,
    "_ombrix",
    "The extension module `ombrix._ombrix`.\n"
    "Each model family gets its own submodule, laid out like the model's `models::<family>` "
    "namespaces.\n"
    "The `ombrix` Python package re-exports them, so "
    "`from ombrix.ort import OrtResult` is the ORT import path.",
    0,
    nullptr,
    module_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace
}  // namespace ombrix::python

extern "C" __attribute__((visibility("default"))) PyObject* PyInit__ombrix() {
    return PyModuleDef_Init(&ombrix::python::module_definition);
}
