/*
 * Builds a tree of Python objects from a stream of events: a begin call pushes a Frame, values and
 * keys fill the top one, and the end call pops it and hands the finished object to emit. emit puts
 * a value into the frame that is then on top, or into result_ when no frame is open, so end calls
 * pop before they emit. Interned names, record types and classes are cached across the walk. The
 * first failure sets failed_, after which later events do nothing and finish returns null.
 */
#include "serializer.hpp"

#include "python/compat.hpp"
#include "python/object.hpp"

namespace probe {

using namespace ombrix::python;

// Text that is not valid UTF-8 gives an empty PyRef with a Python error set; emit and entry turn
// that into a failure.
PyRef Serializer::text(std::string_view value) {
    return PyRef::steal(
        PyUnicode_FromStringAndSize(value.data(), static_cast<Py_ssize_t>(value.size())));
}

// One interned str per distinct name and conversion.
PyRef Serializer::interned(std::string_view name) {
    auto found = names_.find(name);
    if (found != names_.end())
        return found->second;
    PyObject* made = PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size()));
    if (!made)
        return {};
    // Ownership is taken only after interning, so the PyRef holds whichever object interning
    // leaves in made.
    intern_in_place(made);
    PyRef owned = PyRef::steal(made);
    names_.emplace(name, owned);
    return owned;
}

// Open frames keep the returned pointer while nested records add further types, so record_types_
// must not move its elements on insertion.
Serializer::RecordType* Serializer::record_type(const ombrix::describe::RecordTable& record) {
    auto [found, added] = record_types_.try_emplace(&record);
    RecordType& type = found->second;
    // An entry without a class is left from an attempt that failed, and reports failure again
    // instead of being used half filled.
    if (!added)
        return type.cls ? &type : nullptr;
    type.type_name = interned(record.name);
    if (!type.type_name)
        return nullptr;
    type.cls = PyRef::steal(class_for(type.type_name.get()));
    if (!type.cls)
        return nullptr;
    type.field_names.reserve(record.count);
    for (std::size_t i = 0; i < record.count; ++i) {
        PyRef name = interned(record.fields[i].key);
        if (!name) {
            // Clearing cls marks the entry as unusable, since field_names is incomplete and field
            // indexes it by position.
            type.cls = PyRef();
            return nullptr;
        }
        type.field_names.push_back(std::move(name));
    }
    return &type;
}

PyRef Serializer::class_named(std::string_view type_name) {
    PyRef& cls = classes_[type_name];
    if (!cls) {
        PyRef name = interned(type_name);
        if (!name)
            return {};
        cls = PyRef::steal(class_for(name.get()));
    }
    return cls;
}

PyRef Serializer::object(PyObject* cls, PyObject* type_name, PyRef names, PyRef values) {
    // Sticky: one class that make_object cannot build directly is enough to set it for the whole
    // walk.
    ran_constructors_ |= !builds_directly(cls);
    return PyRef::steal(make_object(cls, type_name, names.get(), values.get()));
}

void Serializer::emit(PyRef value) {
    if (failed_)
        return;
    if (!value) {
        python_failed();
        return;
    }
    if (stack_.empty()) {
        result_ = std::move(value);
        return;
    }
    Frame& top = stack_.back();
    switch (top.collector) {
        case Collector::Struct:
        case Collector::Seq:
            top.values.push_back(std::move(value));
            break;
        case Collector::Map:
            // The key is used up by each value, so two values in a row without a key between them
            // are caught here.
            if (!top.pending_key) {
                fail("map value serialized before its key");
                return;
            }
            // A repeated key replaces the earlier value but keeps its first place in the dict.
            if (PyDict_SetItem(top.dict.get(), top.pending_key.get(), value.get()) < 0) {
                python_failed();
            }
            top.pending_key = PyRef();
            break;
    }
}

void Serializer::push(Collector collector) {
    if (failed_)
        return;
    Frame frame;
    frame.collector = collector;
    if (collector == Collector::Map) {
        frame.dict = PyRef::steal(PyDict_New());
        if (!frame.dict)
            python_failed();
    }
    stack_.push_back(std::move(frame));
}

void Serializer::null() {
    emit(PyRef::borrow(Py_None));
}
void Serializer::boolean(bool value) {
    emit(PyRef::borrow(value ? Py_True : Py_False));
}
void Serializer::integer(std::int64_t value) {
    emit(PyRef::steal(PyLong_FromLongLong(value)));
}
void Serializer::unsigned_integer(std::uint64_t value) {
    emit(PyRef::steal(PyLong_FromUnsignedLongLong(value)));
}
void Serializer::floating(double value) {
    emit(PyRef::steal(PyFloat_FromDouble(value)));
}
void Serializer::string(std::string_view value) {
    if (!failed_)
        emit(text(value));
}
void Serializer::enumeration(std::string_view, std::string_view name) {
    if (!failed_)
        emit(interned(name));
}

void Serializer::begin_record(const ombrix::describe::RecordTable& record) {
    push(Collector::Struct);
    // push may have failed, or done nothing after an earlier failure, and then the stack may be
    // empty.
    if (failed_)
        return;
    stack_.back().record = record_type(record);
    if (!stack_.back().record)
        python_failed();
}

