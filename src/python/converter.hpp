// The Python view of a record, built straight from the record descriptors:
// each record becomes an instance of its per-type class with its values
// converted into the instance's slots in the order of its serialized form,
// lists and sets become lists, maps dicts, enumerations and text forms str.
// A record with merged keys is an Object when it is the direct value of a
// field of an ordinary record and a plain dict elsewhere. Free-form values
// have a view of their own (python/free_form.hpp).
#pragma once

#include <Python.h>

#include <cstddef>

#include "describe/record.hpp"

namespace ombrix::python {

// What the table of shared strs of one conversion did: the texts looked up
// in it and the slots read for them. For tests.
struct SharedStringCounts {
    std::size_t lookups = 0;
    std::size_t probes = 0;
};

// The root Object of `record` (a record of `table`), or null with the first
// error raised; everything built up to it is released. `counts`, where
// given, gets the counts of the table of shared strs.
PyObject* convert_record(const describe::RecordTable& table, const void* record,
                         SharedStringCounts* counts = nullptr);

// The plain form of `record` (what to_dict makes of its root Object),
// converted straight from the model: dicts for records, lists, dicts for
// maps. Null with the first error raised; or null without one, and
// `declined` set, when a record type's class constructs its instances its
// own way (only the Objects it makes can tell their plain form).
PyObject* convert_record_plain(const describe::RecordTable& table, const void* record,
                               bool& declined);

}  // namespace ombrix::python
