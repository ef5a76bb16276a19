// The private extension module ombrix._upgrade_native: reads a document in
// an older ORT form in upgrade mode and gives back the model's JSON, which
// the package then loads strictly through the document classes of
// ombrix.ort, with the conversions that were made.
//
//     read(kind, text) -> (json, [(rule, path, line, column, detail), ...])
//
// `kind` is "result", "repository-configuration" or
// "license-classifications". A text that upgrade mode cannot read either
// raises ValueError with the message of that read.
//
//     decline(text) -> None or "the block front end declined: anchor at ..."
//
// Why the fast front ends left a text to libyaml, in words, or None when
// one of them takes it; the command line's verbose check shows it.
// The sizes of "#" formats are Py_ssize_t (the default from 3.13 on).
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "describe/record.hpp"
#include "models/ort/license_classifications.hpp"
#include "models/ort/ort_result.hpp"
#include "models/ort/repository_configuration.hpp"
#include "python/compat.hpp"
#include "python/detached.hpp"
#include "python/document_class.hpp"
#include "python/handle.hpp"
#include "read/load.hpp"
#include "read/upgrade_report.hpp"
#include "write/json_output.hpp"
#include "write/json_writer.hpp"
#include "write/yaml_safe_json.hpp"
#include "yaml/front_end.hpp"

namespace ombrix::python {
namespace {

PyObject* report_list(const read::UpgradeReport& report) {
    PyRef list = PyRef::steal(PyList_New(0));
    if (!list)
        return nullptr;
    for (const read::UpgradeEntry& entry : report.entries()) {
        PyRef item = PyRef::steal(Py_BuildValue("(s#s#IIs#)", entry.rule.data(),
                                                static_cast<Py_ssize_t>(entry.rule.size()),
                                                entry.path.data(),
                                                static_cast<Py_ssize_t>(entry.path.size()),
                                                entry.line, entry.column, entry.detail.data(),
                                                static_cast<Py_ssize_t>(entry.detail.size())));
        if (!item || PyList_Append(list.get(), item.get()) < 0)
            return nullptr;
    }
    return list.release();
}

template <class Root>
PyObject* upgrade(std::string_view text) {
    read::UpgradeReport report(true);
    std::string error;
    std::string json;
    bool loaded = false;
    {
        Detached detached;
        auto document = read::parse_upgrading<Root>(text, error, report);
        if (document) {
            write::JsonBytes out;
            write::JsonWriter writer(out);
            writer.write_record(describe::record_table<Root>(), &document->root);
            error = writer.error();
            loaded = error.empty();
            if (loaded)
                json = write::yaml_safe_json(writer.text());
        }
    }
    if (!loaded) {
        PyErr_SetString(PyExc_ValueError, error.c_str());
        return nullptr;
    }
    PyRef json_object = PyRef::steal(
        PyUnicode_DecodeUTF8(json.data(), static_cast<Py_ssize_t>(json.size()), "strict"));
    if (!json_object)
        return nullptr;
    PyRef entries = PyRef::steal(report_list(report));
    if (!entries)
        return nullptr;
    return PyTuple_Pack(2, json_object.get(), entries.get());
}

PyObject* read_upgrading(PyObject*, PyObject* args) {
    const char* kind = nullptr;
    const char* text = nullptr;
    Py_ssize_t size = 0;
    if (!PyArg_ParseTuple(args, "ss#:read", &kind, &text, &size))
        return nullptr;
    const std::string_view source(text, static_cast<std::size_t>(size));
    return at_boundary([&]() -> PyObject* {
        if (std::strcmp(kind, "result") == 0)
            return upgrade<models::ort::OrtResult>(source);
        if (std::strcmp(kind, "repository-configuration") == 0)
            return upgrade<models::ort::RepositoryConfiguration>(source);
        if (std::strcmp(kind, "license-classifications") == 0)
            return upgrade<models::ort::LicenseClassifications>(source);
        PyErr_Format(PyExc_ValueError, "unknown document kind %s", kind);
        return nullptr;
    });
}

// Parses the text with the fast front ends alone, detached, and builds no
// document: only a declining front end spends anything on its reason.
PyObject* describe_decline(PyObject*, PyObject* args) {
    const char* text = nullptr;
    Py_ssize_t size = 0;
    if (!PyArg_ParseTuple(args, "s#:decline", &text, &size))
        return nullptr;
    const std::string_view source(text, static_cast<std::size_t>(size));
    return at_boundary([&]() -> PyObject* {
        std::optional<std::string> words;
        {
            Detached detached;
            yaml::Decline decline;
            if (!yaml::parse_fast(source, &decline))
                words = yaml::describe(decline, source);
        }
        if (!words)
            Py_RETURN_NONE;
        return PyUnicode_DecodeUTF8(words->data(), static_cast<Py_ssize_t>(words->size()),
                                    "strict");
    });
}

PyMethodDef methods[] = {
    {"read", read_upgrading, METH_VARARGS,
     "read(kind, text)\n--\n\nThe document in upgrade mode: its JSON and the conversions."},
    {"decline", describe_decline, METH_VARARGS,
     "decline(text)\n--\n\nWhy the fast front ends leave the text to libyaml, or None."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef_Slot slots[] = {
#ifdef Py_mod_gil
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
#endif
    {0, nullptr},
};

PyModuleDef definition = {
    PyModuleDef_HEAD_INIT,
    "_upgrade_native",
    "Upgrade mode's reading of older ORT forms, and why a text is left to libyaml; private to "
    "the ombrix package.",
    0,
    methods,
    slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace
}  // namespace ombrix::python

extern "C" __attribute__((visibility("default"))) PyObject* PyInit__upgrade_native() {
    return PyModuleDef_Init(&ombrix::python::definition);
}
