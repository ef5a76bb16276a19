// The identity of set elements and map keys: what makes two of them "the
// same" when a set drops repeats or a map replaces a value. A record held in
// a set names its identity in its description (`identity`); strings are
// their own identity.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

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

}  // namespace ombrix::describe
