// The identity of set elements and map keys: what makes two of them "the
// same" when a set drops repeats or a map replaces a value. A record held in
// a set names its identity in its description (`identity`); strings are
// their own identity.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <tuple>

namespace ombrix::describe {

template <class T>
struct Identity;

template <>
struct Identity<std::string_view> {
    static std::string_view key(std::string_view value) { return value; }
};

template <class T>
auto identity_of(const T& value) {
    return Identity<T>::key(value);
}

// Hashes identity keys: strings, tuples of keys, and types with hash().
struct IdentityHash {
    std::size_t operator()(std::string_view text) const {
        return std::hash<std::string_view>{}(text);
    }
    template <class T>
    requires requires(const T& value) {
        { value.hash() } -> std::convertible_to<std::size_t>;
    }
    std::size_t operator()(const T& value) const { return value.hash(); }
    template <class... Ts>
    std::size_t operator()(const std::tuple<Ts...>& values) const {
        std::size_t seed = 0;
        std::apply([&](const auto&... parts) { ((seed = combine(seed, (*this)(parts))), ...); },
                   values);
        return seed;
    }
    static std::size_t combine(std::size_t seed, std::size_t hash) {
        return seed ^ (hash + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
    }
};

}  // namespace ombrix::describe
