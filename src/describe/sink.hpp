// Where the model is written to: the JSON writer and the Python view both
// take the same walk over the descriptions, one call per value, key and
// container.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ombrix::describe {

struct RecordTable;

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

}  // namespace ombrix::describe
