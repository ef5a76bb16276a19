// The Python view of free-form values: null, booleans, integers, floats and
// strings as None, bool, int, float and str, lists as lists, maps as dicts
// (in their sorted key order). A record that is a free-form map is an
// Object of its keys (of its per-type class) as the direct value of a
// field, and a plain dict anywhere else. What is built here stays tracked
// by the garbage collector.
#pragma once

#include <Python.h>

#include <string_view>

#include "describe/free_value.hpp"
#include "describe/type_descriptor.hpp"

namespace ombrix::python {

class FreeFormView {
  public:
    // `direct`: the value converted is the direct value of a record's field.
    explicit FreeFormView(bool direct) : direct_(direct) {}

    // `value`, a free-form value or free-form map record described by
    // `type`. New reference, or null with an exception.
    PyObject* convert(const describe::TypeDescriptor& type, const void* value);

    // Whether a class's own constructor got values of the conversion.
    bool ran_constructors() const { return ran_constructors_; }

  private:
    PyObject* value(const describe::FreeValue& value);
    PyObject* list(const describe::FreeValue::List& list);
    PyObject* dict(const describe::FreeValue::Map& map);
    PyObject* map_record(std::string_view type_name, const describe::FreeValue& entries);
    PyObject* object(std::string_view type_name, const describe::FreeValue::Map& map);

    const bool direct_;
    bool ran_constructors_ = false;
};

}  // namespace ombrix::python
