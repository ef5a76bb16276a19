// The front end for the block style that ORT writes: block mappings and
// sequences (indentless ones under a key too), plain scalars, single- and
// double-quoted scalars on one line or folded over several, literal and
// folded block scalars, `{}`, and flow sequences of scalars on one line,
// comments, an optional `---` line, CRLF line ends. It follows libyaml's
// scanner where they meet: the same texts after escapes and folding, the
// same nesting for the same indentation. Whatever else it meets, it
// declines: tags, anchors, aliases, other flow collections, complex keys,
// indentation indicators, tabs outside scalars, document markers after the
// first, characters libyaml refuses or takes for line breaks, indentation
// libyaml would read otherwise or refuse, the nesting limit. A decline
// records the construct met and where, at the place that finds it; the
// calls above it only pass the failure on.
//
// Most bytes are looked at sixteen (or eight) at a time: a scan stops only
// at the bytes that may end or change what it reads (a quote, a backslash,
// a colon, a space, a line break) and at the ones that need a closer look
// (controls, DEL, non-ASCII), so that the characters libyaml refuses are
// found in the same pass. Texts equal to their bytes in the input reach
// the tape as views into it; the others are built in one scratch buffer.
#include <algorithm>
#include <array>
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

// Internal linkage, so that the compiler may inline freely; named, so that
// nothing clashes in a unity batch.
namespace ombrix::yaml::block_scan {

// ---- Blocks of sixteen bytes, words of eight -------------------------------

using Word = std::uint64_t;
constexpr Word ones = 0x0101010101010101;
constexpr Word highs = 0x8080808080808080;

inline Word load(const char* p) {
    Word word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// The offset of the first byte whose mark (its high bit) is set.
inline int first_marked(Word marks) {
    if constexpr (std::endian::native == std::endian::little)
        return std::countr_zero(marks) / 8;
    else
        return std::countl_zero(marks) / 8;
}

// Marks the bytes of `low` (bytes below 0x80) that are below `n`.
inline Word below(Word low, unsigned n) {
    return ~(low + ones * (0x80 - n)) & highs;
}

// Marks the bytes of `low` (bytes below 0x80) equal to `c`.
inline Word equal(Word low, char c) {
    return ~((low ^ (ones * static_cast<unsigned char>(c))) + ones * 0x7F) & highs;
}

inline bool is_unusual(unsigned char c) {
    return c < 0x20 || c >= 0x7F;
}

// The bytes a scan stops at: the unusual ones, which no scan passes over
// without a look (the controls below 0x20, TAB, LF and CR included; DEL;
// every byte of a non-ASCII character), and `Extra`.
template <char... Extra>
struct Stops {
#if defined(__SSE2__)
    // One bit a byte of the sixteen at `p`.
    static unsigned block(const char* p) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // One more, signed, is below 0x21 for the controls, and negative
        // for DEL and the bytes from 0x80 up (0xFF wraps to 0).
        __m128i marks = _mm_cmplt_epi8(_mm_add_epi8(bytes, _mm_set1_epi8(1)), _mm_set1_epi8(0x21));
        ((marks = _mm_or_si128(marks, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(Extra)))), ...);
        return static_cast<unsigned>(_mm_movemask_epi8(marks));
    }
#endif
    // The high bit of each byte of the word.
    static Word word(Word w) {
        const Word low = w & ~highs;
        const Word unusual = ((w | (low + ones)) & highs) | below(low, 0x20);
        return (unusual | ... | equal(low, Extra));
    }
    static bool byte(unsigned char c) {
        const bool unusual = is_unusual(c);
        return (unusual || ... || (c == static_cast<unsigned char>(Extra)));
    }
};

// Where a plain scalar may end: a space or a colon.
using PlainStops = Stops<' ', ':'>;
using DoubleQuotedStops = Stops<'"', '\\'>;
using SingleQuotedStops = Stops<'\''>;
using CommentStops = Stops<>;

// The first byte from `p` on that `S` stops at, or `end`.
template <class S>
inline const char* find_stop(const char* p, const char* end) {
#if defined(__SSE2__)
    while (end - p >= 16) {
        if (const unsigned marks = S::block(p))
            return p + std::countr_zero(marks);
        p += 16;
    }
#endif
    while (end - p >= 8) {
        if (const Word marks = S::word(load(p)))
            return p + first_marked(marks);
        p += 8;
    }
    while (p < end && !S::byte(static_cast<unsigned char>(*p)))
        ++p;
    return p;
}

// Spaces that separate tokens on a line: mostly one.
inline const char* skip_spaces(const char* p, const char* end);
inline const char* skip_separation(const char* p, const char* end) {
    if (p != end && *p == ' ' && (end - p < 2 || p[1] != ' '))
        return p + 1;
    return skip_spaces(p, end);
}

inline const char* skip_spaces(const char* p, const char* end) {
#if defined(__SSE2__)
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const auto spaces =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '))));
        if (spaces != 0xFFFF)
            return p + std::countr_one(spaces);
        p += 16;
    }
#endif
    while (end - p >= 8) {
        if (const Word other = load(p) ^ (ones * ' '))
            return p + first_marked(other);
        p += 8;
    }
    while (p < end && *p == ' ')
        ++p;
    return p;
}

// ---- Characters ------------------------------------------------------------

