// The JSON front end: one pass over the text, validating it as JSON and
// writing the tape as it goes, with nothing whole in between. Where YAML
// reads JSON otherwise, the text is declined:
// - characters libyaml refuses raw (DEL, C1 controls, U+FFFE, U+FFFF) or
//   reads as line breaks (NEL, LS, PS), anywhere in the text;
// - surrogate escapes, which libyaml refuses even in a valid pair;
// - a key that libyaml cannot take as a simple key: a line break before its
//   colon, or more than 1024 characters from its quote to its colon;
// - tabs or anything but spaces and line breaks around the object (a byte
//   order mark among them);
// - nesting deeper than the tape's limit.
// A decline carries the reason and the offset of what was met. Of several
// in one text, a character wins over invalid JSON, and invalid JSON over the
// rest (the first of those): the scan goes on past a key or an escape that
// YAML reads otherwise, without writing, to see whether the text is JSON at
// all.
// Texts without escapes are views into the text, which the tape keeps as
// references; the others are unescaped into a scratch buffer, which the
// tape copies.
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "yaml/front_end.hpp"
#include "yaml/scalar.hpp"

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

// The first character from `from` on that libyaml would refuse or fold,
// npos when there is none.
std::size_t first_yaml_trouble(std::string_view text, std::size_t from) {
    for (std::size_t at = from; at < text.size(); ++at) {
        if (static_cast<unsigned char>(text[at]) >= 0x7F && is_yaml_trouble(text, at))
            return at;
    }
    return std::string_view::npos;
}

// The length of the well-formed UTF-8 character at `p` (a lead byte from
// 0x80 up), 0 when it is not one.
int utf8_length(const char* p, const char* end) {
    const auto at = [&](int i) { return static_cast<unsigned char>(p[i]); };
    const auto continued = [&](int count, unsigned low, unsigned high) {
        if (end - p < count || at(1) < low || at(1) > high)
            return false;
        for (int i = 2; i < count; ++i) {
            if ((at(i) & 0xC0) != 0x80)
                return false;
        }
        return true;
    };
    const unsigned char lead = at(0);
    if (lead < 0xC2)
        return 0;
    if (lead < 0xE0)
        return continued(2, 0x80, 0xBF) ? 2 : 0;
    if (lead < 0xF0) {
        const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
        const unsigned high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
        return continued(3, low, high) ? 3 : 0;
    }
    if (lead < 0xF5) {
        const unsigned low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned high = lead == 0xF4 ? 0x8F : 0xBF;  // up to U+10FFFF
        return continued(4, low, high) ? 4 : 0;
    }
    return 0;
}

// The first byte from `p` on that ends a run of string text: a quote, a
// backslash, a control, DEL or any byte of a non-ASCII character; `end`
// when there is none.
const char* find_string_stop(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i limit = _mm_set1_epi8(0x21);
    const __m128i one = _mm_set1_epi8(1);
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // One more, signed, is below 0x21 for the controls, and negative
        // for DEL and the bytes from 0x80 up (0xFF wraps to 0).
        const __m128i marks = _mm_or_si128(
            _mm_cmplt_epi8(_mm_add_epi8(bytes, one), limit),
            _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
        if (const auto found = static_cast<unsigned>(_mm_movemask_epi8(marks)))
            return p + std::countr_zero(found);
        p += 16;
    }
#endif
    for (; p < end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x7F)
            return p;
    }
    return end;
}

// The first byte from `p` on that is no space, or `end`: an indentation
// skipped sixteen bytes at a time.
const char* skip_spaces(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(' ');
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const auto spaces = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, space)));
        if (spaces != 0xFFFF)
            return p + std::countr_one(spaces);
        p += 16;
    }
#endif
    while (p < end && *p == ' ')
        ++p;
    return p;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

