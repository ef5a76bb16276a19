// The plain pretty-JSON writer the tests hold the fast one to, byte for
// byte: a character at a time into a growing string, the state of each open
// container in a vector. Two-space indent, one entry per line, "{}" and "[]"
// for empty containers, no final newline.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sink.hpp"

namespace probe {

class ReferenceJsonWriter final : public Sink {
  public:
    explicit ReferenceJsonWriter(std::string& out) : out_(out) {}

    void null() override { before_value(), out_ += "null"; }
    void boolean(bool value) override { before_value(), out_ += value ? "true" : "false"; }
    void integer(std::int64_t value) override;
    void unsigned_integer(std::uint64_t value) override;
    void floating(double value) override;  // not finite: null
    void string(std::string_view text) override { before_value(), append_string(text); }
    void enumeration(std::string_view /*enum name*/, std::string_view name) override {
        string(name);
    }

    void begin_record(const ombrix::describe::RecordTable&) override { open('{'); }
    void field(std::size_t /*position*/, std::string_view key) override { write_key(key); }
    void end_record() override { close('}'); }
    void begin_merged_record(std::string_view /*type name*/) override { open('{'); }
    void entry(std::string_view key) override { write_key(key); }
    void end_merged_record() override { close('}'); }
    void begin_list() override { open('['); }
    void end_list() override { close(']'); }
    void begin_map() override { open('{'); }
    void map_key(std::string_view key) override { write_key(key); }
    void end_map() override { close('}'); }

    // A value that cannot be written: the first message is kept.
    void fail(std::string message) override {
        if (error_.empty())
            error_ = std::move(message);
    }
    const std::string& error() const { return error_; }

  private:
    void open(char bracket);
    void close(char bracket);
    void write_key(std::string_view name);
    void before_value();
    void new_line();
    void append_string(std::string_view text);

    std::string& out_;
    // For each open container: whether it holds an entry yet.
    std::vector<bool> has_entries_;
    bool after_key_ = false;
    std::string error_;
};

}  // namespace probe