// The length of the character at `p` (a lead byte from 0x80 up), or 0 when
// it is not well-formed UTF-8 or is one libyaml refuses (C1 controls,
// U+FFFE, U+FFFF) or takes for a line break (NEL, U+2028, U+2029). A byte
// order mark past the start is refused too: libyaml skips one at the start
// of a line.
inline int checked_character(const char* p, const char* end) {
    const auto at = [&](int i) { return static_cast<unsigned char>(p[i]); };
    const auto follows = [&](int count) {
        if (end - p < count)
            return false;
        for (int i = 1; i < count; ++i) {
            if ((at(i) & 0xC0) != 0x80)
                return false;
        }
        return true;
    };
    const unsigned char lead = at(0);
    if (lead < 0xC2)
        return 0;
    if (lead < 0xE0)
        return follows(2) && !(lead == 0xC2 && at(1) < 0xA0) ? 2 : 0;
    if (lead < 0xF0) {
        if (!follows(3))
            return 0;
        const unsigned code = (lead & 0x0Fu) << 12 | (at(1) & 0x3Fu) << 6 | (at(2) & 0x3Fu);
        const bool refused = code < 0x800 || (code >= 0xD800 && code < 0xE000) || code == 0x2028 ||
                             code == 0x2029 || code == 0xFEFF || code == 0xFFFE || code == 0xFFFF;
        return refused ? 0 : 3;
    }
    if (lead < 0xF5 && follows(4)) {
        const unsigned code = (lead & 0x07u) << 18 | (at(1) & 0x3Fu) << 12;
        return code >= 0x10000 && code < 0x110000 ? 4 : 0;
    }
    return 0;
}

inline bool is_break(char c) {
    return c == '\n' || c == '\r';
}

// A blank, a line break, or the end of the text.
inline bool blank_or_end(const char* p, const char* end) {
    return p == end || *p == ' ' || *p == '\t' || is_break(*p);
}

// `---` or `...` alone or followed by a blank: a document marker, where it
// starts a line.
inline bool is_document_marker(const char* p, const char* end) {
    return end - p >= 3 && (std::memcmp(p, "---", 3) == 0 || std::memcmp(p, "...", 3) == 0) &&
           blank_or_end(p + 3, end);
}

// A block sequence entry: `-` followed by a blank, a line break or the end.
inline bool is_entry(const char* p, const char* end) {
    return p < end && *p == '-' && blank_or_end(p + 1, end);
}

// The characters that start something else than a plain scalar, where a
// block node starts: `-`, `?` and `:` only before a blank.
constexpr auto indicators = [] {
    std::array<bool, 256> table{};
    for (const char c : std::string_view(",[]{}#&*!|>'\"%@`"))
        table[static_cast<unsigned char>(c)] = true;
    return table;
}();

inline bool starts_plain(const char* p, const char* end) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '-' || c == '?' || c == ':')
        return !blank_or_end(p + 1, end);
    return !indicators[c];
}

// libyaml forgets a key whose `:` is further than this many characters
// from its start. Bytes are counted here, never fewer than characters.
constexpr std::ptrdiff_t max_key_length = 1024;

// ---- The scanner -------------------------------------------------------------

enum class Collection : std::uint8_t { mapping, sequence, indentless_sequence };

// An open block collection and the column of its keys or entries. An
// indentless sequence has the column of the mapping it is a value of.
struct Open {
    int column;
    Collection kind;
};

// How the first line of a plain scalar ends.
enum class PlainEnd : std::uint8_t { colon, comment, line, text };

struct PlainLine {
    const char* text_end;  // after the last character of the scalar on the line
    const char* stop;      // the colon, the `#`, the line break or the end
    PlainEnd how;
};

constexpr int no_node = -2;

class Scanner {
  public:
    explicit Scanner(std::string_view text)
        : begin_(text.data()),
          end_(text.data() + text.size()),
          p_(text.data()),
          line_(text.data()),
          writer_(text) {}  // keeps the views of `text` as references

    std::optional<Tape> run();
    // Why run() declined, when it did.
    const Decline& declined() const { return decline_; }

  private:
    int column() const { return static_cast<int>(p_ - line_); }

    // False, with the reason and the place of the decline. Cold and out of
    // line, as the other decline helpers: the paths that take a text stay
    // as they were without them.
    [[gnu::cold, gnu::noinline]] bool decline(DeclineReason reason, const char* at) {
        decline_.reason = reason;
        decline_.offset = static_cast<std::size_t>(at - begin_);
        return false;
    }
    // False, for the character at `at` that no scan passes.
    [[gnu::cold, gnu::noinline]] bool decline_character(const char* at) {
        const std::string_view text(begin_, static_cast<std::size_t>(end_ - begin_));
        return decline(character_reason(text, static_cast<std::size_t>(at - begin_)), at);
    }
    [[gnu::cold, gnu::noinline]] bool decline_node_start(const char* at);
    [[gnu::cold, gnu::noinline]] bool decline_in_flow(const char* at);

    void scalar(std::string_view text, bool plain) {
        writer_.scalar(text, plain, Mark{}, no_properties_);
    }
    // A collection whose keys or entries start at `column` of the line.
    bool open(Collection kind, int column) {
        const EventKind event =
            kind == Collection::mapping ? EventKind::MappingStart : EventKind::SequenceStart;
        if (!writer_.start(event, Mark{}, no_properties_))
            return decline(DeclineReason::nesting_limit, line_ + column);
        open_.push_back({column, kind});
        return true;
    }
    void close() {
        writer_.end(Mark{});
        open_.pop_back();
    }

