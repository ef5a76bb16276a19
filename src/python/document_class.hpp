// A document class of ombrix.ort for one root record type: the static
// constructors, to_json, and the document view (the root Object built once,
// on first use, and the methods that delegate to it).
#pragma once

#include <atomic>
#include <cstring>
#include <exception>
#include <iterator>
#include <new>
#include <string>
#include <type_traits>

#include "python/arguments.hpp"
#include "python/compat.hpp"
#include "python/converter.hpp"
#include "python/detached.hpp"
#include "python/fork_safe_mutex.hpp"
#include "python/handle.hpp"
#include "python/json_output.hpp"
#include "python/load_error.hpp"
#include "python/object.hpp"
#include "read/load.hpp"
#include "write/json_writer.hpp"

namespace ombrix::python {

// What a function that Python calls returns on failure: null for an object,
// -1 for a number.
template <class Result>
Result failure() {
    if constexpr (std::is_pointer_v<Result>) {
        return nullptr;
    } else {
        return Result(-1);
    }
}

// Runs `call`, the work of a function that Python calls, so that no C++
// exception reaches the interpreter: running out of memory (std::bad_alloc,
// from the usual allocator or from the mmap'ed big buffers) raises
// MemoryError, any other exception SystemError. What the call had built is
// released on the way out, so nothing partial stays behind. A thread that
// the interpreter ends on its way out (see detached.hpp) parks here if no
// frame nearer parked it: not noexcept, whose std::terminate would end the
// process.
template <class Call>
auto at_boundary(Call&& call) -> decltype(call()) {
    try {
        return call();
    } catch (abi::__forced_unwind&) {
        park_for_good();
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& error) {
        PyErr_SetString(PyExc_SystemError, error.what());
    } catch (...) {
        PyErr_SetString(PyExc_SystemError, "unknown C++ exception");
    }
    return failure<decltype(call())>();
}

// Asked between reads of a file and when a signal interrupted one: runs the
// Python signal handlers, as the interpreter's own file reading does, and
// goes on unless one of them raised (Ctrl-C gives KeyboardInterrupt). Off
// the main thread the handlers do not run here (they run on the main thread
// later), so the read goes on.
inline bool go_on_after_signal() {
    return PyErr_CheckSignals() == 0;
}

template <class Root>
struct DocumentObject {
    PyObject_HEAD read::Document<Root>* document;  // owned; never changed after creation
    std::atomic<PyObject*> node;                   // the Python view, filled at most once
    // Held while the view is built, so that racing first callers wait for
    // it instead of each building one.
    ForkSafeMutex building;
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
        new (&object->building) ForkSafeMutex();
        return self;
    }

    // The view can lead back to the document (an Object's __dict__ may
    // hold it: doc.analyzer.x = doc), so the collector sees the reference.
    static int traverse(PyObject* self, visitproc visit, void* arg) {
        Py_VISIT(Py_TYPE(self));
        Py_VISIT(reinterpret_cast<Object*>(self)->node.load(std::memory_order_acquire));
        return 0;
    }

    static int clear(PyObject* self) {
        Py_XDECREF(reinterpret_cast<Object*>(self)->node.exchange(nullptr));
        return 0;
    }

    static void dealloc(PyObject* self) {
        auto* object = reinterpret_cast<Object*>(self);
        PyObject_GC_UnTrack(self);
        delete object->document;
        clear(self);
        PyTypeObject* cls = Py_TYPE(self);
        cls->tp_free(self);
        Py_DECREF(cls);
    }

    // Parses and validates detached from the interpreter: the text is the
    // UTF-8 buffer of a str the caller holds, or a buffer of our own.
    static std::unique_ptr<read::Document<Root>> parse(std::string_view text,
                                                       read::LoadError& error) {
        Detached detached;
        return read::parse_and_validate<Root>(text, error);
    }

