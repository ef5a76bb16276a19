/*
 * Answers Python's questions about record classes from the same record descriptions that drive the
 * stub. The two listing functions read one shared model, built on the first call, and return a
 * fresh dict each time, so a caller may change its copy. They run inside a wrapper that turns C++
 * exceptions into Python ones, while class lookup goes straight to the process-wide class
 * registry. A null result means that a Python exception is set.
 */
#include "python/records.hpp"

#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "models/ort/license_classifications.hpp"
#include "models/ort/ort_result.hpp"
#include "models/ort/repository_configuration.hpp"
#include "python/arguments.hpp"
#include "python/compat.hpp"
#include "python/handle.hpp"
#include "python/object.hpp"
#include "stubs/stub_model.hpp"

namespace ombrix::python {
namespace {

// The records and enumerations of the three documents, walked once from
// the record descriptions the same way the stub generator walks them.
const stubs::StubModel& ort_model() {
    // Initialization of a local static is thread-safe, and if it throws, the next call tries
    // again. The model then lives until the process ends, so references to it stay valid.
    static const stubs::StubModel model =
        stubs::reach({&describe::record_table<models::ort::OrtResult>(),
                      &describe::record_table<models::ort::RepositoryConfiguration>(),
                      &describe::record_table<models::ort::LicenseClassifications>()});
    return model;
}

// Runs the work of a function Python calls so that no C++ exception gets
// out: running out of memory raises MemoryError, anything else SystemError.
template <class Call>
PyObject* guarded(Call&& call) noexcept {
    try {
        return call();
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& error) {
        PyErr_SetString(PyExc_SystemError, error.what());
    }
    // Reached only from a handler, so the exception is already set when null goes back to the
    // interpreter.
    return nullptr;
}

PyObject* text(std::string_view value) {
    return PyUnicode_FromStringAndSize(value.data(), static_cast<Py_ssize_t>(value.size()));
}

PyObject* class_for_name(PyObject*, PyObject* type_name) {
    if (!expect_str(type_name, "type_name"))
        return nullptr;
    return class_for(type_name);
}

PyObject* stub_record_classes() {
    const stubs::StubModel& model = ort_model();
    PyRef out = PyRef::steal(PyDict_New());
    if (!out)
        return nullptr;
    for (const describe::RecordTable* record : model.records) {
        const std::string name = stubs::class_name(model, *record);
        PyRef key = PyRef::steal(text(name));
        PyRef value = PyRef::steal(text(record->name));
        // PyDict_SetItem takes its own references, so key and value still release theirs. The null
        // checks must come first, since it does not accept null. Insertion order keeps the model's
        // order.
        if (!key || !value || PyDict_SetItem(out.get(), key.get(), value.get()) < 0)
            return nullptr;
    }
    return out.release();
}

PyObject* stub_enumerations() {
    PyRef out = PyRef::steal(PyDict_New());
    if (!out)
        return nullptr;
    for (const describe::TypeDescriptor* enumeration : ort_model().enumerations) {
        PyRef values = PyRef::steal(PyTuple_New(static_cast<Py_ssize_t>(enumeration->name_count)));
        if (!values)
            return nullptr;
        for (std::size_t i = 0; i < enumeration->name_count; ++i) {
            // A raw pointer, because PyTuple_SET_ITEM steals the reference. If the second of three
            // names fails, slots 1 and 2 are still null, which the tuple's deallocation tolerates.
            PyObject* value = text(enumeration->names[i]);
            if (!value)
                return nullptr;
            PyTuple_SET_ITEM(values.get(), static_cast<Py_ssize_t>(i), value);
        }
        PyRef key = PyRef::steal(text(enumeration->name));
        if (!key || PyDict_SetItem(out.get(), key.get(), values.get()) < 0)
            return nullptr;
    }
    return out.release();
}

PyObject* record_classes(PyObject*, PyObject*) {
    return guarded(stub_record_classes);
}

PyObject* enumerations(PyObject*, PyObject*) {
    return guarded(stub_enumerations);
}

// The function objects point into this table, so it needs static storage; the null entry ends it.
PyMethodDef functions[] = {
    {"class_for", class_for_name, METH_O,
     "class_for(type_name, /)\n--\n\nThe per-type class of a record type name."},
    {"record_classes", record_classes, METH_NOARGS,
     "record_classes()\n--\n\nThe stub's record class names, each with its record type name."},
    {"enumerations", enumerations, METH_NOARGS,
     "enumerations()\n--\n\nThe stub's enumeration aliases, each with its values."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

PyObject* new_records_module() {
    PyRef module = PyRef::steal(PyModule_New(records_module_name));
    if (!module || declare_gil_not_used(module.get()) < 0 ||
        PyModule_AddFunctions(module.get(), functions) < 0) {
        return nullptr;
    }
    return module.release();
}

}  // namespace ombrix::python