    bool prologue();
    bool skip_break();
    bool skip_comment();
    bool next_content_line();
    bool content_line_at(const char* p);
    bool finish_line();
    bool close_to_indent();

    bool node(int parent);
    bool mapping_entry(int column);
    bool sequence_entry(int column);
    bool inline_node(int parent, int column);
    bool value(int column);
    bool after_key(int column);
    bool flow_collection();
    bool flow_plain_scalar();

    bool plain_line(const char* p, PlainLine& line);
    bool plain_scalar(const char* start, PlainLine line, int parent);
    bool block_scalar(int parent);
    bool block_breaks(int& indent, int& breaks, int parent);
    bool quoted_scalar(bool& multi_line);
    bool folded_quoted_scalar(char quote, bool& multi_line);
    bool escape(const char*& p);
    bool key_colon(const char* key, bool multi_line);

    const char* const begin_;
    const char* const end_;
    const char* p_;     // the cursor
    const char* line_;  // the start of the cursor's line
    // The indentation of the content line that the cursor starts, or -1 at
    // the end of the text.
    int indent_ = -1;
    // Where a node starts the cursor's line: the indentation of its parent
    // collection; `no_node` otherwise.
    int pending_ = no_node;
    std::string_view text_;  // the last quoted scalar's text
    TapeWriter writer_;
    std::vector<Open> open_;
    std::string scratch_;  // texts that differ from their bytes in the input
    const NodeProperties no_properties_{};
    Decline decline_{FastFrontEnd::block};
};

// Moves past the line break at the cursor; false on a CR alone, which
// libyaml takes for a line break but this front end does not.
bool Scanner::skip_break() {
    if (*p_ == '\r') {
        if (end_ - p_ < 2 || p_[1] != '\n')
            return decline(DeclineReason::lone_carriage_return, p_);
        ++p_;
    }
    line_ = ++p_;
    return true;
}

// From a `#` to the end of its line.
bool Scanner::skip_comment() {
    const char* p = p_ + 1;
    while (true) {
        p = find_stop<CommentStops>(p, end_);
        if (p == end_ || is_break(*p))
            break;
        if (*p == '\t') {
            ++p;
        } else if (const int length = checked_character(p, end_)) {
            p += length;
        } else {
            return decline_character(p);
        }
    }
    p_ = p;
    return true;
}

// From a line break (or the end), past blank and comment lines, to the
// first character of the next content line.
bool Scanner::next_content_line() {
    while (p_ != end_) {
        if (!skip_break())
            return false;
        p_ = skip_spaces(p_, end_);
        if (p_ == end_)
            break;
        if (is_break(*p_))
            continue;
        if (*p_ == '#') {
            if (!skip_comment())
                return false;
            continue;
        }
        return content_line_at(p_);
    }
    indent_ = -1;
    return true;
}

// The cursor goes to `p`, the first character after the indentation of a
// line that is neither blank nor a comment.
bool Scanner::content_line_at(const char* p) {
    p_ = p;
    indent_ = column();
    // A tab in the indentation is an error or a separator to libyaml;
    // another document marker, a second document.
    if (*p == '\t')
        return decline(DeclineReason::tab_in_indentation, p);
    if (indent_ == 0 && is_document_marker(p, end_))
        return decline(
            *p == '-' ? DeclineReason::second_document : DeclineReason::document_end_marker, p);
    return true;
}

// After a node: spaces, maybe a comment, the end of the line.
bool Scanner::finish_line() {
    if (p_ != end_ && *p_ == '\n')
        return next_content_line();  // the usual end of a line
    const char* p = skip_spaces(p_, end_);
    if (p != end_ && *p == '#' && p != p_) {
        p_ = p;
        if (!skip_comment())
            return false;
    } else {
        p_ = p;
    }
    if (p_ != end_ && !is_break(*p_)) {
        return is_unusual(static_cast<unsigned char>(*p_))
                   ? decline_character(p_)
                   : decline(DeclineReason::text_after_node, p_);
    }
    return next_content_line();
}

// Before the root: blank and comment lines, and at most one `---` line.
bool Scanner::prologue() {
    if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0)
        line_ = p_ += 3;  // libyaml's reader drops a byte order mark at the start
    // As if a line break came before the text.
    p_ = skip_spaces(p_, end_);
    bool content = false;
    if (p_ == end_ || is_break(*p_)) {
        content = next_content_line();
    } else if (*p_ == '#') {
        content = skip_comment() && next_content_line();
    } else {
        content = content_line_at(p_);
    }
    if (!content) {
        // A document start is the one marker allowed, once, here.
        if (!(p_ != end_ && *p_ == '-' && column() == 0 && is_document_marker(p_, end_)))
            return false;
        p_ += 3;
        if (!finish_line())
            return false;
    }
    if (indent_ < 0)
        return decline(DeclineReason::no_document, end_);
    if (indent_ == 0 && *p_ == '%')
        return decline(DeclineReason::directive, p_);
    return true;
}