void append_utf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Reads one JSON object, `text_`, into the tape, containers in a loop of
// their own. A JSON error stops the scan at once; a construct that YAML
// reads otherwise is noted as the decline, and from then on the scan only
// checks the JSON.
class Scanner {
  public:
    Scanner(std::string_view object, TapeWriter& writer, Decline& decline)
        : text_(object), end_(object.data() + object.size()), writer_(writer), decline_(decline) {
        open_.reserve(max_nesting_depth);
    }

    // True when the tape holds the object; false with the decline.
    bool run();

  private:
    bool value();
    bool open(bool mapping);
    void close();
    bool string(bool key);
    bool escaped_string(const char* content, const char* stop, bool key);
    bool escape(const char*& p);
    bool key_colon(const char* quote, const char* close);
    bool number();
    bool literal(std::string_view word);
    // Spaces and line breaks between tokens: mostly none, one space, or a
    // line break and the next line's indentation.
    void skip_space() {
        while (p_ != end_) {
            switch (*p_) {
                case ' ':
                case '\t':
                case '\r':
                    ++p_;
                    break;
                case '\n':
                    p_ = skip_spaces(p_ + 1, end_);
                    break;
                default:
                    return;
            }
        }
    }

    std::size_t offset(const char* at) const { return static_cast<std::size_t>(at - text_.data()); }

    // The text is no JSON: false, with the error at `at` unless a
    // character that libyaml refuses comes at `checked` (where the scan
    // stopped; `at` by default) or later.
    [[gnu::cold, gnu::noinline]] bool invalid(const char* at, const char* checked = nullptr) {
        const std::size_t trouble = first_yaml_trouble(text_, offset(checked ? checked : at));
        if (trouble != std::string_view::npos)
            return refused_character(text_.data() + trouble);
        decline_.reason = DeclineReason::invalid_json;
        decline_.offset = offset(at);
        return false;
    }
    [[gnu::cold, gnu::noinline]] bool refused_character(const char* at) {
        decline_.reason = character_reason(text_, offset(at));
        decline_.offset = offset(at);
        return false;
    }
    // YAML reads what is at `at` otherwise: the first such is the decline
    // when the text proves to be JSON. The tape is written no further.
    [[gnu::cold, gnu::noinline]] void yaml_differs(DeclineReason reason, const char* at) {
        if (!writing_)
            return;
        writing_ = false;
        differs_.reason = reason;
        differs_.offset = offset(at);
    }

    void scalar(std::string_view text, bool plain) {
        if (writing_)
            writer_.scalar(text, plain, Mark{}, {});
    }

    std::string_view text_;
    const char* end_;
    const char* p_ = nullptr;
    TapeWriter& writer_;
    Decline& decline_;
    Decline differs_{FastFrontEnd::json};
    bool writing_ = true;
    // The open containers, innermost last: true for a mapping.
    std::vector<char> open_;
    // Whether a value comes next: after a colon, a comma in a sequence, or
    // a container's opening.
    bool value_due_ = false;
    std::string unescaped_;
};

// Flattened: with the scan of each token and the tape writer's calls
// inlined into one loop (the writer's node properties, always none here,
// folded away), a result's JSON parses in about 40% less time.
[[gnu::flatten]] bool Scanner::run() {
    p_ = text_.data();
    if (!value())
        return false;
    while (!open_.empty()) {
        if (value_due_) {
            value_due_ = false;
            if (!value())
                return false;
            continue;
        }
        // Past a value: a comma and the next entry, or the end.
        skip_space();
        if (p_ == end_)
            return invalid(p_);
        const bool mapping = open_.back();
        if (*p_ == (mapping ? '}' : ']')) {
            close();
            continue;
        }
        if (*p_ != ',')
            return invalid(p_);
        const char* comma = p_++;
        skip_space();
        if (p_ != end_ && *p_ == (mapping ? '}' : ']'))
            return invalid(comma);
        if (mapping && !string(true))
            return false;
        value_due_ = true;
    }
    skip_space();
    if (p_ != end_)
        return invalid(p_);
    if (!writing_) {
        decline_ = differs_;
        return false;
    }
    return true;
}

