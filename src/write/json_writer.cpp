#include "write/json_writer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <variant>

#include "describe/type_descriptor.hpp"
#include "write/json_string.hpp"
#include "write/number_format.hpp"

namespace ombrix::write {
namespace {

using describe::FieldEntry;
using describe::FreeValue;
using describe::GenericKind;
using describe::RecordTable;
using describe::Text;
using describe::TypeDescriptor;
using describe::TypeKind;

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

// The fields of one record type, as the walk reads them: each key rendered
// once as `"key": `, then again behind the comma, new line and indent that
// place it at the depth where the type's records are written (the same for
// nearly all of them; another depth renders them anew, no more work than
// writing the indent would be), and where its member lies in the record,
// learned from the first record met (a member is at the same place in every
// record of its type), so that no call is made to find it.
struct JsonWriter::RecordKeys {
    struct Field {
        std::string_view key;   // `"key": `
        std::string_view line;  // `,\n`, the indent and the key
        const TypeDescriptor* type;
        bool (*is_absent)(const void* record);  // for keys left out when absent
        std::ptrdiff_t offset;                  // of the member in the record
    };
    std::string keys;   // the rendered keys one after another
    std::string lines;  // the keys with their indents, then padding
    std::vector<Field> fields;
    std::size_t depth = ~std::size_t{0};  // of the lines
    bool placed = false;                  // the offsets are known
    unsigned high = 0;                    // a key holds a byte of 0x80 or more

    // The offsets of the members, from a record of the type.
    void place(const RecordTable& table, const void* record) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            fields[i].offset = static_cast<const char*>(table.fields[i].member_of(record)) -
                               static_cast<const char*>(record);
        }
        placed = true;
    }

    void render(std::size_t at_depth) {
        lines.clear();
        std::vector<std::size_t> ends;
        for (const Field& field : fields) {
            lines += ",\n";
            lines.append(2 * at_depth, ' ');
            lines += field.key;
            ends.push_back(lines.size());
        }
        lines.append(copy_padding, ' ');
        std::size_t start = 0;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            fields[i].line = std::string_view(lines.data() + start, ends[i] - start);
            start = ends[i];
        }
        depth = at_depth;
    }

    explicit RecordKeys(const describe::RecordTable& table) {
        std::vector<std::size_t> ends;
        for (std::size_t i = 0; i < table.count; ++i) {
            const std::string_view key = table.fields[i].key;
            const std::size_t start = keys.size();
            keys.resize(start + max_escape_length * key.size() + 4);
            char* out = keys.data() + start;
            *out++ = '"';
            out = escape_string(out, key, high);
            std::memcpy(out, "\": ", 3);
            keys.resize(static_cast<std::size_t>(out + 3 - keys.data()));
            ends.push_back(keys.size());
        }
        std::size_t start = 0;
        for (std::size_t i = 0; i < table.count; ++i) {
            const FieldEntry& entry = table.fields[i];
            fields.push_back({std::string_view(keys.data() + start, ends[i] - start),
                              {},
                              entry.type,
                              entry.is_absent,
                              0});
            start = ends[i];
        }
    }
};

// The rendered keys of each record type met, by the address of its table:
// open addressing, at most half full.
class JsonWriter::KeyCache {
  public:
    KeyCache() : slots_(64) {}

