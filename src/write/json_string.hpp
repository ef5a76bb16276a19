// The body of a JSON string: the text copied in runs between the bytes that
// need an escape (control characters, '"' and '\'), found a word or a
// vector at a time. Other bytes, 0x7f and UTF-8 sequences among them, are
// copied as they are.
#pragma once

#include <cstddef>
#include <string_view>

namespace ombrix::write {

// The most bytes one byte of text takes in the output ("\u001f").
inline constexpr std::size_t max_escape_length = 6;

// Both write the body of `text` (no quotes) at `out`, which has room for
// max_escape_length * text.size() bytes, and return the end of what they
// wrote. `high` gets a nonzero bit when the text holds a byte
// of 0x80 or more (the output is then not ASCII); it is never cleared.
// Word at a time, for any target.
char* escape_portable(char* out, std::string_view text, unsigned& high);
#if defined(__SSE2__)
// Sixteen bytes at a time.
char* escape_sse2(char* out, std::string_view text, unsigned& high);
#endif

inline char* escape_string(char* out, std::string_view text, unsigned& high) {
#if defined(__SSE2__)
    return escape_sse2(out, text, high);
#else
    return escape_portable(out, text, high);
#endif
}

}  // namespace ombrix::write
