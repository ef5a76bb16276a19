// Pretty JSON, written straight into one growing buffer: two-space indent,
// one entry per line, "{}" and "[]" for empty containers, no final newline.
// The writer is a sink of the model's serialization walk.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "memory/big_buffer.hpp"

namespace ombrix::write {

// The text being written; large documents get huge pages.
using JsonText = std::basic_string<char, std::char_traits<char>, memory::BigBufferAllocator<char>>;

class JsonWriter {
  public:
    explicit JsonWriter(JsonText& out) : out_(out) {}

    void null() { before_value(), out_ += "null"; }
    void boolean(bool value) { before_value(), out_ += value ? "true" : "false"; }
    void integer(std::int64_t value);
    void unsigned_integer(std::uint64_t value);
    void floating(double value);  // not finite: null
    void string(std::string_view text) { before_value(), append_string(text); }

    void begin_object() { open('{'); }
    void key(std::string_view name);
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }

    // The serialization walk's vocabulary.
    void begin_record(std::string_view /*type name*/) { begin_object(); }
    void field(std::string_view name) { key(name); }
    void end_record() { end_object(); }
    void begin_merged_record(std::string_view /*type name*/) { begin_object(); }
    void end_merged_record() { end_object(); }
    void begin_list() { begin_array(); }
    void end_list() { end_array(); }
    void begin_map() { begin_object(); }
    void map_key(std::string_view name) { key(name); }
    void end_map() { end_object(); }
    void enumeration(std::string_view /*enum name*/, std::string_view name) { string(name); }
    // A value that cannot be written: the first message is kept.
    void fail(std::string message) {
        if (error_.empty())
            error_ = std::move(message);
    }
    const std::string& error() const { return error_; }

  private:
    void open(char bracket);
    void close(char bracket);
    void before_value();
    void new_line();
    void append_string(std::string_view text);

    JsonText& out_;
    // For each open container: whether it holds an entry yet.
    std::vector<bool> has_entries_;
    bool after_key_ = false;
    std::string error_;
};

}  // namespace ombrix::write