// A value at `p_` (spaces skipped first): a scalar whole, or the start of
// a container with its first entry or its end.
bool Scanner::value() {
    skip_space();
    if (p_ == end_)
        return invalid(p_);
    switch (*p_) {
        case '{':
            return open(true);
        case '[':
            return open(false);
        case '"':
            return string(false);
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        default:
            return number();
    }
}

// Opens a container at `p_`, and takes its end or, for a mapping, its
// first key; the first value is left to the loop of `run`, so that the
// scan does not recurse.
bool Scanner::open(bool mapping) {
    if (open_.size() == max_nesting_depth)
        yaml_differs(DeclineReason::nesting_limit, p_);
    if (writing_)
        writer_.start(mapping ? EventKind::MappingStart : EventKind::SequenceStart, Mark{}, {});
    open_.push_back(mapping);
    ++p_;
    skip_space();
    if (p_ == end_)
        return invalid(p_);
    if (*p_ == (mapping ? '}' : ']')) {
        close();
        return true;
    }
    value_due_ = true;
    return !mapping || string(true);
}

void Scanner::close() {
    ++p_;
    open_.pop_back();
    if (writing_)
        writer_.end(Mark{});
}

// A quoted string at `p_` (spaces skipped first); a key with its colon.
bool Scanner::string(bool key) {
    skip_space();
    if (p_ == end_ || *p_ != '"')
        return invalid(p_);
    const char* quote = p_;
    const char* content = p_ + 1;
    const char* stop = content;
    for (;;) {
        stop = find_string_stop(stop, end_);
        if (stop == end_)
            return invalid(stop);
        const auto c = static_cast<unsigned char>(*stop);
        if (c == '"' || c == '\\')
            break;
        if (c < 0x20)
            return invalid(stop);
        if (c == 0x7F)
            return refused_character(stop);
        const int length = utf8_length(stop, end_);
        if (length == 0)
            return invalid(stop);
        if (is_yaml_trouble(text_, offset(stop)))
            return refused_character(stop);
        stop += length;
    }
    if (*stop == '\\')
        return escaped_string(content, stop, key);
    p_ = stop + 1;
    if (key && !key_colon(quote, stop))
        return false;
    scalar(std::string_view(content, static_cast<std::size_t>(stop - content)), false);
    return true;
}

// The rest of a string from its first backslash at `stop`, unescaped into
// the scratch buffer.
bool Scanner::escaped_string(const char* content, const char* stop, bool key) {
    unescaped_.assign(content, stop);
    const char* p = stop;
    for (;;) {
        // At a stop: a quote, an escape or a character to look at.
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"')
            break;
        if (c == '\\') {
            if (!escape(p))
                return false;
        } else if (c < 0x20) {
            return invalid(p);
        } else if (c == 0x7F) {
            return refused_character(p);
        } else {
            const int length = utf8_length(p, end_);
            if (length == 0)
                return invalid(p);
            if (is_yaml_trouble(text_, offset(p)))
                return refused_character(p);
            unescaped_.append(p, static_cast<std::size_t>(length));
            p += length;
        }
        const char* next = find_string_stop(p, end_);
        if (next == end_)
            return invalid(next);
        unescaped_.append(p, next);
        p = next;
    }
    const char* quote = content - 1;
    p_ = p + 1;
    if (key && !key_colon(quote, p))
        return false;
    scalar(unescaped_, false);
    return true;
}