// A content line with less indentation ends the collections deeper than it.
// False when the line cannot follow what is open.
bool Scanner::close_to_indent() {
    while (!open_.empty()) {
        const Open top = open_.back();
        if (indent_ > top.column)
            return decline(DeclineReason::unexpected_indentation, p_);
        if (indent_ == top.column) {
            if (top.kind == Collection::mapping)
                return true;
            if (is_entry(p_, end_))
                return true;
            if (top.kind == Collection::sequence)
                return decline(DeclineReason::unexpected_indentation, p_);
            // A key of the mapping this indentless sequence belongs to.
        }
        close();
    }
    return indent_ < 0 || decline(DeclineReason::unexpected_indentation, p_);
}

std::optional<Tape> Scanner::run() {
    // The root is a block mapping or sequence, open until the end.
    if (!prologue())
        return std::nullopt;
    const char* const root = p_;
    if (!node(-1))
        return std::nullopt;
    if (open_.empty()) {
        decline(*root == '[' || *root == '{' ? DeclineReason::root_flow_collection
                                             : DeclineReason::root_scalar,
                root);
        return std::nullopt;
    }
    while (true) {
        if (pending_ != no_node) {
            const int parent = pending_;
            pending_ = no_node;
            if (!node(parent))
                return std::nullopt;
            continue;
        }
        if (!close_to_indent())
            return std::nullopt;
        if (open_.empty())
            break;
        const Open top = open_.back();
        const bool read = top.kind == Collection::mapping ? mapping_entry(top.column)
                                                          : sequence_entry(top.column);
        if (!read)
            return std::nullopt;
    }
    return writer_.finish();
}

// A node that starts a line, inside a collection with indentation `parent`
// (-1 for the root).
bool Scanner::node(int parent) {
    const int column = indent_;
    if (is_entry(p_, end_))
        return open(Collection::sequence, column) && sequence_entry(column);
    return inline_node(parent, column);
}

// A key and its value, in a block mapping whose keys are at `column`.
bool Scanner::mapping_entry(int column) {
    const char first = *p_;
    if (first == '"' || first == '\'') {
        const char* key = p_;
        bool multi_line = false;
        if (!quoted_scalar(multi_line) || !key_colon(key, multi_line))
            return false;
        scalar(text_, false);
        return after_key(column);
    }
    if (is_entry(p_, end_))
        return decline(DeclineReason::unexpected_indentation, p_);  // among the keys
    if (!starts_plain(p_, end_))
        return decline_node_start(p_);
    PlainLine line;
    if (!plain_line(p_, line))
        return false;
    if (line.how != PlainEnd::colon)
        return decline(DeclineReason::missing_colon, p_);
    if (line.stop - p_ > max_key_length)
        return decline(DeclineReason::long_key, p_);
    scalar({p_, static_cast<std::size_t>(line.text_end - p_)}, true);
    p_ = line.stop + 1;
    return after_key(column);
}

// An entry of a block sequence whose entries are at `column`, from its `-`.
// `- - x` opens a sequence inside the entry.
bool Scanner::sequence_entry(int column) {
    while (true) {
        ++p_;
        const char* p = skip_separation(p_, end_);
        if (p == end_ || is_break(*p) || (*p == '#' && p != p_)) {
            if (!finish_line())
                return false;
            if (indent_ > column) {
                pending_ = column;
            } else {
                scalar({}, true);
            }
            return true;
        }
        p_ = p;
        if (!is_entry(p_, end_))
            return inline_node(column, this->column());
        column = this->column();
        if (!open(Collection::sequence, column))
            return false;
    }
}

// The node at the cursor, which a key may start: a block mapping at
// `column` then, else a scalar or a flow collection. Its collection has the
// indentation `parent`.
bool Scanner::inline_node(int parent, int column) {
    const char first = *p_;
    if (first == '"' || first == '\'') {
        const char* start = p_;
        bool multi_line = false;
        if (!quoted_scalar(multi_line))
            return false;
        const char* p = skip_spaces(p_, end_);
        if (p != end_ && *p == ':') {
            p_ = p;
            if (!key_colon(start, multi_line) || !open(Collection::mapping, column))
                return false;
            scalar(text_, false);
            return after_key(column);
        }
        scalar(text_, false);
        return finish_line();
    }
    if (first == '{' || first == '[')
        return flow_collection() && finish_line();
    if (first == '|' || first == '>')
        return block_scalar(parent);
    if (!starts_plain(p_, end_))
        return decline_node_start(p_);
    PlainLine line;
    if (!plain_line(p_, line))
        return false;
    if (line.how != PlainEnd::colon)
        return plain_scalar(p_, line, parent);
    if (line.stop - p_ > max_key_length)
        return decline(DeclineReason::long_key, p_);
    if (!open(Collection::mapping, column))
        return false;
    scalar({p_, static_cast<std::size_t>(line.text_end - p_)}, true);
    p_ = line.stop + 1;
    return after_key(column);
}

// The value of a key of a mapping at `column`, on the key's line: a scalar
// or a flow collection.
bool Scanner::value(int column) {
    const char first = *p_;
    if (first == '"' || first == '\'') {
        bool multi_line = false;
        if (!quoted_scalar(multi_line))
            return false;
        scalar(text_, false);
        return finish_line();
    }
    if (first == '{' || first == '[')
        return flow_collection() && finish_line();
    if (first == '|' || first == '>')
        return block_scalar(column);
    if (is_entry(p_, end_))
        return decline(DeclineReason::entry_on_key_line, p_);
    if (!starts_plain(p_, end_))
        return decline_node_start(p_);
    PlainLine line;
    if (!plain_line(p_, line))
        return false;
    if (line.how == PlainEnd::colon)
        return decline(DeclineReason::mapping_on_key_line, p_);
    return plain_scalar(p_, line, column);
}

