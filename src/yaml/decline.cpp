// The words for a fast front end's decline. Built apart from the front
// ends: only declines use it.
#include <algorithm>
#include <string>

#include "yaml/front_end.hpp"

namespace ombrix::yaml {

// Turns a fast front end's decline into words for a message, and sorts a rejected character into a
// decline reason. describe clamps the decline's offset to the text, derives line and column from
// it, and joins them with the names from the two name_of overloads. character_reason stands apart
// from that path: it looks only at the bytes from one offset and returns the reason that describe
// can later put into words. Nothing here keeps state, and the names are string literals, so the
// returned views stay valid for the whole run.
std::string_view name_of(FastFrontEnd front_end) {
    return front_end == FastFrontEnd::json ? "json" : "block";
}

std::string_view name_of(DeclineReason reason) {
    using enum DeclineReason;
    // There is no default case, so a compiler that warns about unhandled enumerators can point out
    // a reason added without words here.
    switch (reason) {
        case control_character:
            return "control character";
        case lone_carriage_return:
            return "carriage return without line feed";
        case del:
            return "DEL";
        case c1_control:
            return "C1 control";
        case unicode_line_break:
            return "Unicode line break";
        case byte_order_mark:
            return "byte order mark past the start";
        case noncharacter:
            return "noncharacter U+FFFE or U+FFFF";
        case malformed_utf8:
            return "malformed UTF-8";
        case tab_in_indentation:
            return "tab in indentation";
        case tab_as_separator:
            return "tab between tokens";
        case tab_in_plain_scalar:
            return "tab in a plain scalar";
        case no_document:
            return "no document";
        case root_scalar:
            return "scalar at the root";
        case root_flow_collection:
            return "flow collection at the root";
        case directive:
            return "directive";
        case second_document:
            return "second document";
        case document_end_marker:
            return "document end marker";
        case nesting_limit:
            return "nesting limit";
        case tag:
            return "tag";
        case anchor:
            return "anchor";
        case alias:
            return "alias";
        case flow_mapping:
            return "flow mapping";
        case nested_flow_collection:
            return "nested flow collection";
        case flow_sequence_over_lines:
            return "flow sequence over lines";
        case colon_in_flow_sequence:
            return "colon in a flow sequence";
        case comment_in_flow_sequence:
            return "comment in a flow sequence";
        case stray_flow_indicator:
            return "stray flow indicator";
        case block_indicator_in_flow:
            return "block indicator in a flow sequence";
        case explicit_key:
            return "explicit key or value indicator";
        case complex_key:
            return "complex key";
        case multi_line_key:
            return "key over several lines";
        case long_key:
            return "key longer than 1024 characters";
        case missing_colon:
            return "mapping line without a key";
        case colon_without_space:
            return "colon without a space after it";
        case unexpected_indentation:
            return "unexpected indentation";
        case mapping_on_key_line:
            return "mapping on a key's line";
        case entry_on_key_line:
            return "sequence entry on a key's line";
        case key_in_plain_scalar:
            return "key in a multi-line plain scalar";
        case text_after_node:
            return "text after a node";
        case reserved_indicator:
            return "reserved indicator";
        case directive_indicator:
            return "directive indicator starting a scalar";
        case indentation_indicator:
            return "indentation indicator";
        case block_scalar_header:
            return "text in a block scalar header";
        case bad_escape:
            return "unknown or malformed escape";
        case surrogate_escape:
            return "surrogate escape";
        case escape_beyond_unicode:
            return "escape beyond U+10FFFF";
        case unterminated_quote:
            return "unterminated quoted scalar";
        case document_marker_in_quote:
            return "document marker in a quoted scalar";
        case not_one_object:
            return "not one JSON object";
        case tab_around_object:
            return "tab around the JSON object";
        case invalid_json:
            return "invalid JSON";
        case line_break_before_colon:
            return "line break before a key's colon";
    }
    // Reached only by a value that matches no case, such as an integer cast to the enum; without
    // it the function would end without returning.
    return "unknown";
}

std::string describe(const Decline& decline, std::string_view text) {
    // An offset past the end is reported as the end of the text, which also keeps both loops
    // within bounds.
    const std::size_t offset = std::min(decline.offset, text.size());
    std::size_t line = 1;
    std::size_t line_start = 0;
    // Stops before the offset, so a decline at a line feed belongs to the line which that feed
    // ends. A carriage return alone starts no new line.
    for (std::size_t at = 0; at < offset; ++at) {
        if (text[at] == '\n') {
            ++line;
            line_start = at + 1;
        }
    }
    std::size_t column = 1;  // in characters
    // UTF-8 continuation bytes have the form 10xxxxxx; skipping them counts each multi-byte
    // character once, at its lead byte.
    for (std::size_t at = line_start; at < offset; ++at)
        column += (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
    std::string out = "the ";
    out += name_of(decline.front_end);
    out += " front end declined: ";
    out += name_of(decline.reason);
    out += " at line " + std::to_string(line) + " column " + std::to_string(column) + " (byte " +
           std::to_string(offset) + ")";
    return out;
}

// Expects the offset of a character already rejected: whatever matches no test ends as malformed
// UTF-8, even a plain letter.
DeclineReason character_reason(std::string_view text, std::size_t at) {
    // Reads past the end give 0, so a sequence cut off by the end of the text fails the tests on
    // its later bytes and falls through to malformed UTF-8. The cast keeps bytes from 0x80 up
    // positive where char is signed.
    const auto byte = [&](std::size_t offset) {
        return at + offset < text.size() ? static_cast<unsigned char>(text[at + offset]) : 0;
    };
    const unsigned char lead = byte(0);
    // Carriage return and tab lie below 0x20 too, so they must be tested before the general
    // control character range.
    if (lead == '\r')
        return DeclineReason::lone_carriage_return;
    if (lead == '\t')
        return DeclineReason::tab_as_separator;
    if (lead < 0x20)
        return DeclineReason::control_character;
    if (lead == 0x7F)
        return DeclineReason::del;
    // C2 80 to C2 9F encode U+0080 to U+009F. Within them C2 85 is U+0085, next line, which is
    // reported as a line break instead of a C1 control.
    if (lead == 0xC2 && byte(1) >= 0x80 && byte(1) < 0xA0)
        return byte(1) == 0x85 ? DeclineReason::unicode_line_break : DeclineReason::c1_control;
    // E2 80 A8 and E2 80 A9 are U+2028 and U+2029, the line and paragraph separators.
    if (lead == 0xE2 && byte(1) == 0x80 && (byte(2) == 0xA8 || byte(2) == 0xA9))
        return DeclineReason::unicode_line_break;
    if (lead == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF)
        return DeclineReason::byte_order_mark;
    // EF BF BE and EF BF BF are well-formed encodings of U+FFFE and U+FFFF, so they get their own
    // reason ahead of the malformed fallback.
    if (lead == 0xEF && byte(1) == 0xBF && (byte(2) == 0xBE || byte(2) == 0xBF))
        return DeclineReason::noncharacter;
    return DeclineReason::malformed_utf8;
}

}  // namespace ombrix::yaml
