#include "write/yaml_safe_json.hpp"

#include <cstdio>

namespace ombrix::write {
namespace {

// The length of the character at `i` that YAML does not take raw, with its
// code point; 0 for any other.
std::size_t not_yaml_printable(std::string_view text, std::size_t i, unsigned& code) {
    const auto byte = [&](std::size_t at) {
        return at < text.size() ? static_cast<unsigned char>(text[at]) : 0u;
    };
    if (byte(i) == 0x7F) {
        code = 0x7F;
        return 1;
    }
    if (byte(i) == 0xC2 && byte(i + 1) >= 0x80 && byte(i + 1) <= 0x9F) {
        code = byte(i + 1);
        return 2;
    }
    const bool bom = byte(i) == 0xEF && byte(i + 1) == 0xBB && byte(i + 2) == 0xBF;
    const bool nonchar = byte(i) == 0xEF && byte(i + 1) == 0xBF &&
                         (byte(i + 2) == 0xBE || byte(i + 2) == 0xBF);
    // U+2028 and U+2029: line breaks to YAML, folded in a quoted scalar.
    const bool line_break = byte(i) == 0xE2 && byte(i + 1) == 0x80 &&
                            (byte(i + 2) == 0xA8 || byte(i + 2) == 0xA9);
    if (bom || nonchar || line_break) {
        code = ((byte(i) & 0x0F) << 12) | ((byte(i + 1) & 0x3F) << 6) | (byte(i + 2) & 0x3F);
        return 3;
    }
    return 0;
}

}  // namespace

std::string yaml_safe_json(std::string_view json) {
    std::string out;
    out.reserve(json.size());
    std::size_t copied = 0;
    for (std::size_t i = 0; i < json.size(); ++i) {
        unsigned code = 0;
        const std::size_t length = not_yaml_printable(json, i, code);
        if (length == 0)
            continue;
        out.append(json, copied, i - copied);
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04X", code);
        out += escape;
        i += length - 1;
        copied = i + 1;
    }
    out.append(json, copied);
    return out;
}

}  // namespace ombrix::write
