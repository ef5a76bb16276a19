// The reference Python view of a model value, built from the plain walk
// (sink.hpp) one call at a time, which the tests hold the converter of the
// document view (python/converter.hpp) to.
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

#include "describe/record.hpp"
#include "python/handle.hpp"
#include "sink.hpp"

namespace probe {

using ombrix::python::PyRef;

class Serializer final : public Sink {
  public:
    Serializer() = default;
    // `direct`: the value converted is the direct value of a record's field,
    // so a record with merged keys there becomes an Object, not a dict.
    explicit Serializer(bool direct) : direct_(direct) {}
    Serializer(const Serializer&) = delete;
    Serializer& operator=(const Serializer&) = delete;

    void null() override;
    void boolean(bool value) override;
    void integer(std::int64_t value) override;
    void unsigned_integer(std::uint64_t value) override;
    void floating(double value) override;
    void string(std::string_view text) override;
    void enumeration(std::string_view enum_name, std::string_view name) override;

    void begin_record(const ombrix::describe::RecordTable& record) override;
    void field(std::size_t position, std::string_view key) override;
    void end_record() override;
    void begin_merged_record(std::string_view type_name) override;
    void entry(std::string_view key) override;
    void end_merged_record() override;
    void begin_list() override;
    void end_list() override;
    void begin_map() override;
    void map_key(std::string_view key) override;
    void end_map() override;

    // A value the walk cannot convert: raised as ValueError at the end.
    void fail(std::string message) override;

    // The converted root value, or null with the first error raised.
    PyObject* finish();

    // Whether a class's own constructor got values of the conversion.
    bool ran_constructors() const { return ran_constructors_; }

  private:
    // What the Objects of one record type share: the type name, the class,
    // the field names (by position in the description) and the tuple of
    // names that nearly every record of the type has.
    struct RecordType {
        PyRef type_name;
        PyRef cls;
        std::vector<PyRef> field_names;
        PyRef names;
    };

    enum class Collector { Struct, Map, Seq };
    struct Frame {
        Collector collector = Collector::Struct;
        RecordType* record = nullptr;  // Struct
        std::string_view type_name;    // merged records
        bool as_object = false;        // merged records: the direct value of a field
        std::vector<PyRef> names;      // Struct: field names, in order
        std::vector<PyRef> values;     // Struct: field values; Seq: elements
        PyRef dict;                    // Map
        PyRef pending_key;             // Map: the key waiting for its value
    };

    void emit(PyRef value);
    void push(Collector collector);
    PyRef text(std::string_view value);
    PyRef interned(std::string_view name);
    RecordType* record_type(const ombrix::describe::RecordTable& record);
    PyRef class_named(std::string_view type_name);
    PyRef names_tuple(RecordType& type, std::vector<PyRef>& names);
    PyRef object(PyObject* cls, PyObject* type_name, PyRef names, PyRef values);
    void python_failed() { failed_ = true; }

    std::vector<Frame> stack_;
    bool direct_ = false;
    PyRef result_;
    bool failed_ = false;
    bool ran_constructors_ = false;
    std::string message_;  // a failure of the walk itself, without an exception
    // Keyed by the record's table, one per record type.
    std::unordered_map<const ombrix::describe::RecordTable*, RecordType> record_types_;
    // Names by their text: enumeration values, classes of merged records.
    std::unordered_map<std::string_view, PyRef> names_;
    std::unordered_map<std::string_view, PyRef> classes_;
};

}  // namespace probe