    // A file's text, read as its tape is written: the pages of the text
    // that no event views any more go back to the system as the read
    // advances, so that the text and the model it becomes are not both
    // whole in memory. A regular file's text is read again from it where a
    // second reading needs it whole.
    static std::unique_ptr<read::Document<Root>> parse_given_back(memory::ByteBuffer& text,
                                                                  const read::FileDescriptor& file,
                                                                  read::LoadError& error) {
        struct Owner {
            memory::ByteBuffer& text;
            const read::FileDescriptor& file;
        } owner{text, file};
        read::GivenBackSource source;
        source.release = {[](void* context, std::size_t below) {
                              static_cast<Owner*>(context)->text.give_back_below(below);
                          },
                          &owner};
        source.refill = [](void* context, read::LoadError& failed) {
            auto& self = *static_cast<Owner*>(context);
            return read::refill(self.text, self.file, failed);
        };
        source.context = &owner;
        read::Windowing windowing;
        if (file.get() >= 0)
            windowing.source = &source;  // what is not a regular file stays whole
        return read::parse_and_validate<Root>(text.view(), error, read::FrontEnd::fast_first,
                                              nullptr, nullptr, windowing);
    }

    static PyObject* load(std::string_view text) {
        read::LoadError error;
        auto document = parse(text, error);
        if (!document) {
            raise_load_error(error);
            return nullptr;
        }
        return wrap(std::move(document));
    }

