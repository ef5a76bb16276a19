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

template <class Word>
constexpr Word ones = static_cast<Word>(~Word{0}) / 0xFF;
template <class Word>
constexpr Word highs = ones<Word> * 0x80;

// Whether any byte of the word is zero; exact as a yes or no.
template <class Word>
constexpr bool has_zero_byte(Word x) {
    return static_cast<Word>((x - ones<Word>)&~x & highs<Word>) != 0;
}

// Whether any byte of the word needs an escape. The same in either byte
// order: the word is only tested, never taken apart.
template <class Word>
constexpr bool word_needs_escape(Word x) {
    // A byte below 0x20 (exact as a yes or no for a bound up to 0x80).
    const bool control = static_cast<Word>((x - ones<Word> * 0x20) & ~x & highs<Word>) != 0;
    return control || has_zero_byte<Word>(x ^ (ones<Word> * '"')) ||
           has_zero_byte<Word>(x ^ (ones<Word> * '\\'));
}

template <class Word>
Word load(const char* from) {
    Word word;
    std::memcpy(&word, from, sizeof word);
    return word;
}

template <class Word>
void store(char* to, Word word) {
    std::memcpy(to, &word, sizeof word);
}

// Bytes from 4 to 16 as two words that may overlap, copied when neither
// needs an escape.
template <class Word>
bool copy_clean_pair(char* out, const char* p, std::size_t size, std::uint64_t& seen) {
    const Word first = load<Word>(p);
    const Word last = load<Word>(p + size - sizeof(Word));
    if (word_needs_escape(first) || word_needs_escape(last))
        return false;
    store(out, first);
    store(out + size - sizeof(Word), last);
    seen |= first | last;
    return true;
}

// A tail of 1 to 15 bytes, copied whole when none needs an escape (false,
// and nothing written, when one does). Read in words within the text, not
// a byte past it.
bool copy_clean_tail(char* out, const char* p, std::size_t size, std::uint64_t& seen) {
    if (size >= 8)
        return copy_clean_pair<std::uint64_t>(out, p, size, seen);
    if (size >= 4)
        return copy_clean_pair<std::uint32_t>(out, p, size, seen);
    // The first, the middle and the last byte cover one to three.
    const auto first = static_cast<unsigned char>(p[0]);
    const auto middle = static_cast<unsigned char>(p[size / 2]);
    const auto last = static_cast<unsigned char>(p[size - 1]);
    if (needs_escape(first) || needs_escape(middle) || needs_escape(last))
        return false;
    out[0] = static_cast<char>(first);
    out[size / 2] = static_cast<char>(middle);
    out[size - 1] = static_cast<char>(last);
    seen |= first | middle | last;
    return true;
}

// A byte at a time, escapes and all, from `p` to `stop`.
char* escape_bytes(char* out, const char* p, const char* stop, std::uint64_t& seen) {
    for (; p < stop; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        seen |= c;
        if (needs_escape(c)) {
            out = escape_byte(out, c);
        } else {
            *out++ = static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

char* escape_portable(char* out, std::string_view text, unsigned& high) {
    const char* p = text.data();
    const char* const end = p + text.size();
    std::uint64_t seen = 0;
    while (end - p >= 8) {
        const auto word = load<std::uint64_t>(p);
        if (word_needs_escape(word)) {
            // Through the word that holds an escape, a byte at a time.
            out = escape_bytes(out, p, p + 8, seen);
        } else {
            store(out, word);
            seen |= word;
            out += 8;
        }
        p += 8;
    }
    const auto left = static_cast<std::size_t>(end - p);
    if (left && copy_clean_tail(out, p, left, seen)) {
        out += left;
    } else {
        out = escape_bytes(out, p, end, seen);
    }
    high |= (seen & highs<std::uint64_t>) != 0;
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
// one with an escape keeps its clean front. A tail shorter than a vector
// goes in words.
char* escape_sse2(char* out, std::string_view text, unsigned& high) {
    const char* p = text.data();
    const char* const end = p + text.size();
    unsigned seen = 0;
    std::uint64_t tail_seen = 0;
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
        seen |= static_cast<unsigned>(_mm_movemask_epi8(v));
        const unsigned mask = escape_mask(v);
        if (!mask) {
            p += 16;
            out += 16;
            continue;
        }
        const int clean = std::countr_zero(mask);
        out = escape_byte(out + clean, static_cast<unsigned char>(p[clean]));
        p += clean + 1;
    }
    const auto left = static_cast<std::size_t>(end - p);
    if (left && copy_clean_tail(out, p, left, tail_seen)) {
        out += left;
    } else {
        out = escape_bytes(out, p, end, tail_seen);
    }
    high |= seen | ((tail_seen & highs<std::uint64_t>) != 0);
    return out;
}

#endif

}  // namespace ombrix::write
