// The identity of set elements and map keys: what makes two of them "the
// same" when a set drops repeats or a map replaces a value. A record held in
// a set names its identity in its description (`identity`); strings are
// their own identity.
//
// Identities are hashed under a secret key drawn once per process, so that
// no document can be written whose elements all land in one bucket and make
// reading it quadratic.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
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

// ---- Keyed hashing -------------------------------------------------------

struct HashSecret {
    std::uint64_t k0 = 0;
    std::uint64_t k1 = 0;
};

// A key of random bytes from the operating system.
HashSecret draw_hash_secret();

// The key of every identity hash: drawn on first use, then never changed.
inline const HashSecret& hash_secret() {
    static const HashSecret secret = draw_hash_secret();
    return secret;
}

// SipHash-1-3: one compression round per word, three to finish.
class SipHash {
  public:
    explicit SipHash(const HashSecret& secret)
        : v0_(secret.k0 ^ 0x736f6d6570736575ULL),
          v1_(secret.k1 ^ 0x646f72616e646f6dULL),
          v2_(secret.k0 ^ 0x6c7967656e657261ULL),
          v3_(secret.k1 ^ 0x7465646279746573ULL) {}

    void word(std::uint64_t m) {
        v3_ ^= m;
        round();
        v0_ ^= m;
    }

    // The last word holds the length's low byte on top of the bytes left.
    std::uint64_t finish(std::uint64_t last) {
        word(last);
        v2_ ^= 0xff;
        round();
        round();
        round();
        return v0_ ^ v1_ ^ v2_ ^ v3_;
    }

  private:
    void round() {
        v0_ += v1_;
        v1_ = std::rotl(v1_, 13);
        v1_ ^= v0_;
        v0_ = std::rotl(v0_, 32);
        v2_ += v3_;
        v3_ = std::rotl(v3_, 16);
        v3_ ^= v2_;
        v0_ += v3_;
        v3_ = std::rotl(v3_, 21);
        v3_ ^= v0_;
        v2_ += v1_;
        v1_ = std::rotl(v1_, 17);
        v1_ ^= v2_;
        v2_ = std::rotl(v2_, 32);
    }

    std::uint64_t v0_, v1_, v2_, v3_;
};

// Little-endian words, as SipHash reads its input; `count` bytes of at most
// eight, the rest zero.
inline std::uint64_t load_word(const char* bytes, std::size_t count) {
    unsigned char buffer[8] = {};
    if (count > 0)  // an empty text may have no bytes at all
        std::memcpy(buffer, bytes, count);
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < 8; ++i)
        word |= std::uint64_t{buffer[i]} << (8 * i);
    return word;
}

inline std::size_t keyed_hash(std::string_view bytes) {
    SipHash hash(hash_secret());
    const std::size_t whole = bytes.size() / 8 * 8;
    for (std::size_t i = 0; i < whole; i += 8)
        hash.word(load_word(bytes.data() + i, 8));
    const std::uint64_t last =
        load_word(bytes.data() + whole, bytes.size() - whole) | (std::uint64_t{bytes.size()} << 56);
    return static_cast<std::size_t>(hash.finish(last));
}

// The same as the hash of the number's eight bytes, little-endian.
inline std::size_t keyed_hash(std::uint64_t value) {
    SipHash hash(hash_secret());
    hash.word(value);
    return static_cast<std::size_t>(hash.finish(std::uint64_t{8} << 56));
}

// ---- Identities ----------------------------------------------------------

// Integers, enumerations and texts are their own identity.
template <class T>
requires(std::integral<T> || std::is_enum_v<T> ||
         std::same_as<T, std::string_view>) struct Identity<T> {
    static T key(const T& value) { return value; }
};

// A floating-point number stands for itself, except that every NaN is the
// same as every other (equality must hold for a value and itself, or a set
// could never find a repeat), and 0.0 and -0.0, equal, hash alike.
struct FloatKey {
    double value = 0;

