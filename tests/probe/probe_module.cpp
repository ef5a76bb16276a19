// The probe record as a document class, for testing the Python view of
// every kind of value: `from _ombrix_probe import Probe`.
#include <Python.h>

#include "python/compat.hpp"
#include "python/document_class.hpp"
#include "python/object.hpp"
#include "records.hpp"

namespace {

int exec_module(PyObject* module) {
    using ombrix::python::DocumentClass;
    PyTypeObject* probe = DocumentClass<probe::Probe>::get_type();
    PyTypeObject* object = ombrix::python::object_type();
    if (!probe || !object)
        return -1;
    if (PyModule_AddObjectRef(module, "Probe", reinterpret_cast<PyObject*>(probe)) < 0)
        return -1;
    return PyModule_AddObjectRef(module, "Object", reinterpret_cast<PyObject*>(object));
}

PyModuleDef_Slot slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
    {0, nullptr},
};

PyModuleDef definition = {
    PyModuleDef_HEAD_INIT, "_ombrix_probe", nullptr, 0, nullptr, slots, nullptr, nullptr, nullptr,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) PyObject* PyInit__ombrix_probe() {
    return PyModuleDef_Init(&definition);
}
