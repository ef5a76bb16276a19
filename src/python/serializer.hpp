// The Python view of a model value: the second writer of every record
// beside the JSON writer, driven by the same walk over the descriptions, so
// an Object's fields and its JSON object always agree.
//
// Records become per-type Objects (the StructSerializer frame); records
// with merged keys become an Object when they are the direct value of a
// field and a plain dict elsewhere (the MapSerializer frame, which also
// collects maps); lists and sets become lists (the SeqSerializer frame);
// enumerations and identifiers become str.
#pragma once

#include <Python.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "python/handle.hpp"

namespace ombrix::python {

class Serializer {
  public:
    Serializer() = default;
    Serializer(const Serializer&) = delete;
    Serializer& operator=(const Serializer&) = delete;

    void null();
    void boolean(bool value);
    void integer(std::int64_t value);
    void unsigned_integer(std::uint64_t value);
    void floating(double value);
    void string(std::string_view text);
    void enumeration(std::string_view enum_name, std::string_view name);

    void begin_record(std::string_view type_name);
    void field(std::string_view name);
    void end_record();
    void begin_merged_record(std::string_view type_name);
    void end_merged_record();
    void begin_list();
    void end_list();
    void begin_map();
    void map_key(std::string_view key);
    void end_map();

    // A value the walk cannot convert: raised as ValueError at the end.
    void fail(std::string message);

    // The converted root value, or null with the first error raised.
    PyObject* finish();

  private:
    enum class Collector { Struct, Map, Seq };
    struct Frame {
        Collector collector = Collector::Struct;
        std::string_view type_name;  // records; empty for lists and plain maps
        bool as_object = false;      // merged records: the direct value of a field
        std::vector<PyRef> names;    // Struct: field names, in order
        std::vector<PyRef> values;   // Struct: field values; Seq: elements
        PyRef dict;                  // Map
        PyRef pending_key;           // Map: the key waiting for its value
    };

    void emit(PyRef value);
    void push(Collector collector, std::string_view type_name);
    PyRef text(std::string_view value);
    PyRef cached_name(std::string_view static_name);
    PyRef names_tuple(std::string_view type_name, const std::vector<PyRef>& names);
    PyRef object(std::string_view type_name, PyRef names, PyRef values);
    bool failed() const { return failed_; }
    void python_failed() { failed_ = true; }

    std::vector<Frame> stack_;
    PyRef result_;
    bool failed_ = false;
    std::string message_;  // a failure of the walk itself, without an exception
    // Field and type names come from the static descriptions, so their
    // address names them; one str each per conversion.
    std::unordered_map<const char*, PyRef> names_;
    std::unordered_map<const char*, PyRef> classes_;
    std::unordered_map<const char*, PyRef> names_tuples_;
};

}  // namespace ombrix::python
