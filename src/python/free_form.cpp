/*
 * Turns a free-form value tree into Python objects by recursion: value() picks the conversion for
 * the alternative held, and list() and dict() call it again for their elements. convert() is the
 * way in and sends free-form map records through map_record(), which settles between an Object and
 * a dict. A null from a nested call is passed straight up with its Python exception set, and the
 * PyRef handles drop whatever was built so far.
 */
#include "python/free_form.hpp"

#include <cstdint>
#include <type_traits>
#include <variant>

#include "python/compat.hpp"
#include "python/handle.hpp"
#include "python/object.hpp"

namespace ombrix::python {
namespace {

using describe::FreeValue;
using describe::Text;

// The length is passed along, so a NUL inside the text is kept; bytes that are not valid UTF-8
// give null with an exception.
PyObject* new_text(std::string_view text) {
    return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

}  // namespace

PyObject* FreeFormView::convert(const describe::TypeDescriptor& type, const void* value) {
    const FreeValue& free = type.free_value(value);
    if (type.generic == describe::GenericKind::free_form_map)
        return map_record(type.name, free);
    return this->value(free);
}

PyObject* FreeFormView::value(const FreeValue& free) {
    return std::visit(
        [this](const auto& held) -> PyObject* {
            using Held = std::remove_cvref_t<decltype(held)>;
            if constexpr (std::is_same_v<Held, std::monostate>) {
                return Py_NewRef(Py_None);
            } else if constexpr (std::is_same_v<Held, bool>) {
                return Py_NewRef(held ? Py_True : Py_False);
            } else if constexpr (std::is_same_v<Held, std::int64_t>) {
                return PyLong_FromLongLong(held);
            } else if constexpr (std::is_same_v<Held, std::uint64_t>) {
                // Kept apart from the signed case so that values above the int64 range stay
                // positive: 18446744073709551615 does not become -1.
                return PyLong_FromUnsignedLongLong(held);
            } else if constexpr (std::is_same_v<Held, double>) {
                return PyFloat_FromDouble(held);
            } else if constexpr (std::is_same_v<Held, Text>) {
                return new_text(held);
            } else if constexpr (std::is_same_v<Held, FreeValue::List>) {
                return list(held);
            } else {
                return dict(held);
            }
        },
        free.value);
}

PyObject* FreeFormView::list(const FreeValue::List& list) {
    PyRef out = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(list.size())));
    if (!out)
        return nullptr;
    Py_ssize_t at = 0;
    for (const FreeValue& element : list) {
        PyObject* item = value(element);
        if (!item)
            return nullptr;
        // Takes over the reference to item, so it is not released here. Slots not yet filled are
        // null, which the list's deallocation accepts if a later element fails.
        PyList_SET_ITEM(out.get(), at++, item);
    }
    return out.release();
}

PyObject* FreeFormView::dict(const FreeValue::Map& map) {
    PyRef out = PyRef::steal(PyDict_New());
    if (!out)
        return nullptr;
    for (const auto& [key, element] : map) {
        PyRef name = PyRef::steal(new_text(key));
        if (!name)
            return nullptr;
        PyRef item = PyRef::steal(value(element));
        // Unlike the list and tuple setters, this takes references of its own, so both handles
        // still release theirs.
        if (!item || PyDict_SetItem(out.get(), name.get(), item.get()) < 0)
            return nullptr;
    }
    return out.release();
}

PyObject* FreeFormView::map_record(std::string_view type_name, const FreeValue& entries) {
    const auto* map = std::get_if<FreeValue::Map>(&entries.value);
    if (!map) {
        PyErr_SetString(PyExc_ValueError, describe::free_map_error(entries).c_str());
        return nullptr;
    }
    // Only this outermost map can become an Object: nested maps reach dict() through value(),
    // whatever direct_ says.
    return direct_ ? object(type_name, *map) : dict(*map);
}

// An Object of the record's class with the map's keys (unique, sorted) as
// its fields.
PyObject* FreeFormView::object(std::string_view type_name, const FreeValue::Map& map) {
    PyObject* made = new_text(type_name);
    if (!made)
        return nullptr;
    // Interning may replace the pointer with an existing equal str, so the handle takes ownership
    // only afterwards.
    intern_in_place(made);
    PyRef name = PyRef::steal(made);
    PyRef cls = PyRef::steal(class_for(name.get()));
    const auto count = static_cast<Py_ssize_t>(map.size());
    PyRef names = PyRef::steal(PyTuple_New(count));
    PyRef values = PyRef::steal(PyTuple_New(count));
    if (!cls || !names || !values)
        return nullptr;
    Py_ssize_t at = 0;
    for (const auto& [key, element] : map) {
        PyObject* field = new_text(key);
        if (!field)
            return nullptr;
        PyTuple_SET_ITEM(names.get(), at, field);
        PyObject* item = value(element);
        if (!item)
            return nullptr;
        // The index advances only once both tuples are filled at it, which keeps names and values
        // paired: {a: 1, b: 2} gives ("a", "b") and (1, 2).
        PyTuple_SET_ITEM(values.get(), at++, item);
    }
    // Recorded before the object is made, so the flag is set even if make_object fails.
    ran_constructors_ |= !builds_directly(cls.get());
    return make_object(cls.get(), name.get(), names.get(), values.get());
}

}  // namespace ombrix::python