    // The single argument of a static constructor, checked to be a str.
    static PyObject* parse_argument(PyObject* args, PyObject* kwargs, char* keyword,
                                    const std::string& format) {
        char* keywords[] = {keyword, nullptr};
        PyObject* value = nullptr;
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, format.c_str(), keywords, &value)) {
            return nullptr;
        }
        return expect_str(value, keyword) ? value : nullptr;
    }

    static PyObject* from_yaml_str(PyObject*, PyObject* args, PyObject* kwargs) {
        return at_boundary([&] { return load_str(args, kwargs); });
    }

    static PyObject* from_yaml_file(PyObject*, PyObject* args, PyObject* kwargs) {
        return at_boundary([&] { return load_file(args, kwargs); });
    }

    static PyObject* to_json(PyObject* self, PyObject*) {
        return at_boundary([&] { return write_json(self); });
    }

    static PyObject* load_str(PyObject* args, PyObject* kwargs) {
        static const std::string format = "O:" + std::string(name) + ".from_yaml_str";
        static char keyword[] = "s";
        PyObject* text = parse_argument(args, kwargs, keyword, format);
        if (!text)
            return nullptr;
        Py_ssize_t size = 0;
        const char* utf8 = PyUnicode_AsUTF8AndSize(text, &size);
        if (!utf8)
            return nullptr;
        return load({utf8, static_cast<std::size_t>(size)});
    }

    static PyObject* load_file(PyObject* args, PyObject* kwargs) {
        static const std::string format = "O:" + std::string(name) + ".from_yaml_file";
        static char keyword[] = "path";
        PyObject* path_object = parse_argument(args, kwargs, keyword, format);
        if (!path_object)
            return nullptr;
        Py_ssize_t size = 0;
        const char* path = PyUnicode_AsUTF8AndSize(path_object, &size);
        if (!path)
            return nullptr;
        if (std::memchr(path, '\0', static_cast<std::size_t>(size))) {
            raise_load_error(
                read::LoadError::text_only("file name contained an unexpected NUL byte"));
            return nullptr;
        }
        return load_path(std::string(path, static_cast<std::size_t>(size)), path_object);
    }

    // A file read, checked and parsed detached from the interpreter (a FIFO
    // may wait for a writer that needs the interpreter); signal handlers
    // run attached between reads. `path_object` is the str given, which an
    // error of the operating system names.
    static PyObject* load_path(const std::string& path, PyObject* path_object) {
        read::LoadError error;
        std::unique_ptr<read::Document<Root>> document;
        bool handler_raised = false;
        {
            Detached detached;
            memory::ByteBuffer text;  // given back before attaching again
            const read::GoOnAfterSignal go_on{
                [](void* scope) {
                    return static_cast<Detached*>(scope)->attached(go_on_after_signal);
                },
                &detached};
            read::FileDescriptor file;
            const read::FileRead outcome = read::read_file(path, text, error, go_on, file);
            if (outcome == read::FileRead::stopped) {
                handler_raised = true;
            } else if (outcome == read::FileRead::done) {
                if (!read::is_valid_utf8(text.view())) {
                    error = read::LoadError::text_only("stream did not contain valid UTF-8");
                } else {
                    document = parse_given_back(text, file, error);
                }
            }
        }
        if (handler_raised)
            return nullptr;  // the exception a signal handler raised
        if (!document) {
            raise_load_error(error, path_object);
            return nullptr;
        }
        return wrap(std::move(document));
    }

    // The JSON goes straight into the str returned, written with the
    // interpreter left: the model is plain C++ and stays alive, as the
    // caller holds the document.
    static PyObject* write_json(PyObject* self) {
        const read::Document<Root>& document = *reinterpret_cast<Object*>(self)->document;
        StrOutput out(json_capacity_for(document.source_size));
        std::size_t size = 0;
        bool ascii = true;
        std::string error;
        {
            StrOutput::Detached detached(out);
            write::JsonWriter writer(out);
            writer.write_record(describe::record_table<Root>(), &document.root);
            size = writer.size();
            ascii = writer.ascii();
            error = writer.error();
        }
        if (!error.empty()) {
            PyErr_SetString(PyExc_ValueError, error.c_str());
            return nullptr;
        }
        return out.finish(size, ascii);
    }

    // Converts the model and stores the root unless one is stored already;
    // the stored root, borrowed, or null with an exception.
    static PyObject* build_node(Object* object) {
        PyObject* built = convert_record(describe::record_table<Root>(), &object->document->root);
        if (!built)
            return nullptr;
        PyObject* expected = nullptr;
        if (object->node.compare_exchange_strong(expected, built, std::memory_order_acq_rel)) {
            return built;
        }
        Py_DECREF(built);
        return expected;
    }

    // Holds the document's building mutex (waiting detached), also when the
    // build throws.
    class BuildingLock {
      public:
        explicit BuildingLock(Object* object) : object_(object) { object_->building.lock(); }
        ~BuildingLock() { object_->building.unlock(); }
        BuildingLock(const BuildingLock&) = delete;
        BuildingLock& operator=(const BuildingLock&) = delete;

      private:
        Object* object_;
    };

    // The root Object of the document's Python view, built on first use.
    // One caller builds it; callers that come meanwhile wait for that tree
    // (detached from the interpreter) rather than build their own. A call
    // made on the building thread itself while it builds (a finalizer run
    // by the collector, say) builds a tree of its own; the first stored
    // stays. New reference, or null with an exception (the cell then stays
    // empty, and the next caller tries again).
    static PyObject* node(PyObject* self) {
        auto* object = reinterpret_cast<Object*>(self);
        PyObject* root = object->node.load(std::memory_order_acquire);
        if (!root) {
            if (object->building.held_by_this_thread()) {
                root = build_node(object);
            } else {
                BuildingLock lock(object);
                root = object->node.load(std::memory_order_acquire);
                if (!root)
                    root = build_node(object);
            }
            if (!root)
                return nullptr;
        }
        if (!PyObject_TypeCheck(root, object_type())) {
            raise_not_instance(root, "Object", nullptr);
            return nullptr;
        }
        return Py_NewRef(root);
    }

    // Runs `operation` on the root Object. Every navigation call comes
    // through here, and the first one builds the tree.
    template <class Operation>
    static auto on_root(PyObject* self, Operation&& operation) -> decltype(operation(self)) {
        return at_boundary([&] {
            PyRef root = PyRef::steal(node(self));
            return root ? operation(root.get()) : failure<decltype(operation(self))>();
        });
    }

    static PyObject* keys(PyObject* self, PyObject*) {
        return on_root(self, [](PyObject* root) { return object_keys(root); });
    }
    static PyObject* items(PyObject* self, PyObject*) {
        return on_root(self, [](PyObject* root) { return object_items(root); });
    }
    // Straight from the model while no tree has been built: nothing can
    // have changed the tree then, so its plain form is the model's. Once
    // there is a tree, it is read as it is now.
    static PyObject* to_dict(PyObject* self, PyObject*) {
        auto* object = reinterpret_cast<Object*>(self);
        if (!object->node.load(std::memory_order_acquire)) {
            PyObject* plain = at_boundary([&] {
                bool declined = false;
                PyObject* made = convert_record_plain(describe::record_table<Root>(),
                                                      &object->document->root, declined);
                return made || !declined ? made : Py_NewRef(Py_None);
            });
            if (plain != Py_None)
                return plain;
            Py_DECREF(plain);
        }
        return on_root(self, [](PyObject* root) { return object_to_dict(root); });
    }
    static PyObject* repr(PyObject* self) {
        return on_root(self, [](PyObject* root) { return object_repr(root); });
    }
    static PyObject* iter(PyObject* self) {
        return on_root(self, [](PyObject* root) { return object_iter(root); });
    }
    static Py_ssize_t length(PyObject* self) {
        return on_root(self, [](PyObject* root) { return object_length(root); });
    }

    static PyObject* dir(PyObject* self, PyObject*) {
        static const char* const members[] = {"from_yaml_str", "from_yaml_file", "to_json",
                                              "to_dict",       "keys",           "items"};
        return on_root(self, [](PyObject* root) {
            return member_and_field_names(members, std::size(members), root);
        });
    }

    static PyObject* subscript(PyObject* self, PyObject* name) {
        if (!expect_str(name, "name"))
            return nullptr;
        return on_root(self, [&](PyObject* root) { return PyObject_GetItem(root, name); });
    }

    static int contains(PyObject* self, PyObject* name) {
        if (!expect_str(name, "name"))
            return -1;
        return on_root(self, [&](PyObject* root) { return PySequence_Contains(root, name); });
    }

    // Normal lookup first (the methods); then the root's fields.
    static PyObject* getattro(PyObject* self, PyObject* name) {
        PyObject* found = generic_getattr_or_null(self, name);
        if (found || PyErr_Occurred())
            return found;
        return on_root(self, [&](PyObject* root) -> PyObject* {
            if (PyObject* value = object_field(root, name))
                return value;
            if (PyErr_Occurred())
                return nullptr;
            PyErr_Format(PyExc_AttributeError, "'%U' object has no attribute '%U'",
                         object_type_name(root), name);
            return nullptr;
        });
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
            {"to_dict", to_dict, METH_NOARGS,
             "to_dict($self)\n--\n\nThe model as nested plain `dict`s and lists."},
            {"keys", keys, METH_NOARGS, "keys($self)\n--\n\n"},
            {"items", items, METH_NOARGS, "items($self)\n--\n\n"},
            {"__dir__", dir, METH_NOARGS, "__dir__($self)\n--\n\n"},
            {nullptr, nullptr, 0, nullptr},
        };
        static PyType_Slot slots[] = {
            {Py_tp_dealloc, reinterpret_cast<void*>(dealloc)},
            {Py_tp_traverse, reinterpret_cast<void*>(traverse)},
            {Py_tp_clear, reinterpret_cast<void*>(clear)},
            {Py_tp_methods, methods},
            {Py_mp_subscript, reinterpret_cast<void*>(subscript)},
            {Py_sq_contains, reinterpret_cast<void*>(contains)},
            {Py_mp_length, reinterpret_cast<void*>(length)},
            {Py_tp_iter, reinterpret_cast<void*>(iter)},
            {Py_tp_repr, reinterpret_cast<void*>(repr)},
            {Py_tp_getattro, reinterpret_cast<void*>(getattro)},
            {0, nullptr},
        };
        static const std::string qualified = "ombrix.ort." + std::string(name);
        static PyType_Spec type_definition = {
            qualified.c_str(),
            sizeof(Object),
            0,
            Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_IMMUTABLETYPE |
                Py_TPFLAGS_HAVE_GC,
            slots,
        };
        return PyType_FromSpec(&type_definition);
    }

    static PyTypeObject* get_type() { return type.get(create_type); }
};

template <class Root>
LazyType DocumentClass<Root>::type;

}  // namespace ombrix::python