// After the `:` of a key of a mapping at `column`: the value on the same
// line, or on the lines below (deeper, or an indentless sequence), or none.
bool Scanner::after_key(int column) {
    const char* p = skip_separation(p_, end_);
    if (p != end_ && !is_break(*p) && *p != '#') {
        if (*p == '\t')
            return decline(DeclineReason::tab_as_separator, p);
        p_ = p;
        return value(column);
    }
    if (!finish_line())
        return false;
    if (indent_ > column) {
        pending_ = column;
    } else if (indent_ == column && is_entry(p_, end_)) {
        return open(Collection::indentless_sequence, column);
    } else {
        scalar({}, true);
    }
    return true;
}

// `{}`, or a flow sequence of scalars on one line: `[]`, `[a, "b", 'c']`.
bool Scanner::flow_collection() {
    const bool mapping = *p_ == '{';
    if (!writer_.start(mapping ? EventKind::MappingStart : EventKind::SequenceStart, Mark{},
                       no_properties_))
        return decline(DeclineReason::nesting_limit, p_);
    const char* p = skip_spaces(p_ + 1, end_);
    if (mapping) {
        if (p == end_ || *p != '}')
            return decline(DeclineReason::flow_mapping, p_);
    } else {
        // Entries, each followed by `,` or `]`; after the last `,`, `]` may
        // follow at once.
        while (p != end_ && *p != ']') {
            p_ = p;
            if (*p == '"' || *p == '\'') {
                bool multi_line = false;
                if (!quoted_scalar(multi_line))
                    return false;
                if (multi_line)
                    return decline(DeclineReason::flow_sequence_over_lines, p);
                scalar(text_, false);
            } else if (!flow_plain_scalar()) {
                return false;
            }
            p = skip_spaces(p_, end_);
            if (p != end_ && *p == ',') {
                p = skip_spaces(p + 1, end_);
            } else if (p == end_ || *p != ']') {
                return decline_in_flow(p);
            }
        }
        if (p == end_)
            return decline(DeclineReason::flow_sequence_over_lines, p);
    }
    writer_.end(Mark{});
    p_ = p + 1;
    return true;
}

// A plain scalar inside a flow sequence, on one line: it ends before a `,`
// or a `]`, trailing spaces left out. A colon, a comment or a bracket in or
// after it is left to libyaml, as is a start that is an indicator.
bool Scanner::flow_plain_scalar() {
    const char* p = p_;
    if (*p == '?' || *p == ':' || !starts_plain(p, end_))
        return decline_in_flow(p);
    const auto brackets_or_colon = [](char c) {
        return c == ':' || c == '[' || c == ']' || c == '{' || c == '}';
    };
    while (p != end_) {
        const char c = *p;
        if (c == ',' || c == ']')
            break;
        if (c == ' ') {
            const char* after = skip_spaces(p, end_);
            if (after == end_)
                return decline(DeclineReason::flow_sequence_over_lines, after);
            if (*after == ',' || *after == ']')
                break;
            const auto next = static_cast<unsigned char>(*after);
            if (next == '#' || brackets_or_colon(*after) || next < 0x20 || next == 0x7F)
                return decline_in_flow(after);
            p = after;
        } else if (brackets_or_colon(c)) {
            return decline_in_flow(p);
        } else if (!is_unusual(static_cast<unsigned char>(c))) {
            ++p;
        } else if (const int length = c & 0x80 ? checked_character(p, end_) : 0) {
            p += length;
        } else {
            return c == '\t' ? decline(DeclineReason::tab_in_plain_scalar, p) : decline_in_flow(p);
        }
    }
    if (p == end_)
        return decline(DeclineReason::flow_sequence_over_lines, p);
    scalar({p_, static_cast<std::size_t>(p - p_)}, true);
    p_ = p;
    return true;
}

// The `:` after a quoted key that starts at `key`, the cursor past its
// closing quote: a key is on one line, and not too long.
bool Scanner::key_colon(const char* key, bool multi_line) {
    const char* p = skip_spaces(p_, end_);
    if (multi_line)
        return decline(DeclineReason::multi_line_key, key);
    if (p == end_ || *p != ':')
        return decline(DeclineReason::missing_colon, key);
    if (!blank_or_end(p + 1, end_))
        return decline(DeclineReason::colon_without_space, p);
    if (p - key > max_key_length)
        return decline(DeclineReason::long_key, key);
    p_ = p + 1;
    return true;
}

// False, for what starts at `at`, where a block node would start and a
// plain scalar cannot.
bool Scanner::decline_node_start(const char* at) {
    switch (*at) {
        case '&':
            return decline(DeclineReason::anchor, at);
        case '*':
            return decline(DeclineReason::alias, at);
        case '!':
            return decline(DeclineReason::tag, at);
        case '?':
        case ':':
            return decline(DeclineReason::explicit_key, at);
        case '[':
        case '{':
        case '|':
        case '>':
            return decline(DeclineReason::complex_key, at);
        case ',':
        case ']':
        case '}':
            return decline(DeclineReason::stray_flow_indicator, at);
        case '@':
        case '`':
            return decline(DeclineReason::reserved_indicator, at);
        case '%':
            return decline(DeclineReason::directive_indicator, at);
        default:
            return is_unusual(static_cast<unsigned char>(*at))
                       ? decline_character(at)
                       : decline(DeclineReason::text_after_node, at);
    }
}

