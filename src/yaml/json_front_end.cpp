// The JSON front end. yyjson parses the object in place, in a copy of the
// text, numbers kept as their raw text; the values of its document, which
// lie in document order, become the tape. Where YAML reads JSON otherwise,
// the text is declined before or while the tape is written:
// - characters libyaml refuses raw (DEL, C1 controls, U+FFFE, U+FFFF) or
//   reads as line breaks (NEL, LS, PS), anywhere in the text;
// - surrogate escapes, which libyaml refuses even in a valid pair;
// - a key that libyaml cannot take as a simple key: a line break before its
//   colon, or more than 1024 characters from its quote to its colon;
// - tabs or anything but spaces and line breaks around the object (a byte
//   order mark among them);
// - nesting deeper than the tape's limit.
// A decline carries the reason and the offset of what was met.
// Texts without escapes are views into the text, which the tape keeps as
// references; the others are yyjson's unescaped copies, which the tape
// copies before yyjson's document goes.
#include <yyjson.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "memory/big_buffer.hpp"
#include "yaml/front_end.hpp"

namespace ombrix::yaml {
namespace json_scan {

// The longest a simple key may be in libyaml, in characters from its first
// to its colon.
constexpr std::size_t max_simple_key = 1024;

bool is_outer_space(char c) {
    return c == ' ' || c == '\n' || c == '\r';
}

// The object's bytes, from its `{` to its `}`, when nothing but spaces and
// line breaks lie around it. libyaml may refuse a tab out there, where a
// token may start in block context; a text that is not one object is
// either no JSON or no text this front end takes.
std::optional<std::string_view> object_of(std::string_view text, Decline& decline) {
    std::size_t begin = 0;
    while (begin < text.size() && is_outer_space(text[begin]))
        ++begin;
    std::size_t end = text.size();
    while (end > begin && is_outer_space(text[end - 1]))
        --end;
    if (end - begin < 2 || text[begin] != '{' || text[end - 1] != '}') {
        const bool tab = begin < end && (text[begin] == '\t' || text[end - 1] == '\t');
        decline.reason = tab ? DeclineReason::tab_around_object : DeclineReason::not_one_object;
        decline.offset = begin < end && text[begin] != '{' ? begin : end > 0 ? end - 1 : 0;
        return std::nullopt;
    }
    return text.substr(begin, end - begin);
}

// Whether the UTF-8 character at `at` (its lead byte at least 0x7F) is one
// libyaml refuses raw (DEL, C1 controls, U+FFFE, U+FFFF) or reads as a line
// break (NEL, U+2028, U+2029).
bool is_yaml_trouble(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t offset) {
        return at + offset < text.size() ? static_cast<unsigned char>(text[at + offset]) : 0;
    };
    switch (byte(0)) {
        case 0x7F:
            return true;
        case 0xC2:  // U+0080 to U+00BF: the C1 controls, NEL among them, end at U+009F
            return byte(1) < 0xA0;
        case 0xE2:  // U+2028, U+2029
            return byte(1) == 0x80 && (byte(2) == 0xA8 || byte(2) == 0xA9);
        case 0xEF:  // U+FFFE, U+FFFF
            return byte(1) == 0xBF && (byte(2) == 0xBE || byte(2) == 0xBF);
        default:
            return false;
    }
}

// Copies `text` to `out` and gives the offset of the first character
// libyaml would refuse or fold, npos when there is none. Eight bytes at a
// time: a word with no byte at or above 0x7F (plain ASCII, the common case)
// needs no closer look.
std::size_t copy_yaml_clean(std::string_view text, char* out) {
    constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7FULL;
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    constexpr std::size_t block = 32;
    const std::size_t size = text.size();
    std::size_t at = 0;
    for (; at + block <= size; at += block) {
        std::uint64_t words[block / 8];
        std::memcpy(words, text.data() + at, block);
        std::memcpy(out + at, words, block);
        std::uint64_t marks = 0;
        for (std::uint64_t word : words)  // a high bit where a byte is 0x7F or above
            marks |= (word | ((word & low7) + ones)) & highs;
        if (marks == 0)
            continue;
        for (std::size_t index = at; index < at + block; ++index) {
            if (is_yaml_trouble(text, index))
                return index;
        }
    }
    for (; at < size; ++at) {
        out[at] = text[at];
        if (is_yaml_trouble(text, at))
            return at;
    }
    return std::string_view::npos;
}

// yyjson's memory: large blocks with transparent huge pages, as the tape's,
// each with its size in front (yyjson frees without saying it). No
// exception may cross yyjson: a failure is a null block, which fails the
// read.
struct alignas(16) BlockHeader {
    std::size_t bytes;
};

void* allocate(void*, std::size_t size) {
    const std::size_t bytes = size + sizeof(BlockHeader);
    try {
        auto* header =
            reinterpret_cast<BlockHeader*>(memory::BigBufferAllocator<char>().allocate(bytes));
        header->bytes = bytes;
        return header + 1;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void release(void*, void* block) {
    if (!block)
        return;
    auto* header = static_cast<BlockHeader*>(block) - 1;
    memory::BigBufferAllocator<char>().deallocate(reinterpret_cast<char*>(header), header->bytes);
}

void* reallocate(void* context, void* block, std::size_t old_size, std::size_t size) {
    void* moved = allocate(context, size);
    if (moved && block) {
        std::memcpy(moved, block, old_size < size ? old_size : size);
        release(context, block);
    }
    return moved;
}

const yyjson_alc allocator{allocate, reallocate, release, nullptr};

struct DocumentFree {
    void operator()(yyjson_doc* document) const { yyjson_doc_free(document); }
};
using Document = std::unique_ptr<yyjson_doc, DocumentFree>;

// Writes the values of a document that yyjson read in place from a copy of
// `source` to the tape, checking what JSON allows and YAML does not on the
// way; false to decline.
class TapeWalk {
  public:
    TapeWalk(std::string_view source, const char* copy, TapeWriter& writer, Decline& decline)
        : source_(source), copy_(copy), writer_(writer), decline_(decline) {}

    bool run(yyjson_val* root, std::size_t count);

  private:
    // A mapping or sequence being written: how many of its keys and values
    // or elements are still to come.
    struct Open {
        std::size_t left;
        bool mapping;
    };

    bool node(yyjson_val* value, bool key);
    bool string(yyjson_val* value, bool key);
    bool number(yyjson_val* value);
    void literal(std::size_t length);
    std::size_t escaped_end(std::size_t start);
    bool fits_simple_key(std::size_t quote, std::size_t close);
    [[gnu::cold]] std::size_t too_deep() const;

    // False, with the reason and the offset (in `source_`) of a decline;
    // out of the way of the walk that takes a text.
    [[gnu::cold, gnu::noinline]] bool decline(DeclineReason reason, std::size_t at) {
        decline_.reason = reason;
        decline_.offset = at;
        return false;
    }

    // Where a string or number that yyjson read in place, `length` bytes at
    // `in_copy`, lies in `source_`; npos should a yyjson keep it elsewhere.
    std::size_t offset_of(const char* in_copy, std::size_t length) const {
        const auto at = reinterpret_cast<std::uintptr_t>(in_copy);
        const auto base = reinterpret_cast<std::uintptr_t>(copy_);
        const bool inside =
            at > base && at - base <= source_.size() && length <= source_.size() - (at - base);
        return inside ? at - base : std::string_view::npos;
    }

    std::string_view source_;
    const char* copy_;
    TapeWriter& writer_;
    Decline& decline_;
    std::size_t cursor_ = 0;  // just past the last scalar written
    std::array<Open, max_nesting_depth> open_{};
    std::size_t depth_ = 0;
};

// yyjson's values lie in document order, each container followed by its
// contents: the tape is one walk over them.
bool TapeWalk::run(yyjson_val* root, std::size_t count) {
    for (yyjson_val* value = root; value != root + count; ++value) {
        bool key = false;
        if (depth_ > 0) {
            Open& parent = open_[depth_ - 1];
            key = parent.mapping && parent.left % 2 == 0;
            --parent.left;
        }
        if (!node(value, key))
            return false;
        while (depth_ > 0 && open_[depth_ - 1].left == 0) {
            writer_.end(Mark{});
            --depth_;
        }
    }
    return depth_ == 0 || decline(DeclineReason::invalid_json, cursor_);
}

bool TapeWalk::node(yyjson_val* value, bool key) {
    switch (unsafe_yyjson_get_type(value)) {
        case YYJSON_TYPE_OBJ:
        case YYJSON_TYPE_ARR: {
            const bool mapping = unsafe_yyjson_get_type(value) == YYJSON_TYPE_OBJ;
            // Past the nesting limit libyaml's tape says where and why.
            if (!writer_.start(mapping ? EventKind::MappingStart : EventKind::SequenceStart, Mark{},
                               {}))
                return decline(DeclineReason::nesting_limit, too_deep());
            const std::size_t length = unsafe_yyjson_get_len(value);
            open_[depth_++] = Open{mapping ? 2 * length : length, mapping};
            return true;
        }
        case YYJSON_TYPE_STR:
            return string(value, key);
        case YYJSON_TYPE_RAW:
            return number(value);
        case YYJSON_TYPE_BOOL:
            literal(unsafe_yyjson_get_bool(value) ? 4 : 5);
            return true;
        case YYJSON_TYPE_NULL:
            literal(4);
            return true;
        default:
            return decline(DeclineReason::invalid_json, cursor_);
    }
}

// The bracket that opens the first container past the nesting limit, in
// the valid JSON of `source_`: strings skipped, depth counted.
std::size_t TapeWalk::too_deep() const {
    std::size_t depth = 0;
    for (std::size_t at = 0; at < source_.size(); ++at) {
        const char c = source_[at];
        if (c == '"') {
            for (++at; source_[at] != '"'; ++at)
                at += source_[at] == '\\';
        } else if (c == '{' || c == '[') {
            if (++depth > max_nesting_depth)
                return at;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return 0;
}

// A string is quoted, with its text after escapes; a key must also be one
// that libyaml takes as a simple key.
bool TapeWalk::string(yyjson_val* value, bool key) {
    const char* unescaped = unsafe_yyjson_get_str(value);
    const std::size_t length = unsafe_yyjson_get_len(value);
    // yyjson unescapes in place: the text starts where it did in the source.
    const std::size_t start = offset_of(unescaped, length);
    if (start == std::string_view::npos)
        return decline(DeclineReason::invalid_json, cursor_);
    const char* raw = source_.data() + start;
    std::size_t close = start + length;
    std::string_view text(raw, length);
    // Unescaped text no longer than the source: if the source's first
    // `length` bytes hold no backslash, they are the text, and the quote
    // must follow.
    if (std::memchr(raw, '\\', length) || raw[length] != '"') {
        close = escaped_end(start);
        if (close == std::string_view::npos)
            return false;  // a surrogate escape: declined there
        text = std::string_view(unescaped, length);
    }
    if (key && !fits_simple_key(start - 1, close))
        return false;
    cursor_ = close + 1;
    writer_.scalar(text, false, Mark{}, {});
    return true;
}

// The closing quote of a string with escapes that starts at `start` (past
// its opening quote), or npos when it holds a surrogate escape: libyaml
// refuses those, even in a valid pair.
std::size_t TapeWalk::escaped_end(std::size_t start) {
    // \uD800 to \uDFFF, in either case.
    const auto is_surrogate_escape = [&](std::size_t at) {
        const char third = source_[at + 3];
        return source_[at + 1] == 'u' && (source_[at + 2] == 'd' || source_[at + 2] == 'D') &&
               ((third >= '8' && third <= '9') || (third >= 'a' && third <= 'f') ||
                (third >= 'A' && third <= 'F'));
    };
    // yyjson checked the string: every escape is complete and the quote
    // comes.
    for (std::size_t at = start;;) {
        const char c = source_[at];
        if (c == '"')
            return at;
        if (c != '\\') {
            ++at;
            continue;
        }
        if (is_surrogate_escape(at)) {
            decline(DeclineReason::surrogate_escape, at);
            return std::string_view::npos;
        }
        at += 2;
    }
}

// Whether libyaml takes the key whose quotes are at `quote` and `close` as a
// simple key: its colon on the same line, at most 1024 characters from the
// opening quote.
bool TapeWalk::fits_simple_key(std::size_t quote, std::size_t close) {
    std::size_t colon = close + 1;
    for (; source_[colon] != ':'; ++colon) {
        if (source_[colon] == '\n' || source_[colon] == '\r')
            return decline(DeclineReason::line_break_before_colon, colon);
    }
    if (colon - quote <= max_simple_key)
        return true;
    std::size_t characters = 0;  // UTF-8 lead bytes
    for (std::size_t at = quote; at < colon; ++at)
        characters += (static_cast<unsigned char>(source_[at]) & 0xC0) != 0x80;
    return characters <= max_simple_key || decline(DeclineReason::long_key, quote);
}

// A number is plain, with its text as written.
bool TapeWalk::number(yyjson_val* value) {
    const std::size_t length = unsafe_yyjson_get_len(value);
    const std::size_t start = offset_of(unsafe_yyjson_get_raw(value), length);
    if (start == std::string_view::npos)
        return decline(DeclineReason::invalid_json, cursor_);
    cursor_ = start + length;
    writer_.scalar(source_.substr(start, length), true, Mark{}, {});
    return true;
}

// `true`, `false` or `null`: plain, at the first byte after the last scalar
// that is no space or punctuation, whatever containers opened or closed in
// between.
void TapeWalk::literal(std::size_t length) {
    const auto is_between = [](char c) {
        switch (c) {
            case ' ':
            case '\t':
            case '\n':
            case '\r':
            case '{':
            case '}':
            case '[':
            case ']':
            case ',':
            case ':':
                return true;
            default:
                return false;
        }
    };
    while (is_between(source_[cursor_]))
        ++cursor_;
    writer_.scalar(source_.substr(cursor_, length), true, Mark{}, {});
    cursor_ += length;
}

}  // namespace json_scan

std::optional<Tape> parse_json(std::string_view text, Decline* decline) {
    using namespace json_scan;
    Decline why{FastFrontEnd::json};
    // Offsets into the object become offsets into the text.
    const auto declined = [&](std::size_t object_start) -> std::optional<Tape> {
        if (decline) {
            *decline = why;
            decline->offset += object_start;
        }
        return std::nullopt;
    };
    const std::optional<std::string_view> object = object_of(text, why);
    if (!object)
        return declined(0);
    const auto object_start = static_cast<std::size_t>(object->data() - text.data());
    // yyjson reads in place: a copy, with the zeros it wants after the end.
    memory::ByteBuffer copy;
    copy.reserve(object->size() + YYJSON_PADDING_SIZE);
    if (const std::size_t trouble = copy_yaml_clean(*object, copy.data());
        trouble != std::string_view::npos) {
        why.reason = character_reason(*object, trouble);
        why.offset = trouble;
        return declined(object_start);
    }
    std::memset(copy.data() + object->size(), 0, YYJSON_PADDING_SIZE);
    yyjson_read_err error;
    const Document document(yyjson_read_opts(copy.data(), object->size(),
                                             YYJSON_READ_INSITU | YYJSON_READ_NUMBER_AS_RAW,
                                             &allocator, &error));
    if (!document) {
        if (error.code == YYJSON_READ_ERROR_MEMORY_ALLOCATION)
            throw std::bad_alloc();
        why.reason = DeclineReason::invalid_json;
        why.offset = error.pos;
        return declined(object_start);
    }
    TapeWriter writer(text);  // keeps the views of `text` as references
    TapeWalk walk(*object, copy.data(), writer, why);
    if (!walk.run(yyjson_doc_get_root(document.get()), yyjson_doc_get_val_count(document.get())))
        return declined(object_start);
    return writer.finish();
}

}  // namespace ombrix::yaml
