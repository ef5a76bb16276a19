#include "write/json_writer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "describe/record.hpp"
#include "write/json_string.hpp"
#include "write/number_format.hpp"

namespace ombrix::write {
namespace {

// What may be written past the room asked for: the rest of a padded copy.
constexpr std::size_t slack = 64;
// A padded copy reads and writes up to this much past its bytes.
constexpr std::size_t copy_padding = 32;
// Strings longer than this are escaped in pieces, so that the room for
// their worst case stays small.
constexpr std::size_t string_piece = std::size_t{64} << 10;

// Copies `size` bytes in blocks of copy_padding: up to copy_padding - 1
// bytes past them are read from `from` and written at `to`. Indents and
// keys mostly take one block, so one pass and no branch on the size.
void copy_padded(char* to, const char* from, std::size_t size) {
    std::size_t i = 0;
    do {
        std::memcpy(to + i, from + i, copy_padding);
        i += copy_padding;
    } while (i < size);
}

// The float writers' text interface over a cursor with room enough.
struct CursorText {
    char* at;
    void operator+=(char c) { *at++ = c; }
    void operator+=(std::string_view text) { append(text.data(), text.size()); }
    void append(const char* text, std::size_t size) {
        std::memcpy(at, text, size);
        at += size;
    }
    void append(const char* begin, const char* end) {
        append(begin, static_cast<std::size_t>(end - begin));
    }
    void append(std::size_t count, char c) {
        std::memset(at, c, count);
        at += count;
    }
};

// The longest float text: sign, "0.0000" and 17 digits, or 17 digits and
// an exponent.
constexpr std::size_t max_float_length = 32;

}  // namespace

// The keys of one record type, each rendered once as `"key": `.
struct JsonWriter::RecordKeys {
    std::string text;  // the rendered keys one after another, then padding
    std::vector<std::string_view> keys;
    unsigned high = 0;  // a key holds a byte of 0x80 or more

    explicit RecordKeys(const describe::RecordTable& table) {
        std::vector<std::size_t> ends;
        for (std::size_t i = 0; i < table.count; ++i) {
            const std::string_view key = table.fields[i].key;
            const std::size_t start = text.size();
            text.resize(start + max_escape_length * key.size() + 4);
            char* out = text.data() + start;
            *out++ = '"';
            out = escape_string(out, key, high);
            std::memcpy(out, "\": ", 3);
            text.resize(static_cast<std::size_t>(out + 3 - text.data()));
            ends.push_back(text.size());
        }
        text.append(copy_padding, ' ');
        std::size_t start = 0;
        for (const std::size_t end : ends) {
            keys.emplace_back(text.data() + start, end - start);
            start = end;
        }
    }
};

// The rendered keys of each record type met, by the address of its table:
// open addressing, at most half full.
class JsonWriter::KeyCache {
  public:
    KeyCache() : slots_(64) {}

    const RecordKeys& get(const describe::RecordTable& table) {
        for (std::size_t i = home(&table);; i = (i + 1) & (slots_.size() - 1)) {
            if (slots_[i].table == &table)
                return *slots_[i].keys;
            if (!slots_[i].table)
                break;
        }
        return add(table);
    }

  private:
    struct Slot {
        const describe::RecordTable* table = nullptr;
        const RecordKeys* keys = nullptr;
    };

    std::size_t home(const describe::RecordTable* table) const {
        const auto bits = reinterpret_cast<std::uintptr_t>(table) * 0x9E3779B97F4A7C15u;
        return static_cast<std::size_t>(bits >> 32) & (slots_.size() - 1);
    }

    void place(const Slot& slot) {
        std::size_t i = home(slot.table);
        while (slots_[i].table)
            i = (i + 1) & (slots_.size() - 1);
        slots_[i] = slot;
    }

    const RecordKeys& add(const describe::RecordTable& table) {
        owned_.push_back(std::make_unique<RecordKeys>(table));
        if (2 * owned_.size() > slots_.size()) {
            std::vector<Slot> old(2 * slots_.size());
            old.swap(slots_);
            for (const Slot& slot : old) {
                if (slot.table)
                    place(slot);
            }
        }
        place({&table, owned_.back().get()});
        return *owned_.back();
    }