    bool operator==(const FloatKey& other) const {
        return value == other.value || (std::isnan(value) && std::isnan(other.value));
    }
    std::size_t hash() const {
        constexpr std::uint64_t any_nan = 0x7ff8000000000000ULL;
        if (std::isnan(value))
            return keyed_hash(any_nan);
        return keyed_hash(std::bit_cast<std::uint64_t>(value == 0 ? 0.0 : value));
    }
};

template <std::floating_point T>
struct Identity<T> {
    static FloatKey key(T value) { return {static_cast<double>(value)}; }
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

// Hashes identity keys of any composition: texts, integers, enumerations,
// types with hash(), and tuples, variants, optionals and vectors of them.
struct IdentityHash {
    std::size_t operator()(std::string_view text) const { return keyed_hash(text); }
    template <class T>
    requires(std::integral<T> || std::is_enum_v<T>) std::size_t operator()(T value) const {
        return keyed_hash(static_cast<std::uint64_t>(value));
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
        const std::size_t form = keyed_hash(std::uint64_t{value.index()});
        return combine(form, std::visit([&](const auto& held) { return (*this)(held); }, value));
    }
    template <class T>
    std::size_t operator()(const std::optional<T>& value) const {
        return value ? combine(1, (*this)(*value)) : 0;
    }
    template <class T>
    std::size_t operator()(const std::vector<T>& values) const {
        std::size_t seed = keyed_hash(std::uint64_t{values.size()});
        for (const T& value : values)
            seed = combine(seed, (*this)(value));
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
        const std::size_t hash = IdentityHash{}(key);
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

    // Room for `count` keys at once, so that an index whose size is known
    // ahead is not rebuilt on the way there.
    void reserve(std::size_t count) {
        std::size_t slots = 64;
        while (4 * count > 3 * slots)
            slots *= 2;
        if (slots > slots_.size())
            grow_to(slots);
    }

    // The position recorded for `key`, if any.
    std::optional<std::size_t> find(const Key& key) const {
        if (slots_.empty())
            return std::nullopt;
        const std::size_t hash = IdentityHash{}(key);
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
        std::size_t hash = 0;                 // all of it: equal low bits alone say little
        std::uint32_t position_plus_one = 0;  // 0: an empty slot
    };

    void grow() { grow_to(slots_.empty() ? 64 : slots_.size() * 2); }

    void grow_to(std::size_t slots) {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(slots, Slot{});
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
// are few (most sets and maps are small), a hash index beyond that. Sets
// nest as deep as documents do, with one of these on the stack for each
// level: what it holds is on the heap, made when the first key comes.
template <class Key>
class SeenKeys {
  public:
    // The position recorded for `key`, or records `position` for it and
    // returns nothing.
    std::optional<std::size_t> find_or_add(const Key& key, std::size_t position) {
        if (!seen_)
            seen_ = std::make_unique<Seen>();
        return seen_->find_or_add(key, position);
    }

  private:
    static constexpr std::size_t linear_limit = 16;

    struct Seen {
        std::optional<std::size_t> find_or_add(const Key& key, std::size_t position) {
            if (few_count <= linear_limit) {
                for (std::size_t i = 0; i < few_count; ++i) {
                    if (few[i].first == key)
                        return few[i].second;
                }
                if (few_count < linear_limit) {
                    few[few_count++] = {key, position};
                    return std::nullopt;
                }
                for (const auto& [seen, at] : few)
                    index.find_or_add(seen, at);
                few_count = linear_limit + 1;  // from now on the index holds them all
            }
            return index.find_or_add(key, position);
        }

        std::array<std::pair<Key, std::size_t>, linear_limit> few{};
        std::size_t few_count = 0;
        FlatIndex<Key> index;
    };

    std::unique_ptr<Seen> seen_;
};

}  // namespace ombrix::describe