void Serializer::field(std::size_t position, std::string_view key) {
    if (failed_)
        return;
    Frame& top = stack_.back();
    // Inside a map frame there is no record type to index, so the key is stored as the pending
    // dict key instead.
    if (top.collector != Collector::Struct) {
        entry(key);
        return;
    }
    // names and values grow in parallel and hold only the fields written: positions 0 and 2 give
    // two names, each paired with the value emitted after it.
    top.names.push_back(top.record->field_names[position]);
}

void Serializer::end_record() {
    if (failed_)
        return;
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    const auto count = static_cast<Py_ssize_t>(frame.values.size());
    PyRef names = names_tuple(*frame.record, frame.names);
    PyRef values = PyRef::steal(PyTuple_New(count));
    if (!names || !values)
        return python_failed();
    for (Py_ssize_t i = 0; i < count; ++i) {
        // The tuple takes over the reference, so release leaves the frame's PyRef empty and
        // nothing is counted twice.
        PyTuple_SET_ITEM(values.get(), i, frame.values[i].release());
    }
    emit(object(frame.record->cls.get(), frame.record->type_name.get(), std::move(names),
                std::move(values)));
}

// Records of one type nearly always write the same keys, so their Objects
// share one tuple of names (the names are the interned str objects).
PyRef Serializer::names_tuple(RecordType& type, std::vector<PyRef>& names) {
    const auto count = static_cast<Py_ssize_t>(names.size());
    PyObject* shared = type.names.get();
    bool same = shared && PyTuple_GET_SIZE(shared) == count;
    for (Py_ssize_t i = 0; same && i < count; ++i) {
        // Comparing pointers is enough because interned returns the same str for the same name.
        // After (a, b), a record with (a, c) differs at index 1 and gets a new tuple.
        same = PyTuple_GET_ITEM(shared, i) == names[i].get();
    }
    if (same)
        return type.names;
    PyRef tuple = PyRef::steal(PyTuple_New(count));
    if (!tuple)
        return {};
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyTuple_SET_ITEM(tuple.get(), i, names[i].release());
    }
    // Only the latest tuple is kept, so records that alternate between two sets of keys build a
    // new one each time.
    type.names = tuple;
    return tuple;
}

void Serializer::begin_merged_record(std::string_view type_name) {
    if (failed_)
        return;
    // The direct value of a field is an Object; inside a list, a set or a
    // map it stays a plain dict.
    const bool direct = stack_.empty()
                            ? direct_
                            : stack_.back().collector == Collector::Struct &&
                                  stack_.back().names.size() > stack_.back().values.size();
    push(Collector::Map);
    if (failed_)
        return;
    stack_.back().type_name = type_name;
    stack_.back().as_object = direct;
}

// A key of a merged record: the embedded record's, its own, or a free-form
// key of the document.
void Serializer::entry(std::string_view key) {
    if (failed_)
        return;
    stack_.back().pending_key = text(key);
    if (!stack_.back().pending_key)
        python_failed();
}

void Serializer::end_merged_record() {
    if (failed_)
        return;
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    // Without as_object the dict itself is the value and the type name goes unused.
    if (!frame.as_object) {
        emit(std::move(frame.dict));
        return;
    }
    PyRef cls = class_named(frame.type_name);
    PyRef type_name = interned(frame.type_name);
    // Keys and values come from the same unchanged dict, so both lists have the same order and
    // names line up with values.
    PyRef keys = PyRef::steal(PyDict_Keys(frame.dict.get()));
    PyRef values = PyRef::steal(PyDict_Values(frame.dict.get()));
    if (!cls || !type_name || !keys || !values)
        return python_failed();
    PyRef names = PyRef::steal(PyList_AsTuple(keys.get()));
    PyRef value_tuple = PyRef::steal(PyList_AsTuple(values.get()));
    if (!names || !value_tuple)
        return python_failed();
    emit(object(cls.get(), type_name.get(), std::move(names), std::move(value_tuple)));
}

void Serializer::begin_list() {
    push(Collector::Seq);
}

void Serializer::end_list() {
    if (failed_)
        return;
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    const auto count = static_cast<Py_ssize_t>(frame.values.size());
    PyRef list = PyRef::steal(PyList_New(count));
    if (!list)
        return python_failed();
    // PyList_New leaves its slots null; all are filled before the list is passed on.
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyList_SET_ITEM(list.get(), i, frame.values[i].release());
    }
    emit(std::move(list));
}

void Serializer::begin_map() {
    push(Collector::Map);
}

void Serializer::map_key(std::string_view key) {
    entry(key);
}

void Serializer::end_map() {
    if (failed_)
        return;
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    emit(std::move(frame.dict));
}

// Keeps the first message only; later failures are mostly consequences of it.
void Serializer::fail(std::string message) {
    if (failed_)
        return;
    failed_ = true;
    message_ = std::move(message);
}

PyObject* Serializer::finish() {
    if (failed_) {
        // With no message, no new exception is raised here, so a Python error that is already
        // pending reaches the caller unchanged.
        if (!message_.empty())
            PyErr_SetString(PyExc_ValueError, message_.c_str());
        return nullptr;
    }
    // The caller receives the reference, and result_ is left empty.
    return result_.release();
}

}  // namespace probe
