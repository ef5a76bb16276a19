// The plain walk the tests hold the fast writers to: a value of the model
// handed to a sink one call per value, key and container, driven by its type
// descriptor. The reference JSON writer and the reference Python view
// (serializer.hpp) are sinks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ombrix::describe {
struct RecordTable;
struct TypeDescriptor;
}  // namespace ombrix::describe

namespace probe {

using ombrix::describe::RecordTable;

class Sink {
  public:
    virtual void null() = 0;
    virtual void boolean(bool value) = 0;
    virtual void integer(std::int64_t value) = 0;
    virtual void unsigned_integer(std::uint64_t value) = 0;
    virtual void floating(double value) = 0;
    virtual void string(std::string_view text) = 0;
    virtual void enumeration(std::string_view enum_name, std::string_view name) = 0;

    // A record: its keys in order, each followed by its value. `position`
    // is the key's place in the record's description.
    virtual void begin_record(const RecordTable& record) = 0;
    virtual void field(std::size_t position, std::string_view key) = 0;
    virtual void end_record() = 0;

    // A record whose mapping also holds the keys of an embedded record or
    // free-form keys: its keys come as entries, each followed by its value.
    virtual void begin_merged_record(std::string_view type_name) = 0;
    virtual void entry(std::string_view key) = 0;
    virtual void end_merged_record() = 0;

    virtual void begin_list() = 0;
    virtual void end_list() = 0;
    virtual void begin_map() = 0;
    virtual void map_key(std::string_view key) = 0;
    virtual void end_map() = 0;

    // A value that cannot be written; the first message is kept.
    virtual void fail(std::string message) = 0;

  protected:
    ~Sink() = default;
};

// Hands `value`, described by `type`, to `sink`.
void walk(Sink& sink, const ombrix::describe::TypeDescriptor& type, const void* value);
void walk_record(Sink& sink, const RecordTable& table, const void* record);

}  // namespace probe