// False, for what a flow sequence of scalars on one line cannot hold at
// `at` (or the end of the text there).
bool Scanner::decline_in_flow(const char* at) {
    if (at == end_ || is_break(*at))
        return decline(DeclineReason::flow_sequence_over_lines, at);
    switch (*at) {
        case '[':
        case '{':
            return decline(DeclineReason::nested_flow_collection, at);
        case ':':
            return decline(DeclineReason::colon_in_flow_sequence, at);
        case '#':
            return decline(DeclineReason::comment_in_flow_sequence, at);
        case '?':
            return decline(DeclineReason::explicit_key, at);
        case '}':
            return decline(DeclineReason::stray_flow_indicator, at);
        case '-':
        case '|':
        case '>':
            return decline(DeclineReason::block_indicator_in_flow, at);
        default:
            return decline_node_start(at);
    }
}

// The first line of a plain scalar from `p`: up to a `:` before a blank,
// a `#` after one, or the end of the line, trailing blanks left out.
bool Scanner::plain_line(const char* p, PlainLine& line) {
    const char* const start = p;
    while (true) {
        p = find_stop<PlainStops>(p, end_);
        if (p == end_) {
            line = {p, p, PlainEnd::text};
            return true;
        }
        const char c = *p;
        if (c == ':') {
            if (blank_or_end(p + 1, end_)) {
                line = {p, p, PlainEnd::colon};
                return true;
            }
            ++p;
        } else if (c == ' ') {
            const char* after = skip_spaces(p, end_);
            if (after == end_) {
                line = {p, after, PlainEnd::text};
                return true;
            }
            if (*after == '#') {
                line = {p, after, PlainEnd::comment};
                return true;
            }
            if (is_break(*after)) {
                line = {p, after, PlainEnd::line};
                return true;
            }
            if (*after == ':' && blank_or_end(after + 1, end_)) {
                line = {p, after, PlainEnd::colon};
                return true;
            }
            if (*after == '\t')
                return decline(DeclineReason::tab_in_plain_scalar, after);
            p = after;
        } else if (is_break(c)) {
            line = {p, p, PlainEnd::line};
            return true;
        } else if (const int length = c & 0x80 ? checked_character(p, end_) : 0) {
            p += length;
        } else if (c == '\t') {
            return decline(
                p == start ? DeclineReason::tab_as_separator : DeclineReason::tab_in_plain_scalar,
                p);
        } else {
            return decline_character(p);  // a control, DEL, a character libyaml refuses
        }
    }
}

// A plain scalar that is not a key, from `start`, whose first line is
// `line`: it goes on over the lines below that are indented deeper than
// `parent` (libyaml's folding: one line break is a space, n of them are
// n - 1 line feeds). The cursor ends on the next content line.
bool Scanner::plain_scalar(const char* start, PlainLine line, int parent) {
    if (parent < 0)  // a root scalar: not a document this front end reads
        return decline(DeclineReason::root_scalar, start);
    bool folded = false;
    while (line.how == PlainEnd::line) {
        // Past the line break, blank lines, and the next line's indentation.
        p_ = line.stop;
        int breaks = 0;
        do {
            if (!skip_break())
                return false;
            ++breaks;
            p_ = skip_spaces(p_, end_);
        } while (p_ != end_ && is_break(*p_));
        if (p_ == end_) {
            line.how = PlainEnd::text;
            break;
        }
        if (*p_ == '\t')
            return decline(DeclineReason::tab_in_indentation, p_);
        if (*p_ == '#' || column() <= parent) {
            // The scalar ended on its last line.
            const std::string_view text =
                folded ? std::string_view(scratch_)
                       : std::string_view(start, static_cast<std::size_t>(line.text_end - start));
            scalar(text, true);
            if (*p_ == '#')
                return skip_comment() && next_content_line();
            return content_line_at(p_);
        }
        if (!folded) {
            scratch_.assign(start, line.text_end);
            folded = true;
        }
        if (breaks == 1) {
            scratch_ += ' ';
        } else {
            scratch_.append(static_cast<std::size_t>(breaks - 1), '\n');
        }
        const char* from = p_;
        if (!plain_line(from, line))
            return false;
        if (line.how == PlainEnd::colon)
            return decline(DeclineReason::key_in_plain_scalar, from);
        scratch_.append(from, line.text_end);
    }
    if (line.how == PlainEnd::colon)
        return decline(DeclineReason::key_in_plain_scalar, start);
    scalar(folded ? std::string_view(scratch_)
                  : std::string_view(start, static_cast<std::size_t>(line.text_end - start)),
           true);
    p_ = line.text_end;
    return finish_line();
}

