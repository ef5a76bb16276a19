// Pretty JSON, written straight into one block through a cursor: two-space
// indent, one entry per line, "{}" and "[]" for empty containers, no final
// newline. The writer is a sink of the model's serialization walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "describe/sink.hpp"
#include "write/json_output.hpp"

namespace ombrix::write {

class JsonWriter final : public describe::Sink {
  public:
    explicit JsonWriter(JsonOutput& out);
    ~JsonWriter();
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    void null() override;
    void boolean(bool value) override;
    void integer(std::int64_t value) override;
    void unsigned_integer(std::uint64_t value) override;
    void floating(double value) override;  // not finite: null
    void string(std::string_view text) override { before_value(), write_string(text); }
    void enumeration(std::string_view /*enum name*/, std::string_view name) override {
        string(name);
    }

    void begin_record(const describe::RecordTable& table) override;
    void field(std::size_t position, std::string_view key) override;
    void end_record() override;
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

    // The text written so far, at the front of the output's block.
    std::string_view text() const { return {out_.data(), size()}; }
    std::size_t size() const { return static_cast<std::size_t>(cursor_ - out_.data()); }
    // Whether the text is all ASCII (no byte of 0x80 or more).
    bool ascii() const { return high_ == 0; }

  private:
    struct RecordKeys;
    class KeyCache;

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
    // The rendered keys of each open record.
    std::vector<const RecordKeys*> records_;
    std::string error_;
};

}  // namespace ombrix::write