    std::vector<Slot> slots_;
    std::vector<std::unique_ptr<RecordKeys>> owned_;
};

JsonWriter::JsonWriter(JsonOutput& out)
    : out_(out), indent_(",\n"), keys_(std::make_unique<KeyCache>()) {
    cursor_ = limit_ = out_.data();
    if (out_.capacity() > slack)
        limit_ = out_.data() + out_.capacity() - slack;
    indent_.append(64 + copy_padding, ' ');
    records_.reserve(64);
}

JsonWriter::~JsonWriter() = default;

void JsonWriter::grow(std::size_t bytes) {
    const std::size_t used = size();
    const std::size_t capacity =
        std::max({2 * out_.capacity(), used + bytes + slack, std::size_t{4096}});
    out_.grow(used, capacity);
    cursor_ = out_.data() + used;
    limit_ = out_.data() + out_.capacity() - slack;
}

template <std::size_t N>
void JsonWriter::literal(const char (&text)[N]) {
    std::memcpy(room(N - 1), text, N - 1);
    cursor_ += N - 1;
}

void JsonWriter::null() {
    before_value();
    literal("null");
}

void JsonWriter::boolean(bool value) {
    before_value();
    if (value) {
        literal("true");
    } else {
        literal("false");
    }
}

void JsonWriter::integer(std::int64_t value) {
    before_value();
    char* out = room(24);
    cursor_ = std::to_chars(out, out + 24, value).ptr;
}

void JsonWriter::unsigned_integer(std::uint64_t value) {
    before_value();
    char* out = room(24);
    cursor_ = std::to_chars(out, out + 24, value).ptr;
}

void JsonWriter::floating(double value) {
    before_value();
    if (!std::isfinite(value))
        return literal("null");
    CursorText text{room(max_float_length)};
    append_float(text, value);
    cursor_ = text.at;
}

// A comma unless the entry is the container's first, then a new line and
// the indent: one run of the indent text.
void JsonWriter::new_entry() {
    const std::size_t skip = first_ ? 1 : 0;
    const std::size_t length = 2 + 2 * depth_ - skip;
    copy_padded(room(length), indent_.data() + skip, length);
    cursor_ += length;
    first_ = false;
}

void JsonWriter::open(char bracket) {
    before_value();
    *room(1) = bracket;
    ++cursor_;
    ++depth_;
    first_ = true;
    if (indent_.size() < 2 + 2 * depth_ + copy_padding)
        widen_indent();
}

void JsonWriter::close(char bracket) {
    --depth_;
    if (!first_) {
        const std::size_t length = 1 + 2 * depth_;  // the new line and the indent
        copy_padded(room(length + 1), indent_.data() + 1, length);
        cursor_ += length;
    }
    *room(1) = bracket;
    ++cursor_;
    first_ = false;
}

void JsonWriter::widen_indent() {
    indent_.append(indent_.size(), ' ');
}

void JsonWriter::begin_record(const describe::RecordTable& table) {
    open('{');
    const RecordKeys& keys = keys_->get(table);
    high_ |= keys.high;
    records_.push_back(&keys);
}

void JsonWriter::field(std::size_t position, std::string_view /*key*/) {
    new_entry();
    const std::string_view key = records_.back()->keys[position];
    copy_padded(room(key.size()), key.data(), key.size());
    cursor_ += key.size();
    after_key_ = true;
}

void JsonWriter::end_record() {
    records_.pop_back();
    close('}');
}

void JsonWriter::write_key(std::string_view name) {
    new_entry();
    write_string(name);
    std::memcpy(room(2), ": ", 2);
    cursor_ += 2;
    after_key_ = true;
}

void JsonWriter::write_string(std::string_view text) {
    *room(1) = '"';
    ++cursor_;
    while (text.size() > string_piece) {
        const std::string_view piece = text.substr(0, string_piece);
        cursor_ = escape_string(room(max_escape_length * piece.size()), piece, high_);
        text.remove_prefix(piece.size());
    }
    cursor_ = escape_string(room(max_escape_length * text.size() + 1), text, high_);
    *cursor_++ = '"';
}

}  // namespace ombrix::write