// A literal (`|`) or folded (`>`) block scalar at the cursor, in a
// collection with indentation `parent`, read as libyaml reads it. Its
// header may have a chomping indicator, not an indentation one. The
// indentation of its lines is that of the first one that is not empty (or
// the deepest of the empty lines before it, or one more than `parent`).
// Literal lines keep their line breaks; folded ones join by a space,
// unless a line is empty or starts with a blank. The last line break is
// kept (clip), dropped (`-`, strip) or kept with the empty lines after it
// (`+`, keep). The cursor ends on the next content line.
bool Scanner::block_scalar(int parent) {
    const bool literal = *p_ == '|';
    int chomping = 0;
    const char* p = p_ + 1;
    if (p != end_ && (*p == '+' || *p == '-')) {
        chomping = *p == '+' ? 1 : -1;
        ++p;
    }
    if (p != end_ && *p >= '0' && *p <= '9')
        return decline(DeclineReason::indentation_indicator, p);
    p_ = p;
    p = skip_spaces(p_, end_);
    if (p != end_ && *p == '#') {
        p_ = p;
        if (!skip_comment())
            return false;
        p = p_;
    }
    if (p != end_ && !is_break(*p)) {
        return is_unusual(static_cast<unsigned char>(*p))
                   ? decline_character(p)
                   : decline(DeclineReason::block_scalar_header, p);
    }
    p_ = p;
    if (p_ != end_ && !skip_break())
        return false;
    scratch_.clear();
    int indent = 0;
    int breaks = 0;  // the empty lines since the last line break
    if (!block_breaks(indent, breaks, parent))
        return false;
    bool leading_break = false;  // a line break ended the last line
    bool leading_blank = false;  // the last line started with a blank
    while (p_ != end_ && column() == indent) {
        const bool blank = *p_ == ' ' || *p_ == '\t';
        if (!literal && leading_break && !leading_blank && !blank) {
            if (breaks == 0)
                scratch_ += ' ';
        } else if (leading_break) {
            scratch_ += '\n';
        }
        scratch_.append(static_cast<std::size_t>(breaks), '\n');
        breaks = 0;
        leading_blank = blank;
        const char* start = p_;
        p = p_;
        while (true) {
            p = find_stop<CommentStops>(p, end_);
            if (p == end_ || is_break(*p))
                break;
            if (*p == '\t') {
                ++p;
            } else if (const int length = *p & 0x80 ? checked_character(p, end_) : 0) {
                p += length;
            } else {
                return decline_character(p);
            }
        }
        scratch_.append(start, p);
        p_ = p;
        leading_break = p_ != end_;
        if (leading_break && !skip_break())
            return false;
        if (!block_breaks(indent, breaks, parent))
            return false;
    }
    if (chomping != -1 && leading_break)
        scratch_ += '\n';
    if (chomping == 1)
        scratch_.append(static_cast<std::size_t>(breaks), '\n');
    scalar(scratch_, false);
    // The cursor is on the first character of a line indented less than
    // the scalar, or at the end.
    if (p_ == end_) {
        indent_ = -1;
        return true;
    }
    if (*p_ == '#')
        return skip_comment() && next_content_line();
    return content_line_at(p_);
}

// The indentation and empty lines before a line of a block scalar, as
// libyaml eats them: spaces up to the scalar's indentation (all of them
// while it is not known yet, which the first line that is not empty then
// decides), and line breaks, counted in `breaks`.
bool Scanner::block_breaks(int& indent, int& breaks, int parent) {
    int deepest = 0;
    while (true) {
        const char* spaces = skip_spaces(p_, end_);
        if (indent == 0) {
            p_ = spaces;
        } else if (p_ - line_ < indent) {
            p_ = std::min(spaces, line_ + indent);
        }
        deepest = std::max(deepest, column());
        if (p_ == end_)
            break;
        if (*p_ == '\t' && (indent == 0 || column() < indent))
            return decline(DeclineReason::tab_in_indentation, p_);  // libyaml wants spaces
        if (!is_break(*p_))
            break;
        if (!skip_break())
            return false;
        ++breaks;
    }
    if (indent == 0)
        indent = std::max({deepest, parent + 1, 1});
    return true;
}

// A quoted scalar at the cursor; its text goes to `text_` and the cursor
// past its closing quote.
bool Scanner::quoted_scalar(bool& multi_line) {
    const char quote = *p_;
    const char* p = p_ + 1;
    while (true) {
        p = quote == '"' ? find_stop<DoubleQuotedStops>(p, end_)
                         : find_stop<SingleQuotedStops>(p, end_);
        if (p == end_)
            return decline(DeclineReason::unterminated_quote, p_);
        const char c = *p;
        if (c == quote) {
            if (quote == '\'' && end_ - p > 1 && p[1] == '\'')
                break;
            text_ = {p_ + 1, static_cast<std::size_t>(p - p_ - 1)};
            p_ = p + 1;
            multi_line = false;
            return true;
        }
        if (c == '\t') {
            ++p;
        } else if (const int length = c & 0x80 ? checked_character(p, end_) : 0) {
            p += length;
        } else {
            break;  // an escape, a line break, a control
        }
    }
    return folded_quoted_scalar(quote, multi_line);
}

