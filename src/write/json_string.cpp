#include "write/json_string.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ombrix::write {
namespace {

bool needs_escape(unsigned char c) {
    return c < 0x20 || c == '"' || c == '\\';
}

// The escape of one byte for which needs_escape holds.
char* escape_byte(char* out, unsigned char c) {
    static constexpr char hex[] = "0123456789abcdef";
    out[0] = '\\';
    char short_form = 0;
    switch (c) {
        case '"':
            short_form = '"';
            break;
        case '\\':
            short_form = '\\';
            break;
        case '\b':
            short_form = 'b';
            break;
        case '\f':
            short_form = 'f';
            break;
        case '\n':
            short_form = 'n';
            break;
        case '\r':
            short_form = 'r';
            break;
        case '\t':
            short_form = 't';
            break;
        default:
            std::memcpy(out + 1, "u00", 3);
            out[4] = hex[c >> 4];
            out[5] = hex[c & 0xF];
            return out + 6;
    }
    out[1] = short_form;
    return out + 2;
}

constexpr std::uint64_t ones = 0x0101010101010101;
constexpr std::uint64_t highs = ones * 0x80;

// Whether any byte of the word is zero; exact as a yes or no.
constexpr bool has_zero_byte(std::uint64_t x) {
    return ((x - ones) & ~x & highs) != 0;
}

// Whether any byte of the word needs an escape. The same in either byte
// order: the word is only tested, never taken apart.
constexpr bool word_needs_escape(std::uint64_t x) {
    const bool control = ((x - ones * 0x20) & ~x & highs) != 0;  // a byte below 0x20
    return control || has_zero_byte(x ^ (ones * '"')) || has_zero_byte(x ^ (ones * '\\'));
}

}  // namespace

char* escape_portable(char* out, std::string_view text, unsigned& high) {
    const char* p = text.data();
    const char* const end = p + text.size();
    std::uint64_t seen = 0;
    while (p < end) {
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if (word_needs_escape(word))
                break;
            std::memcpy(out, &word, 8);
            seen |= word;
            p += 8;
            out += 8;
        }
        // A byte at a time through the word that holds an escape, or the
        // tail shorter than a word.
        const char* const stop = end - p > 8 ? p + 8 : end;
        for (; p < stop; ++p) {
            const auto c = static_cast<unsigned char>(*p);
            seen |= c;
            if (needs_escape(c)) {
                out = escape_byte(out, c);
            } else {
                *out++ = static_cast<char>(c);
            }
        }
    }
    high |= (seen & highs) != 0;
    return out;
}

#if defined(__SSE2__)

namespace {

// One bit for each byte of `v` that needs an escape.
unsigned escape_mask(__m128i v) {
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1f)), v);
    const __m128i quote = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
    const __m128i backslash = _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(control, _mm_or_si128(quote, backslash))));
}

}  // namespace

// Each vector is stored before it is tested: a clean one is then done, and
// one with an escape keeps its clean front. A tail shorter than a vector is
// copied into the output first and tested there (the slack makes the
// vector's read safe; the bytes past the text are masked off), so nothing
// is read beyond the text.
char* escape_sse2(char* out, std::string_view text, unsigned& high) {
    const char* p = text.data();
    const char* const end = p + text.size();
    unsigned seen = 0;
    for (;;) {
        const auto left = static_cast<std::size_t>(end - p);
        unsigned mask = 0;
        if (left >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
            seen |= static_cast<unsigned>(_mm_movemask_epi8(v));
            mask = escape_mask(v);
            if (!mask) {
                p += 16;
                out += 16;
                continue;
            }
        } else {
            if (left == 0)
                break;
            std::memcpy(out, p, left);
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out));
            const unsigned valid = (1u << left) - 1;
            seen |= static_cast<unsigned>(_mm_movemask_epi8(v)) & valid;
            mask = escape_mask(v) & valid;
            if (!mask) {
                out += left;
                break;
            }
        }
        const int clean = std::countr_zero(mask);
        out = escape_byte(out + clean, static_cast<unsigned char>(p[clean]));
        p += clean + 1;
    }
    high |= seen;
    return out;
}

#endif

}  // namespace ombrix::write