    RecordKeys& get(const describe::RecordTable& table) {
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
        RecordKeys* keys = nullptr;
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

    RecordKeys& add(const describe::RecordTable& table) {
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

// Deep documents come through the walk once per level (a record, a list,
// a free-form value): its functions keep their frames small.
void JsonWriter::value(const TypeDescriptor& type, const void* value) {
    switch (type.kind) {
        case TypeKind::text:
            return string(*static_cast<const Text*>(value));
        case TypeKind::boolean:
            return boolean(*static_cast<const bool*>(value));
        case TypeKind::signed_integer:
            return integer(*static_cast<const std::int64_t*>(value));
        case TypeKind::unsigned_integer:
            switch (type.bits) {
                case 8:
                    return unsigned_integer(*static_cast<const std::uint8_t*>(value));
                case 16:
                    return unsigned_integer(*static_cast<const std::uint16_t*>(value));
                case 32:
                    return unsigned_integer(*static_cast<const std::uint32_t*>(value));
                default:
                    return unsigned_integer(*static_cast<const std::uint64_t*>(value));
            }
        case TypeKind::floating:
            return floating(*static_cast<const double*>(value));
        case TypeKind::optional:
            if (const void* held = type.value_of(value))
                return this->value(*type.element, held);
            return null();
        case TypeKind::list:
        case TypeKind::set:
            return sequence(type, value);
        case TypeKind::map:
            return map(type, value);
        case TypeKind::record:
            return record(type.record(), value);
        case TypeKind::enumeration:
            return string(type.names[type.index(value)]);
        case TypeKind::text_form:
            return text_form(type, value);
        case TypeKind::generic:
            break;
    }
    generic(type, value);
}

void JsonWriter::record(const RecordTable& table, const void* record) {
    open('{');
    if (table.merged)
        fields(table.merged(), table.merged_member_of(record));
    fields(table, record);
    close('}');
}

// The fields written, each after its key rendered once per record type.
void JsonWriter::fields(const RecordTable& table, const void* record) {
    RecordKeys& keys = keys_->get(table);
    if (!keys.placed)
        keys.place(table, record);
    high_ |= keys.high;
    const auto* base = static_cast<const char*>(record);
    for (const RecordKeys::Field& field : keys.fields) {
        if (field.is_absent && field.is_absent(record))
            continue;
        // A record of the same type inside the last value may have
        // rendered the lines for its own depth.
        if (keys.depth != depth_)
            keys.render(depth_);
        // As new_entry() and the key: no comma before the first.
        const std::size_t skip = first_ ? 1 : 0;
        const std::size_t length = field.line.size() - skip;
        copy_padded(room(length), field.line.data() + skip, length);
        cursor_ += length;
        first_ = false;
        // Text, the most common value, right after its key.
        const void* member = base + field.offset;
        if (field.type->kind == TypeKind::text) {
            write_string(*static_cast<const Text*>(member));
            continue;
        }
        after_key_ = true;
        value(*field.type, member);
    }
}

void JsonWriter::sequence(const TypeDescriptor& type, const void* value) {
    const describe::Elements elements = type.elements(value);
    open('[');
    const auto* at = static_cast<const char*>(elements.data);
    if (type.element->kind == TypeKind::text) {
        for (std::size_t i = 0; i < elements.count; ++i, at += type.element_size) {
            new_entry();
            write_string(*reinterpret_cast<const Text*>(at));
        }
    } else {
        for (std::size_t i = 0; i < elements.count; ++i, at += type.element_size)
            this->value(*type.element, at);
    }
    close(']');
}

// Keys are strings or text forms.
void JsonWriter::map(const TypeDescriptor& type, const void* value) {
    const describe::Elements entries = type.elements(value);
    open('{');
    const auto* at = static_cast<const char*>(entries.data);
    for (std::size_t i = 0; i < entries.count; ++i, at += type.element_size) {
        const void* key = type.entry_key(at);
        write_key(type.key->kind == TypeKind::text ? *static_cast<const Text*>(key)
                                                   : type.key->text(key, scratch_));
        this->value(*type.element, type.entry_value(at));
    }
    close('}');
}

void JsonWriter::text_form(const TypeDescriptor& type, const void* value) {
    string(type.text(value, scratch_));
}

// Alternatives are their form's value, the null form null; free-form
// values are written as they are held.
void JsonWriter::generic(const TypeDescriptor& type, const void* value) {
    switch (type.generic) {
        case GenericKind::alternatives: {
            std::size_t form = 0;
            const void* held = type.form_of(value, form);
            return this->value(*type.forms[form], held);
        }
        case GenericKind::free_form:
            return free_value(type.free_value(value));
        case GenericKind::free_form_map:
            return free_map_record(type.free_value(value));
        case GenericKind::null_form:
        case GenericKind::none:
            break;
    }
    null();
}

void JsonWriter::free_value(const FreeValue& free) {
    std::visit(
        [this](const auto& held) {
            using Held = std::remove_cvref_t<decltype(held)>;
            if constexpr (std::is_same_v<Held, std::monostate>) {
                null();
            } else if constexpr (std::is_same_v<Held, bool>) {
                boolean(held);
            } else if constexpr (std::is_same_v<Held, std::int64_t>) {
                integer(held);
            } else if constexpr (std::is_same_v<Held, std::uint64_t>) {
                unsigned_integer(held);
            } else if constexpr (std::is_same_v<Held, double>) {
                floating(held);
            } else if constexpr (std::is_same_v<Held, Text>) {
                string(held);
            } else if constexpr (std::is_same_v<Held, FreeValue::List>) {
                open('[');
                for (const FreeValue& element : held)
                    free_value(element);
                close(']');
            } else {
                free_map(held);
            }
        },
        free.value);
}

void JsonWriter::free_map(const FreeValue::Map& map) {
    open('{');
    for (const auto& [key, element] : map) {
        write_key(key);
        free_value(element);
    }
    close('}');
}

// Its entries as the record's own keys.
void JsonWriter::free_map_record(const FreeValue& entries) {
    const auto* map = std::get_if<FreeValue::Map>(&entries.value);
    if (!map) {
        fail(describe::free_map_error(entries));
        return null();
    }
    free_map(*map);
}

}  // namespace ombrix::write