// libyaml's reading of a quoted scalar, step by step, for those with
// escapes, `''` or line breaks: runs of other characters are copied; a run
// of blanks inside a line is kept, at the end of a line it is dropped, and
// so are those that start the next line; one line break becomes a space,
// n of them n - 1 line feeds; an escaped line break becomes nothing, the
// line breaks after it line feeds.
bool Scanner::folded_quoted_scalar(char quote, bool& multi_line) {
    const bool single = quote == '\'';
    scratch_.clear();
    multi_line = false;
    const char* const opening = p_;
    const char* p = p_ + 1;
    while (true) {
        if (p == end_)
            return decline(DeclineReason::unterminated_quote, opening);
        if (p == line_ && is_document_marker(p, end_))
            return decline(DeclineReason::document_marker_in_quote, p);
        bool leading_blanks = false;
        while (!blank_or_end(p, end_)) {
            const char c = *p;
            if (single && c == '\'' && end_ - p > 1 && p[1] == '\'') {
                scratch_ += '\'';
                p += 2;
            } else if (c == quote) {
                break;
            } else if (!single && c == '\\' && end_ - p > 1 && is_break(p[1])) {
                p_ = p + 1;
                if (!skip_break())
                    return false;
                p = p_;
                multi_line = true;
                leading_blanks = true;
                break;
            } else if (!single && c == '\\') {
                if (!escape(p))
                    return false;
            } else if (!is_unusual(static_cast<unsigned char>(c))) {
                scratch_ += c;
                ++p;
            } else if (const int length = c & 0x80 ? checked_character(p, end_) : 0) {
                scratch_.append(p, static_cast<std::size_t>(length));
                p += length;
            } else {
                return decline_character(p);
            }
        }
        if (p != end_ && *p == quote)
            break;
        const char* blanks = p;
        int breaks = 0;  // after the first one
        bool leading_break = false;
        while (p != end_ && (*p == ' ' || *p == '\t' || is_break(*p))) {
            if (!is_break(*p)) {
                ++p;
                continue;
            }
            if (leading_blanks) {
                ++breaks;
            } else {
                leading_break = leading_blanks = true;
            }
            p_ = p;
            if (!skip_break())
                return false;
            p = p_;
            multi_line = true;
        }
        if (!leading_blanks) {
            scratch_.append(blanks, p);
        } else if (leading_break && breaks == 0) {
            scratch_ += ' ';
        } else {
            scratch_.append(static_cast<std::size_t>(breaks), '\n');
        }
    }
    text_ = scratch_;
    p_ = p + 1;
    return true;
}

// The escape at `p` (a backslash, not before a line break), as libyaml
// reads it.
bool Scanner::escape(const char*& p) {
    const char* const backslash = p;
    if (end_ - p < 2)
        return decline(DeclineReason::unterminated_quote, p);
    int digits = 0;
    switch (p[1]) {
        case '0':
            scratch_ += '\0';
            break;
        case 'a':
            scratch_ += '\a';
            break;
        case 'b':
            scratch_ += '\b';
            break;
        case 't':
        case '\t':
            scratch_ += '\t';
            break;
        case 'n':
            scratch_ += '\n';
            break;
        case 'v':
            scratch_ += '\v';
            break;
        case 'f':
            scratch_ += '\f';
            break;
        case 'r':
            scratch_ += '\r';
            break;
        case 'e':
            scratch_ += '\x1B';
            break;
        case ' ':
            scratch_ += ' ';
            break;
        case '"':
            scratch_ += '"';
            break;
        case '/':
            scratch_ += '/';
            break;
        case '\\':
            scratch_ += '\\';
            break;
        case 'N':
            scratch_ += "\xC2\x85";
            break;
        case '_':
            scratch_ += "\xC2\xA0";
            break;
        case 'L':
            scratch_ += "\xE2\x80\xA8";
            break;
        case 'P':
            scratch_ += "\xE2\x80\xA9";
            break;
        case 'x':
            digits = 2;
            break;
        case 'u':
            digits = 4;
            break;
        case 'U':
            digits = 8;
            break;
        default:
            return decline(DeclineReason::bad_escape, backslash);
    }
    p += 2;
    if (digits == 0)
        return true;
    if (end_ - p < digits)
        return decline(DeclineReason::bad_escape, backslash);
    std::uint32_t code = 0;
    for (int i = 0; i < digits; ++i) {
        const int digit = hex_value(p[i]);
        if (digit < 0)
            return decline(DeclineReason::bad_escape, backslash);
        code = code << 4 | static_cast<std::uint32_t>(digit);
    }
    p += digits;
    if (code >= 0xD800 && code <= 0xDFFF)
        return decline(DeclineReason::surrogate_escape, backslash);
    if (code > 0x10FFFF)
        return decline(DeclineReason::escape_beyond_unicode, backslash);
    if (code < 0x80) {
        scratch_ += static_cast<char>(code);
    } else if (code < 0x800) {
        scratch_ += static_cast<char>(0xC0 | code >> 6);
        scratch_ += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        scratch_ += static_cast<char>(0xE0 | code >> 12);
        scratch_ += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        scratch_ += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        scratch_ += static_cast<char>(0xF0 | code >> 18);
        scratch_ += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        scratch_ += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        scratch_ += static_cast<char>(0x80 | (code & 0x3F));
    }
    return true;
}

}  // namespace ombrix::yaml::block_scan

namespace ombrix::yaml {

std::optional<Tape> parse_block_yaml(std::string_view text, Decline* decline) {
    block_scan::Scanner scanner(text);
    std::optional<Tape> tape = scanner.run();
    if (!tape && decline)
        *decline = scanner.declined();
    return tape;
}

}  // namespace ombrix::yaml
