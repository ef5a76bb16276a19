// Pretty JSON, written straight into one block through a cursor: two-space
// indent, one entry per line, "{}" and "[]" for empty containers, no final
// newline. The writer walks a value by its type descriptor, as the Python
// view converts it: records by their tables (fields in order, those left
// out when absent skipped, a record with merged keys as one object holding
// the embedded record's keys first), free-form values by what they hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "describe/free_value.hpp"
#include "describe/record.hpp"
#include "write/json_output.hpp"

namespace ombrix::write {

class JsonWriter {
  public:
    explicit JsonWriter(JsonOutput& out);
    ~JsonWriter();
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    // A document's root record; a value that cannot be written leaves its
    // message in error().
    void write_record(const describe::RecordTable& table, const void* record) {
        this->record(table, record);
    }
    void write_value(const describe::TypeDescriptor& type, const void* value) {
        this->value(type, value);
    }

    // The first value that could not be written, why; empty if none.
    const std::string& error() const { return error_; }

    // The text written so far, at the front of the output's block.
    std::string_view text() const { return {out_.data(), size()}; }
    std::size_t size() const { return static_cast<std::size_t>(cursor_ - out_.data()); }
    // Whether the text is all ASCII (no byte of 0x80 or more).
    bool ascii() const { return high_ == 0; }

  private:
    struct RecordKeys;
    class KeyCache;

    // The walk: one call per value and container, by the value's kind.
    void value(const describe::TypeDescriptor& type, const void* value);
    void record(const describe::RecordTable& table, const void* record);
    void fields(const describe::RecordTable& table, const void* record);
    void sequence(const describe::TypeDescriptor& type, const void* value);
    void map(const describe::TypeDescriptor& type, const void* value);
    void text_form(const describe::TypeDescriptor& type, const void* value);
    void generic(const describe::TypeDescriptor& type, const void* value);
    void free_value(const describe::FreeValue& value);
    void free_map(const describe::FreeValue::Map& map);
    void free_map_record(const describe::FreeValue& entries);

    // The values, after the comma and indent that place them.
    void null();
    void boolean(bool value);
    void integer(std::int64_t value);
    void unsigned_integer(std::uint64_t value);
    void floating(double value);  // not finite: null
    void string(std::string_view text) { before_value(), write_string(text); }
    void fail(std::string message) {
        if (error_.empty())
            error_ = std::move(message);
    }

    // Room for `bytes` more at the cursor, and the slack beyond them.
    char* room(std::size_t bytes) {
        if (static_cast<std::size_t>(limit_ - cursor_) < bytes)
            grow(bytes);
        return cursor_;
    }
    void grow(std::size_t bytes);
    template <std::size_t N>
    void literal(const char (&text)[N]);
    void open(char bracket);
    void close(char bracket);
    void new_entry();
    void before_value() {
        if (after_key_) {
            after_key_ = false;
        } else if (depth_ != 0) {
            new_entry();
        }
    }
    void write_key(std::string_view name);
    void write_string(std::string_view text);
    void widen_indent();

    JsonOutput& out_;
    char* cursor_ = nullptr;
    char* limit_ = nullptr;  // the end of the block less the slack
    std::size_t depth_ = 0;
    bool first_ = false;  // the innermost container holds no entry yet
    bool after_key_ = false;
    unsigned high_ = 0;
    // "," then a new line and the spaces of the deepest indent so far.
    std::string indent_;
    std::unique_ptr<KeyCache> keys_;
    std::string scratch_;  // the text of a text form
    std::string error_;
};

}  // namespace ombrix::write
