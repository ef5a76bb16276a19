#include "python/documents.hpp"

#include <atomic>
#include <cstring>
#include <new>
#include <string>

#include "models/ort/license_classifications.hpp"
#include "python/arguments.hpp"
#include "python/compat.hpp"
#include "python/handle.hpp"
#include "read/load.hpp"
#include "write/json_writer.hpp"

namespace ombrix::python {
namespace {

template <class Root>
struct DocumentObject {
    PyObject_HEAD read::Document<Root>* document;  // owned; never changed after creation
    std::atomic<PyObject*> node;                   // the Python view, filled at most once
};

// Everything a document class needs, for one root record type.
template <class Root>
struct DocumentClass {
    using Object = DocumentObject<Root>;
    static constexpr std::string_view name = describe::Describe<Root>::name;

    static LazyType type;

    static PyObject* wrap(std::unique_ptr<read::Document<Root>> document) {
        PyTypeObject* cls = get_type();
        if (!cls)
            return nullptr;
        PyObject* self = cls->tp_alloc(cls, 0);
        if (!self)
            return nullptr;
        auto* object = reinterpret_cast<Object*>(self);
        object->document = document.release();
        new (&object->node) std::atomic<PyObject*>(nullptr);
        return self;
    }

    static void dealloc(PyObject* self) {
        auto* object = reinterpret_cast<Object*>(self);
        delete object->document;
        Py_XDECREF(object->node.load());
        PyTypeObject* cls = Py_TYPE(self);
        cls->tp_free(self);
        Py_DECREF(cls);
    }

    static PyObject* load(std::string_view text) {
        std::string error;
        auto document = read::parse_and_validate<Root>(text, error);
        if (!document) {
            PyErr_SetString(PyExc_ValueError, error.c_str());
            return nullptr;
        }
        return wrap(std::move(document));
    }

    // The single argument of a static constructor, checked to be a str.
    static PyObject* parse_argument(PyObject* args, PyObject* kwargs, const char* keyword,
                                    const std::string& format) {
        char keyword_text[16];
        std::strncpy(keyword_text, keyword, sizeof keyword_text);
        char* keywords[] = {keyword_text, nullptr};
        PyObject* value = nullptr;
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, format.c_str(), keywords, &value)) {
            return nullptr;
        }
        return expect_str(value, keyword) ? value : nullptr;
    }

    static PyObject* from_yaml_str(PyObject*, PyObject* args, PyObject* kwargs) {
        static const std::string format = "O:" + std::string(name) + ".from_yaml_str";
        PyObject* text = parse_argument(args, kwargs, "s", format);
        if (!text)
            return nullptr;
        Py_ssize_t size = 0;
        const char* utf8 = PyUnicode_AsUTF8AndSize(text, &size);
        if (!utf8)
            return nullptr;
        return load({utf8, static_cast<std::size_t>(size)});
    }

    static PyObject* from_yaml_file(PyObject*, PyObject* args, PyObject* kwargs) {
        static const std::string format = "O:" + std::string(name) + ".from_yaml_file";
        PyObject* path_object = parse_argument(args, kwargs, "path", format);
        if (!path_object)
            return nullptr;
        Py_ssize_t size = 0;
        const char* path = PyUnicode_AsUTF8AndSize(path_object, &size);
        if (!path)
            return nullptr;
        if (std::memchr(path, '\0', static_cast<std::size_t>(size))) {
            PyErr_SetString(PyExc_ValueError, "file name contained an unexpected NUL byte");
            return nullptr;
        }
        std::string text, error;
        if (!read::read_file(std::string(path, static_cast<std::size_t>(size)), text, error)) {
            PyErr_SetString(PyExc_ValueError, error.c_str());
            return nullptr;
        }
        if (!read::is_valid_utf8(text)) {
            PyErr_SetString(PyExc_ValueError, "stream did not contain valid UTF-8");
            return nullptr;
        }
        return load(text);
    }

    static PyObject* to_json(PyObject* self, PyObject*) {
        const auto* object = reinterpret_cast<Object*>(self);
        write::JsonText out;
        out.reserve(128);
        write::JsonWriter writer(out);
        describe::Codec<Root>::write(writer, object->document->root);
        if (!writer.error().empty()) {
            PyErr_SetString(PyExc_ValueError, writer.error().c_str());
            return nullptr;
        }
        return PyUnicode_FromStringAndSize(out.data(), static_cast<Py_ssize_t>(out.size()));
    }

    static PyObject* create_type() {
        static PyMethodDef methods[] = {
            {"from_yaml_str",
             reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(from_yaml_str)),
             METH_VARARGS | METH_KEYWORDS | METH_STATIC, "from_yaml_str(s)\n--\n\n"},
            {"from_yaml_file",
             reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(from_yaml_file)),
             METH_VARARGS | METH_KEYWORDS | METH_STATIC, "from_yaml_file(path)\n--\n\n"},
            {"to_json", to_json, METH_NOARGS, "to_json($self)\n--\n\n"},
            {nullptr, nullptr, 0, nullptr},
        };
        static PyType_Slot slots[] = {
            {Py_tp_dealloc, reinterpret_cast<void*>(dealloc)},
            {Py_tp_methods, methods},
            {0, nullptr},
        };
        static const std::string qualified = "ombrix.ort." + std::string(name);
        static PyType_Spec spec = {
            qualified.c_str(),
            sizeof(Object),
            0,
            Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_IMMUTABLETYPE,
            slots,
        };
        return PyType_FromSpec(&spec);
    }

    static PyTypeObject* get_type() { return type.get(create_type); }
};

template <class Root>
LazyType DocumentClass<Root>::type;

}  // namespace

PyTypeObject* license_classifications_type() {
    return DocumentClass<models::ort::LicenseClassifications>::get_type();
}

}  // namespace ombrix::python
