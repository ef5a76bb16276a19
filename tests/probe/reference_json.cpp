/*
 * Turns a sequence of value, key and container calls into indented JSON appended to the caller's
 * string. Values and opening brackets go through before_value, which settles comma, line break and
 * indent; write_key does this for keys and sets after_key_, so the next value stays on the key's
 * line. The size of has_entries_ is the nesting depth. Keys and closes need an open container,
 * because back() on an empty vector is undefined.
 */
#include "reference_json.hpp"

#include <cmath>

#include "write/number_format.hpp"

namespace probe {

using ombrix::write::append_float;
using ombrix::write::append_integer;
using ombrix::write::append_unsigned;

void ReferenceJsonWriter::integer(std::int64_t value) {
    before_value();
    append_integer(out_, value);
}

void ReferenceJsonWriter::unsigned_integer(std::uint64_t value) {
    before_value();
    append_unsigned(out_, value);
}

void ReferenceJsonWriter::floating(double value) {
    before_value();
    if (std::isfinite(value)) {
        append_float(out_, value);
    } else {
        out_ += "null";
    }
}

void ReferenceJsonWriter::new_line() {
    out_ += '\n';
    out_.append(2 * has_entries_.size(), ' ');
}

// Array elements start their own line; object values follow their key.
void ReferenceJsonWriter::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (!has_entries_.empty()) {
        if (has_entries_.back()) {
            out_ += ',';
        }
        has_entries_.back() = true;
        new_line();
    }
}

void ReferenceJsonWriter::write_key(std::string_view name) {
    if (has_entries_.back()) {
        out_ += ',';
    }
    has_entries_.back() = true;
    new_line();
    append_string(name);
    out_ += ": ";
    after_key_ = true;
}

void ReferenceJsonWriter::open(char bracket) {
    // Runs before the push, so the comma and indent are the parent's.
    before_value();
    out_ += bracket;
    has_entries_.push_back(false);
}

void ReferenceJsonWriter::close(char bracket) {
    const bool had_entries = has_entries_.back();
    // Popping before new_line puts the bracket at the parent's indent.
    has_entries_.pop_back();
    if (had_entries) {
        new_line();
    }
    out_ += bracket;
}

void ReferenceJsonWriter::append_string(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out_ += '"';
    std::size_t clean_from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Where char is signed, UTF-8 bytes from 0x80 up would otherwise be negative and test
        // below 0x20.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') {
            continue;
        }
        // Copies the pending unescaped run in one append; for a"b that is a, and b follows after
        // the loop.
        out_.append(text.data() + clean_from, i - clean_from);
        clean_from = i + 1;
        switch (c) {
            case '"':
                out_ += "\\\"";
                break;
            case '\\':
                out_ += "\\\\";
                break;
            case '\b':
                out_ += "\\b";
                break;
            case '\f':
                out_ += "\\f";
                break;
            case '\n':
                out_ += "\\n";
                break;
            case '\r':
                out_ += "\\r";
                break;
            case '\t':
                out_ += "\\t";
                break;
            default:
                out_ += "\\u00";
                out_ += hex[c >> 4];
                out_ += hex[c & 0xF];
        }
    }
    out_.append(text.data() + clean_from, text.size() - clean_from);
    out_ += '"';
}

}  // namespace probe
