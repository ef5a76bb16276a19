// The probe record as a document class, for testing the Python view of
// every kind of value: `from _ombrix_probe import Probe`. Also the way tests
// choose a front end: `load(kind, text, front_end)` and `compare_tapes`.
#include <Python.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "models/ort/license_classifications.hpp"
#include "models/ort/ort_result.hpp"
#include "models/ort/repository_configuration.hpp"
#include "python/compat.hpp"
#include "python/converter.hpp"
#include "python/document_class.hpp"
#include "python/object.hpp"
#include "read/load.hpp"
#include "records.hpp"
#include "reference_json.hpp"
#include "serializer.hpp"
#include "write/json_string.hpp"
#include "write/json_writer.hpp"
#include "yaml/front_end.hpp"

namespace {

using ombrix::python::PyRef;

const char* route_name(ombrix::read::Route route) {
    switch (route) {
        case ombrix::read::Route::fast:
            return "fast";
        case ombrix::read::Route::fallback:
            return "fallback";
        default:
            return "libyaml";
    }
}

// (JSON text or None, error message or None, route) of one load, its tapes
// read `window` events at a time (0: whole). A windowed read that asked for
// an event that had gone raises AssertionError.
template <class Root>
PyObject* load_as(std::string_view text, ombrix::read::FrontEnd front_end, Py_ssize_t window) {
    ombrix::read::LoadError failed;
    ombrix::read::Route route{};
    bool missed = false;
    std::unique_ptr<ombrix::read::Document<Root>> document;
    // Windowed whatever the text's size: the tests' documents are small.
    const ombrix::read::Windowing windowing{static_cast<std::size_t>(window), 0, &missed};
    Py_BEGIN_ALLOW_THREADS document =
        ombrix::read::parse_and_validate<Root>(text, failed, front_end, &route, nullptr, windowing);
    Py_END_ALLOW_THREADS if (missed) {
        PyErr_SetString(PyExc_AssertionError, "a windowed read asked for an event that had gone");
        return nullptr;
    }
    const std::string& error = failed.message;
    if (!document)
        return Py_BuildValue("(Oss)", Py_None, error.c_str(), route_name(route));
    ombrix::write::JsonBytes json;
    ombrix::write::JsonWriter writer(json);
    writer.write_record(ombrix::describe::record_table<Root>(), &document->root);
    if (!writer.error().empty())
        return Py_BuildValue("(Oss)", Py_None, writer.error().c_str(), route_name(route));
    PyRef out = PyRef::steal(PyUnicode_FromStringAndSize(
        writer.text().data(), static_cast<Py_ssize_t>(writer.text().size())));
    if (!out)
        return nullptr;
    return Py_BuildValue("(OOs)", out.get(), Py_None, route_name(route));
}

// The JSON of the plain reference writer; ValueError with the message of a
// failed load or write.
template <class Root>
PyObject* reference_json_of(std::string_view text) {
    std::string error;
    auto document = ombrix::read::parse_and_validate<Root>(text, error);
    if (!document) {
        PyErr_SetString(PyExc_ValueError, error.c_str());
        return nullptr;
    }
    std::string json;
    probe::ReferenceJsonWriter writer(json);
    probe::walk_record(writer, ombrix::describe::record_table<Root>(), &document->root);
    if (!writer.error().empty()) {
        PyErr_SetString(PyExc_ValueError, writer.error().c_str());
        return nullptr;
    }
    return PyUnicode_FromStringAndSize(json.data(), static_cast<Py_ssize_t>(json.size()));
}

// Calls `call.template operator()<Root>()` for the document class named
// `kind`; null with ValueError for an unknown one.
template <class Call>
PyObject* for_kind(std::string_view kind, Call&& call) {
    namespace ort = ombrix::models::ort;
    if (kind == "OrtResult")
        return call.template operator()<ort::OrtResult>();
    if (kind == "RepositoryConfiguration")
        return call.template operator()<ort::RepositoryConfiguration>();
    if (kind == "LicenseClassifications")
        return call.template operator()<ort::LicenseClassifications>();
    if (kind == "Probe")
        return call.template operator()<probe::Probe>();
    PyErr_SetString(PyExc_ValueError, "unknown document kind");
    return nullptr;
}

// load(kind, text, front_end, window=default): kind names a document class
// ("OrtResult", "RepositoryConfiguration", "LicenseClassifications",
// "Probe"); front_end is "fast" (the fast front ends first, as a normal
// load) or "libyaml"; window the events of a tape read at a time, 0 for
// whole tapes.
PyObject* load(PyObject*, PyObject* args) {
    const char* kind = nullptr;
    const char* text = nullptr;
    Py_ssize_t size = 0;
    const char* front_end_name = nullptr;
    Py_ssize_t window = static_cast<Py_ssize_t>(ombrix::yaml::default_window_events);
    if (!PyArg_ParseTuple(args, "ss#s|n:load", &kind, &text, &size, &front_end_name, &window))
        return nullptr;
    if (window < 0) {
        PyErr_SetString(PyExc_ValueError, "window is 0 or more");
        return nullptr;
    }
    const std::string_view front(front_end_name);
    if (front != "fast" && front != "libyaml") {
        PyErr_SetString(PyExc_ValueError, "front_end is 'fast' or 'libyaml'");
        return nullptr;
    }
    const auto front_end =
        front == "fast" ? ombrix::read::FrontEnd::fast_first : ombrix::read::FrontEnd::libyaml_only;
    const std::string_view input(text, static_cast<std::size_t>(size));
    return for_kind(kind, [&]<class Root>() { return load_as<Root>(input, front_end, window); });
}

// reference_json(kind, text): the document's JSON as the reference writer
// writes it.
PyObject* reference_json(PyObject*, PyObject* args) {
    const char* kind = nullptr;
    const char* text = nullptr;
    Py_ssize_t size = 0;
    if (!PyArg_ParseTuple(args, "ss#:reference_json", &kind, &text, &size))
        return nullptr;
    const std::string_view input(text, static_cast<std::size_t>(size));
    return for_kind(kind, [&]<class Root>() { return reference_json_of<Root>(input); });
}

// escape(data, way): (the escaped body of a JSON string, whether data holds
// a byte of 0x80 or more), by the way named: "portable" or "vector" (the
// one the writer uses on this target).
PyObject* escape(PyObject*, PyObject* args) {
    const char* data = nullptr;
    Py_ssize_t size = 0;
    const char* way = nullptr;
    if (!PyArg_ParseTuple(args, "y#s:escape", &data, &size, &way))
        return nullptr;
    const std::string_view text(data, static_cast<std::size_t>(size));
    std::string out(ombrix::write::max_escape_length * text.size(), '\0');
    unsigned high = 0;
    char* end = nullptr;
    if (std::string_view(way) == "portable") {
        end = ombrix::write::escape_portable(out.data(), text, high);
    } else {
        end = ombrix::write::escape_string(out.data(), text, high);
    }
    return Py_BuildValue("(y#O)", out.data(), static_cast<Py_ssize_t>(end - out.data()),
                         high ? Py_True : Py_False);
}

// The Python view of a document, made by the converter the document classes
// use or by the reference Serializer's plain walk.
template <class Root>
PyObject* view_as(std::string_view text, bool by_walk) {
    std::string error;
    auto document = ombrix::read::parse_and_validate<Root>(text, error);
    if (!document) {
        PyErr_SetString(PyExc_ValueError, error.c_str());
        return nullptr;
    }
    if (by_walk) {
        probe::Serializer serializer;
        probe::walk_record(serializer, ombrix::describe::record_table<Root>(), &document->root);
        return serializer.finish();
    }
    return ombrix::python::convert_record(ombrix::describe::record_table<Root>(), &document->root);
}

// view(kind, text, how): the root Object of the document, made by "converter"
// or by "walk"; kind as for load.
PyObject* view(PyObject*, PyObject* args) {
    const char* kind = nullptr;
    const char* text = nullptr;
    Py_ssize_t size = 0;
    const char* how = nullptr;
    if (!PyArg_ParseTuple(args, "ss#s:view", &kind, &text, &size, &how))
        return nullptr;
    const std::string_view way(how);
    if (way != "converter" && way != "walk") {
        PyErr_SetString(PyExc_ValueError, "how is 'converter' or 'walk'");
        return nullptr;
    }
    const bool by_walk = way == "walk";
    const std::string_view input(text, static_cast<std::size_t>(size));
    const std::string_view name(kind);
    namespace ort = ombrix::models::ort;
    if (name == "OrtResult")
        return view_as<ort::OrtResult>(input, by_walk);
    if (name == "RepositoryConfiguration")
        return view_as<ort::RepositoryConfiguration>(input, by_walk);
    if (name == "LicenseClassifications")
        return view_as<ort::LicenseClassifications>(input, by_walk);
    if (name == "Probe")
        return view_as<probe::Probe>(input, by_walk);
    PyErr_SetString(PyExc_ValueError, "unknown document kind");
    return nullptr;
}

// (lookups, probes) of the table of shared strs in the conversion of a
// document: the texts looked up and the slots read for them.
template <class Root>
PyObject* shared_string_counts_of(std::string_view text) {
    std::string error;
    auto document = ombrix::read::parse_and_validate<Root>(text, error);
    if (!document) {
        PyErr_SetString(PyExc_ValueError, error.c_str());
        return nullptr;
    }
    ombrix::python::SharedStringCounts counts;
    PyRef root = PyRef::steal(ombrix::python::convert_record(ombrix::describe::record_table<Root>(),
                                                             &document->root, &counts));
    if (!root)
        return nullptr;
    return Py_BuildValue("(nn)", static_cast<Py_ssize_t>(counts.lookups),
                         static_cast<Py_ssize_t>(counts.probes));
}

// shared_string_counts(kind, text): (lookups, probes) of the conversion of
// the document; kind as for load.
PyObject* shared_string_counts(PyObject*, PyObject* args) {
    const char* kind = nullptr;
    const char* text = nullptr;
    Py_ssize_t size = 0;
    if (!PyArg_ParseTuple(args, "ss#:shared_string_counts", &kind, &text, &size))
        return nullptr;
    const std::string_view input(text, static_cast<std::size_t>(size));
    return for_kind(kind, [&]<class Root>() { return shared_string_counts_of<Root>(input); });
}

// compare_tapes(text): None when no fast front end takes the text, True when
// its tape and libyaml's hold the same events, or the first difference.
PyObject* compare_tapes(PyObject*, PyObject* args) {
    const char* text = nullptr;
    Py_ssize_t size = 0;
    if (!PyArg_ParseTuple(args, "s#:compare_tapes", &text, &size))
        return nullptr;
    const std::string_view input(text, static_cast<std::size_t>(size));
    std::string difference;
    bool declined = false;
    bool same = false;
    Py_BEGIN_ALLOW_THREADS if (auto fast = ombrix::yaml::parse_fast(input)) {
        same = ombrix::yaml::same_events(*fast, ombrix::yaml::Tape::parse(input), difference);
    }
    else {
        declined = true;
    }
    Py_END_ALLOW_THREADS if (declined) Py_RETURN_NONE;
    if (same)
        Py_RETURN_TRUE;
    return PyUnicode_FromString(difference.c_str());
}

// fast_decline(text): None when a fast front end takes the text, else
// (front end, reason, byte offset) of its decline: ("block", "anchor", 3).
PyObject* fast_decline(PyObject*, PyObject* args) {
    const char* text = nullptr;
    Py_ssize_t size = 0;
    if (!PyArg_ParseTuple(args, "s#:fast_decline", &text, &size))
        return nullptr;
    const std::string_view input(text, static_cast<std::size_t>(size));
    ombrix::yaml::Decline decline;
    bool taken = false;
    Py_BEGIN_ALLOW_THREADS taken = ombrix::yaml::parse_fast(input, &decline).has_value();
    Py_END_ALLOW_THREADS if (taken) Py_RETURN_NONE;
    const std::string_view front_end = ombrix::yaml::name_of(decline.front_end);
    const std::string_view reason = ombrix::yaml::name_of(decline.reason);
    return Py_BuildValue("(s#s#n)", front_end.data(), static_cast<Py_ssize_t>(front_end.size()),
                         reason.data(), static_cast<Py_ssize_t>(reason.size()),
                         static_cast<Py_ssize_t>(decline.offset));
}

// describe_decline(text): the decline in words, with its line and column,
// or None when a fast front end takes the text.
PyObject* describe_decline(PyObject*, PyObject* args) {
    const char* text = nullptr;
    Py_ssize_t size = 0;
    if (!PyArg_ParseTuple(args, "s#:describe_decline", &text, &size))
        return nullptr;
    const std::string_view input(text, static_cast<std::size_t>(size));
    ombrix::yaml::Decline decline;
    if (ombrix::yaml::parse_fast(input, &decline))
        Py_RETURN_NONE;
    const std::string words = ombrix::yaml::describe(decline, input);
    return PyUnicode_FromStringAndSize(words.data(), static_cast<Py_ssize_t>(words.size()));
}

// spin(rounds): a loop that only computes, in C, without the interpreter:
// the benchmarks' measure of what the machine gives to threads.
PyObject* spin(PyObject*, PyObject* args) {
    unsigned long long rounds = 0;
    if (!PyArg_ParseTuple(args, "K:spin", &rounds))
        return nullptr;
    std::uint64_t state = rounds;
    Py_BEGIN_ALLOW_THREADS for (unsigned long long round = 0; round < rounds; ++round) {
        state ^= state << 13;  // xorshift: each step needs the one before
        state ^= state >> 7;
        state ^= state << 17;
    }
    Py_END_ALLOW_THREADS return PyLong_FromUnsignedLongLong(state);
}

// Writes every byte of a fresh block of `size` bytes and gives it back;
// false when there is no memory for it.
bool fill_fresh_block(std::size_t size) {
    const std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[size]);
    if (!block)
        return false;
    std::memset(block.get(), 0x5A, size);
    // The block escapes, so that the compiler keeps the writes.
    asm volatile("" : : "r"(block.get()) : "memory");
    return true;
}

