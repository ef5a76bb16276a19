// What the fuzz targets share: the input as text, and failing loudly.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace ombrix::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Reports a broken invariant and aborts, so that libFuzzer keeps the input.
// Long texts are cut: the input itself is saved whole.
[[noreturn]] inline void fail(std::string_view what, std::string_view left = {},
                              std::string_view right = {}) {
    constexpr std::size_t shown = 2000;
    std::fprintf(stderr, "\n*** %.*s\n", static_cast<int>(what.size()), what.data());
    for (const std::string_view text : {left, right}) {
        if (!text.empty())
            std::fprintf(stderr, "--- %.*s%s\n", static_cast<int>(std::min(text.size(), shown)),
                         text.data(), text.size() > shown ? " [...]" : "");
    }
    std::abort();
}

inline void check(bool holds, std::string_view what, std::string_view left = {},
                  std::string_view right = {}) {
    if (!holds)
        fail(what, left, right);
}

}  // namespace ombrix::fuzz