// The escape at `p`, appended unescaped; `p` moves past it.
bool Scanner::escape(const char*& p) {
    const char* backslash = p;
    if (end_ - p < 2)
        return invalid(backslash);
    char simple = 0;
    switch (p[1]) {
        case '"':
        case '\\':
        case '/':
            simple = p[1];
            break;
        case 'b':
            simple = '\b';
            break;
        case 'f':
            simple = '\f';
            break;
        case 'n':
            simple = '\n';
            break;
        case 'r':
            simple = '\r';
            break;
        case 't':
            simple = '\t';
            break;
        case 'u':
            break;
        default:
            return invalid(backslash);
    }
    if (simple) {
        unescaped_ += simple;
        p += 2;
        return true;
    }
    const auto code_at = [&](const char* at) -> long {
        if (end_ - at < 6 || at[0] != '\\' || at[1] != 'u')
            return -1;
        long code = 0;
        for (int i = 2; i < 6; ++i) {
            const int digit = hex_value(at[i]);
            if (digit < 0)
                return -1;
            code = code * 16 + digit;
        }
        return code;
    };
    const long code = code_at(p);
    if (code < 0 || (code >= 0xDC00 && code < 0xE000))
        return invalid(backslash);
    if (code >= 0xD800 && code < 0xDC00) {
        // A pair is JSON, but libyaml refuses it; a lone half is neither.
        const long low = code_at(p + 6);
        if (low < 0xDC00 || low >= 0xE000)
            return invalid(backslash);
        yaml_differs(DeclineReason::surrogate_escape, backslash);
        p += 12;
        return true;
    }
    append_utf8(unescaped_, static_cast<std::uint32_t>(code));
    p += 6;
    return true;
}

// The colon after a key whose quotes are at `quote` and `close`, which
// libyaml takes as a simple key only with the colon on the same line, at
// most 1024 characters from the opening quote. `p_` moves past the colon.
bool Scanner::key_colon(const char* quote, const char* close) {
    skip_space();
    for (const char* at = close + 1; at < p_; ++at) {
        if (*at == '\n' || *at == '\r') {
            yaml_differs(DeclineReason::line_break_before_colon, at);
            break;
        }
    }
    if (p_ == end_ || *p_ != ':')
        return invalid(p_);
    const char* colon = p_++;
    if (writing_ && static_cast<std::size_t>(colon - quote) > max_simple_key) {
        std::size_t characters = 0;  // UTF-8 lead bytes
        for (const char* at = quote; at < colon; ++at)
            characters += (static_cast<unsigned char>(*at) & 0xC0) != 0x80;
        if (characters > max_simple_key)
            yaml_differs(DeclineReason::long_key, quote);
    }
    return true;
}

// A number at `p_`, as JSON writes them: plain, with its text as written.
bool Scanner::number() {
    const char* start = p_;
    const char* p = p_;
    if (*p == '-')
        ++p;
    if (p == end_ || !is_digit(*p))
        return invalid(p);
    if (*p == '0' && p + 1 != end_ && is_digit(p[1]))
        return invalid(p);
    while (p != end_ && is_digit(*p))
        ++p;
    if (p != end_ && *p == '.') {
        ++p;
        if (p == end_ || !is_digit(*p))
            return invalid(p);
        while (p != end_ && is_digit(*p))
            ++p;
    }
    if (p != end_ && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p != end_ && (*p == '+' || *p == '-'))
            ++p;
        // Put one byte past the one that is no digit, where declines have
        // always put it.
        if (p == end_ || !is_digit(*p))
            return invalid(p == end_ ? p : p + 1, p);
        while (p != end_ && is_digit(*p))
            ++p;
    }
    p_ = p;
    scalar(std::string_view(start, static_cast<std::size_t>(p - start)), true);
    return true;
}

// `true`, `false` or `null` at `p_`: plain, as written.
bool Scanner::literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() ||
        std::memcmp(p_, word.data(), word.size()) != 0)
        return invalid(p_);
    scalar(std::string_view(p_, word.size()), true);
    p_ += word.size();
    return true;
}

}  // namespace json_scan

std::optional<Tape> parse_json(std::string_view text, Decline* decline) {
    using namespace json_scan;
    Decline why{FastFrontEnd::json};
    const std::optional<std::string_view> object = object_of(text, why);
    if (object) {
        TapeWriter writer(text);  // keeps the views of `text` as references
        if (Scanner(*object, writer, why).run())
            return writer.finish();
        // Offsets into the object become offsets into the text.
        why.offset += static_cast<std::size_t>(object->data() - text.data());
    }
    if (decline)
        *decline = why;
    return std::nullopt;
}

}  // namespace ombrix::yaml