// fill(bytes): a fresh block of that size written whole, in C, without the
// interpreter: what the machine gives threads that fault in and write new
// memory, as loads do.
PyObject* fill(PyObject*, PyObject* args) {
    Py_ssize_t bytes = 0;
    if (!PyArg_ParseTuple(args, "n:fill", &bytes))
        return nullptr;
    if (bytes <= 0) {
        PyErr_SetString(PyExc_ValueError, "bytes must be positive");
        return nullptr;
    }
    bool filled = false;
    Py_BEGIN_ALLOW_THREADS filled = fill_fresh_block(static_cast<std::size_t>(bytes));
    Py_END_ALLOW_THREADS if (!filled) return PyErr_NoMemory();
    Py_RETURN_NONE;
}

PyMethodDef functions[] = {
    {"fill", fill, METH_VARARGS, nullptr},
    {"fast_decline", fast_decline, METH_VARARGS, nullptr},
    {"describe_decline", describe_decline, METH_VARARGS, nullptr},
    {"spin", spin, METH_VARARGS, nullptr},
    {"load", load, METH_VARARGS, nullptr},
    {"compare_tapes", compare_tapes, METH_VARARGS, nullptr},
    {"reference_json", reference_json, METH_VARARGS, nullptr},
    {"escape", escape, METH_VARARGS, nullptr},
    {"view", view, METH_VARARGS, nullptr},
    {"shared_string_counts", shared_string_counts, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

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
    PyModuleDef_HEAD_INIT, "_ombrix_probe", nullptr, 0, functions, slots, nullptr, nullptr, nullptr,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) PyObject* PyInit__ombrix_probe() {
    return PyModuleDef_Init(&definition);
}
