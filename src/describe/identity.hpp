// The identity of set elements and map keys: what makes two of them "the
// same" when a set drops repeats or a map replaces a value. A record held in
// a set names its identity in its description (`identity`); strings are
// their own identity.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

namespace ombrix::describe {

// `Identity<T>::key(value)` gives the key that stands for a value in a set
// or a map: a value equal, and hashed, like every value it is the same as.
template <class T>
struct Identity;

template <class T>
auto identity_of(const T& value) {
    return Identity<T>::key(value);
}

template <class T>
using IdentityKey = decltype(identity_of(std::declval<const T&>()));

// Numbers, enumerations and texts are their own identity.
template <class T>
requires(std::is_arithmetic_v<T> || std::is_enum_v<T> ||
         std::same_as<T, std::string_view>) struct Identity<T> {
    static T key(const T& value) { return value; }
};

template <class T>
struct Identity<std::optional<T>> {
    static std::optional<IdentityKey<T>> key(const std::optional<T>& value) {
        if (!value)
            return std::nullopt;
        return identity_of(*value);
    }
};

template <class T>
struct Identity<std::vector<T>> {
    static std::vector<IdentityKey<T>> key(const std::vector<T>& values) {
        std::vector<IdentityKey<T>> keys;
        keys.reserve(values.size());
        for (const T& value : values)
            keys.push_back(identity_of(value));
        return keys;
    }
};

// Hashes identity keys of any composition: texts, numbers, enumerations,
// types with hash(), and tuples, variants, optionals and vectors of them.
struct IdentityHash {
    std::size_t operator()(std::string_view text) const {
        return std::hash<std::string_view>{}(text);
    }
    template <class T>
    requires(std::is_arithmetic_v<T> || std::is_enum_v<T>) std::size_t operator()(T value) const {
        return mix(static_cast<std::uint64_t>(std::hash<T>{}(value)));
    }
    template <class T>
    requires requires(const T& value) {
        { value.hash() } -> std::convertible_to<std::size_t>;
    }
    std::size_t operator()(const T& value) const { return value.hash(); }
    std::size_t operator()(std::monostate) const { return 0; }
    template <class... Ts>
    std::size_t operator()(const std::tuple<Ts...>& parts) const {
        std::size_t seed = 0;
        std::apply([&](const auto&... part) { ((seed = combine(seed, (*this)(part))), ...); },
                   parts);
        return seed;
    }
    template <class... Ts>
    std::size_t operator()(const std::variant<Ts...>& value) const {
        const std::size_t form = mix(value.index());
        return combine(form, std::visit([&](const auto& held) { return (*this)(held); }, value));
    }
    template <class T>
    std::size_t operator()(const std::optional<T>& value) const {
        return value ? combine(1, (*this)(*value)) : 0;
    }
    template <class T>
    std::size_t operator()(const std::vector<T>& values) const {
        std::size_t seed = mix(values.size());
        for (const T& value : values)
            seed = combine(seed, (*this)(value));
        return seed;
    }

    static std::size_t combine(std::size_t seed, std::size_t hash) {
        return seed ^ (hash + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
    }
    // Spreads small numbers over all bits: the flat index uses the low ones.
    static std::size_t mix(std::uint64_t value) {
        value ^= value >> 33;
        value *= 0xff51afd7ed558ccdULL;
        value ^= value >> 33;
        return static_cast<std::size_t>(value);
    }
};

// Key to position, for telling repeats in large sets and maps: open
// addressing in one array, so a million keys cost one allocation rather
// than a million nodes.
template <class Key>
class FlatIndex {
  public:
    // The position recorded for `key`, or records `position` and returns
    // nothing.
    std::optional<std::size_t> find_or_add(const Key& key, std::size_t position) {
        if (4 * (size_ + 1) > 3 * slots_.size())
            grow();
        const auto hash = static_cast<std::uint32_t>(IdentityHash{}(key));
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (slot.position_plus_one == 0) {
                slot = Slot{key, hash, static_cast<std::uint32_t>(position + 1)};
                ++size_;
                return std::nullopt;
            }
            if (slot.hash == hash && slot.key == key)
                return slot.position_plus_one - 1;
        }
    }

    // The position recorded for `key`, if any.
    std::optional<std::size_t> find(const Key& key) const {
        if (slots_.empty())
            return std::nullopt;
        const auto hash = static_cast<std::uint32_t>(IdentityHash{}(key));
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& slot = slots_[i];
            if (slot.position_plus_one == 0)
                return std::nullopt;
            if (slot.hash == hash && slot.key == key)
                return slot.position_plus_one - 1;
        }
    }

  private:
    struct Slot {
        Key key{};
        std::uint32_t hash = 0;
        std::uint32_t position_plus_one = 0;  // 0: an empty slot
    };

    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
        const std::size_t mask = slots_.size() - 1;
        for (Slot& slot : old) {
            if (slot.position_plus_one == 0)
                continue;
            std::size_t i = slot.hash & mask;
            while (slots_[i].position_plus_one != 0)
                i = (i + 1) & mask;
            slots_[i] = std::move(slot);
        }
    }

    std::vector<Slot> slots_;
    std::size_t size_ = 0;
};

// Tells elements or keys seen before, by identity: a linear scan while there
// are few (most sets and maps are small), a hash index beyond that.
template <class Key>
class SeenKeys {
  public:
    // The position recorded for `key`, or records `position` for it and
    // returns nothing.
    std::optional<std::size_t> find_or_add(const Key& key, std::size_t position) {
        if (few_count_ <= linear_limit) {
            for (std::size_t i = 0; i < few_count_; ++i) {
                if (few_[i].first == key)
                    return few_[i].second;
            }
            if (few_count_ < linear_limit) {
                few_[few_count_++] = {key, position};
                return std::nullopt;
            }
            for (const auto& [seen, at] : few_)
                index_.find_or_add(seen, at);
            few_count_ = linear_limit + 1;  // from now on the index holds them all
        }
        return index_.find_or_add(key, position);
    }

  private:
    static constexpr std::size_t linear_limit = 16;
    std::array<std::pair<Key, std::size_t>, linear_limit> few_{};
    std::size_t few_count_ = 0;
    FlatIndex<Key> index_;
};

}  // namespace ombrix::describe
