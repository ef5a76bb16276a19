// Front ends that are faster than libyaml on the texts they know: JSON, and
// the block style that ORT writes. Each writes the tape libyaml would write
// for the text, events, texts and flags alike, but no positions: every
// mark is 0:0. A fast front end never reports an error. On anything it
// does not take whole (a construct it does not know, a text libyaml might
// refuse or read otherwise, a second document) it declines, and libyaml
// reads the text. A reader that fails on a fast tape reads the text again
// through libyaml, whose tape has the positions the message needs.
//
// A decline says why: the construct met and the byte where it starts. Only
// a declining front end spends anything on that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "yaml/tape.hpp"

namespace ombrix::yaml {

enum class FastFrontEnd : std::uint8_t { json, block };

// What a fast front end met where it declined.
enum class DeclineReason : std::uint8_t {
    // Characters, wherever they stand.
    control_character,  // a C0 control other than tab and line feed
    lone_carriage_return,
    del,
    c1_control,          // U+0080 to U+009F, NEL aside
    unicode_line_break,  // NEL, U+2028, U+2029: line breaks to libyaml
    byte_order_mark,     // past the start of the text
    noncharacter,        // U+FFFE, U+FFFF
    malformed_utf8,
    // Tabs outside scalars, and in plain ones.
    tab_in_indentation,
    tab_as_separator,
    tab_in_plain_scalar,
    // The document.
    no_document,  // nothing but comments and blank lines
    root_scalar,
    root_flow_collection,
    directive,
    second_document,
    document_end_marker,
    nesting_limit,
    // Node properties.
    tag,
    anchor,
    alias,
    // Flow collections beyond `{}` and one line of scalars in `[...]`.
    flow_mapping,
    nested_flow_collection,
    flow_sequence_over_lines,
    colon_in_flow_sequence,
    comment_in_flow_sequence,
    stray_flow_indicator,     // `,`, `]` or `}` out of place
    block_indicator_in_flow,  // `- `, `|` or `>` in a flow sequence
    // Keys.
    explicit_key,  // `? ` or `: ` where a key would start
    complex_key,   // a flow collection or a block scalar as a key
    multi_line_key,
    long_key,             // more than 1024 characters to its colon
    missing_colon,        // a line of a mapping that holds no key
    colon_without_space,  // `"a":b`
    // Block structure.
    unexpected_indentation,  // a line that fits no open collection
    mapping_on_key_line,     // `a: b: c`
    entry_on_key_line,       // `a: - b`
    key_in_plain_scalar,     // a `key:` on a continuation line
    text_after_node,
    reserved_indicator,   // `@` or `` ` `` starting a scalar
    directive_indicator,  // `%` starting a scalar
    indentation_indicator,
    block_scalar_header,  // anything but a chomping indicator and a comment
    // Quoted scalars.
    bad_escape,  // unknown, or short of hexadecimal digits
    surrogate_escape,
    escape_beyond_unicode,
    unterminated_quote,
    document_marker_in_quote,
    // JSON.
    not_one_object,  // the text is not one object with spaces and line breaks around
    tab_around_object,
    invalid_json,  // not JSON
    line_break_before_colon,
};

// Where and why a fast front end declined a text. `offset` is the byte of
// the text where the construct starts.
struct Decline {
    FastFrontEnd front_end = FastFrontEnd::block;
    DeclineReason reason = DeclineReason::invalid_json;
    std::size_t offset = 0;
};

// "json", "block".
std::string_view name_of(FastFrontEnd front_end);
// The reason in words: "anchor", "tab in indentation", ...
std::string_view name_of(DeclineReason reason);
// One line for people: "the block front end declined: anchor at line 3
// column 5 (byte 40)". Counts the lines up to the offset.
std::string describe(const Decline& decline, std::string_view text);

// What is wrong with the character at `at`, which a front end refuses: a
// control, DEL, a character libyaml refuses or reads as a line break, a
// byte order mark, or bytes that are no UTF-8.
DeclineReason character_reason(std::string_view text, std::size_t at);

// A JSON text: an object, with nothing but whitespace around it.
std::optional<Tape> parse_json(std::string_view text, Decline* decline = nullptr);

// One block-style document of the subset ORT writes.
std::optional<Tape> parse_block_yaml(std::string_view text, Decline* decline = nullptr);

// The fast front end that fits the text, if one takes it; if not, and
// `decline` is given, it says which front end declined and why.
std::optional<Tape> parse_fast(std::string_view text, Decline* decline = nullptr);

// Whether two tapes hold the same events with the same texts and flags, and
// the same outcome; marks aside. Otherwise `difference` says where they part.
bool same_events(const Tape& left, const Tape& right, std::string& difference);

}  // namespace ombrix::yaml
