// Codecs: for each value type of the model, how it is read from the event
// tape (`read`) and how it is read again from a buffered generic value
// (`read_buffered`, for merged keys and tried forms). Records get theirs
// from their description (describe/record.hpp); this file holds the scalars
// and containers. Values are written (JSON, the Python view) by walking
// their type descriptors (describe/type_descriptor.hpp).
//
// Buffered reading is stricter than reading the tape: a string takes only a
// value that was buffered as a string (an unquoted 1234 is an integer, not
// text), numbers take only numbers.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "describe/conversion.hpp"
#include "describe/identity.hpp"
#include "describe/yaml_value.hpp"
#include "memory/big_buffer.hpp"
#include "read/reader.hpp"

namespace ombrix::describe {

template <class T, class Enable = void>
struct Codec;

// What every codec offers; a field's own codec must offer the same, so that
// a field is read by one rule whichever way it is reached.
template <class C, class T>
concept CodecFor = requires(Reader& reader, const Path& path, const YamlValue& buffered,
                            Conversion& conversion, T& out) {
    { C::read(reader, std::size_t{}, path, out) } -> std::same_as<bool>;
    { C::read_buffered(buffered, out, conversion) } -> std::same_as<bool>;
};

template <>
struct Codec<Text> {
    static constexpr std::string_view expecting = "a string";

    // Any scalar, taken as its text exactly as written.
    static bool read(Reader& reader, std::size_t index, const Path& path, Text& out) {
        if (!reader.resolve(index))
            return false;
        const Event& e = reader.event(index);
        if (e.kind != EventKind::Scalar) {
            return reader.fail_invalid_type(index, expecting, path);
        }
        out = reader.keep(reader.text(e));
        return true;
    }
    static bool read_buffered(const YamlValue& value, Text& out, Conversion& conversion) {
        if (value.kind != YamlValue::Kind::String)
            return conversion.fail_invalid_type(value, expecting);
        out = conversion.keep(value.text);
        return true;
    }
};

template <>
struct Codec<bool> {
    static constexpr std::string_view expecting = "a boolean";

    static bool read(Reader& reader, std::size_t index, const Path& path, bool& out) {
        if (!reader.resolve(index))
            return false;
        const Event& e = reader.event(index);
        if (e.kind == EventKind::Scalar && e.plain) {
            if (auto value = yaml::parse_bool(reader.text(e))) {
                out = *value;
                return true;
            }
        }
        return reader.fail_invalid_type(index, expecting, path);
    }
    static bool read_buffered(const YamlValue& value, bool& out, Conversion& conversion) {
        if (value.kind != YamlValue::Kind::Bool)
            return conversion.fail_invalid_type(value, expecting);
        out = value.boolean;
        return true;
    }
};

// Unsigned integers of 8 to 64 bits: read as 64 bits, then range-checked.
template <class U>
requires(std::unsigned_integral<U> && !std::same_as<U, bool>) struct Codec<U> {
    static constexpr std::string_view expecting = sizeof(U) == 1   ? "u8"
                                                  : sizeof(U) == 2 ? "u16"
                                                  : sizeof(U) == 4 ? "u32"
                                                                   : "u64";

    static bool read(Reader& reader, std::size_t index, const Path& path, U& out) {
        if (!reader.resolve(index))
            return false;
        const Event& e = reader.event(index);
        if (e.kind == EventKind::Scalar && e.plain) {
            if (auto value = yaml::parse_unsigned(reader.text(e))) {
                if (*value > std::numeric_limits<U>::max()) {
                    return reader.fail_invalid_value(out_of_range(*value), expecting, path, e.mark());
                }
                out = static_cast<U>(*value);
                return true;
            }
        }
        return reader.fail_invalid_type(index, expecting, path);
    }
    static bool read_buffered(const YamlValue& value, U& out, Conversion& conversion) {
        if (value.kind != YamlValue::Kind::Unsigned)
            return conversion.fail_invalid_type(value, expecting);
        if (value.unsigned_value > std::numeric_limits<U>::max()) {
            return conversion.fail("invalid value: " + out_of_range(value.unsigned_value) +
                                   ", expected " + std::string(expecting));
        }
        out = static_cast<U>(value.unsigned_value);
        return true;
    }

  private:
    static std::string out_of_range(std::uint64_t value) {
        return "integer `" + std::to_string(value) + "`";
    }
};

template <>
struct Codec<std::int64_t> {
    static constexpr std::string_view expecting = "i64";

    static bool read(Reader& reader, std::size_t index, const Path& path, std::int64_t& out) {
        if (!reader.resolve(index))
            return false;
        const Event& e = reader.event(index);
        if (e.kind == EventKind::Scalar && e.plain) {
            if (auto value = yaml::parse_signed(reader.text(e))) {
                out = *value;
                return true;
            }
        }
        return reader.fail_invalid_type(index, expecting, path);
    }
    static bool read_buffered(const YamlValue& value, std::int64_t& out, Conversion& conversion) {
        constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        if (value.kind == YamlValue::Kind::Negative) {
            out = value.negative_value;
            return true;
        }
        if (value.kind == YamlValue::Kind::Unsigned && value.unsigned_value <= max) {
            out = static_cast<std::int64_t>(value.unsigned_value);
            return true;
        }
        return conversion.fail_invalid_type(value, expecting);
    }
};

template <>
struct Codec<double> {
    static constexpr std::string_view expecting = "f64";

    static bool read(Reader& reader, std::size_t index, const Path& path, double& out) {
        if (!reader.resolve(index))
            return false;
        const Event& e = reader.event(index);
        if (e.kind == EventKind::Scalar && e.plain) {
            if (auto value = yaml::parse_float(reader.text(e))) {
                out = *value;
                return true;
            }
        }
        return reader.fail_invalid_type(index, expecting, path);
    }
    static bool read_buffered(const YamlValue& value, double& out, Conversion& conversion) {
        switch (value.kind) {
            case YamlValue::Kind::Float:
                out = value.floating;
                return true;
            case YamlValue::Kind::Unsigned:
                out = static_cast<double>(value.unsigned_value);
                return true;
            case YamlValue::Kind::Negative:
                out = static_cast<double>(value.negative_value);
                return true;
            default:
                return conversion.fail_invalid_type(value, expecting);
        }
    }
};

// An optional value is absent when its node is a plain null (empty, "~",
// "null", "Null", "NULL"); any other node is read by the inner type.
template <class T>
struct Codec<std::optional<T>> {
    static constexpr std::string_view expecting = Codec<T>::expecting;

    static bool read(Reader& reader, std::size_t index, const Path& path, std::optional<T>& out) {
        if (!reader.resolve(index))
            return false;
        if (reader.is_null(reader.event(index))) {
            out.reset();
            return true;
        }
        return Codec<T>::read(reader, index, path, out.emplace());
    }
    static bool read_buffered(const YamlValue& value, std::optional<T>& out,
                              Conversion& conversion) {
        if (value.is_null()) {
            out.reset();
            return true;
        }
        return Codec<T>::read_buffered(value, out.emplace(), conversion);
    }
};

// Resolves the node of a list, set or map: true with `index` at the
// sequence or mapping start, or with `empty` set for an empty plain scalar.
inline bool open_container(Reader& reader, std::size_t& index, EventKind start,
                           std::string_view expecting, const Path& path, bool& empty) {
    if (!reader.resolve(index))
        return false;
    const Event& e = reader.event(index);
    empty = Reader::is_empty_plain(e);
    if (!empty && e.kind != start) {
        return reader.fail_invalid_type(index, expecting, path);
    }
    return true;
}

// How many elements of a list to make room for before reading any: all of
// them when they take no more memory than the events of their node in the
// tape (or than 64 KiB), else as many as that memory holds. The rest grow
// as they are read (`GrowingList`), so that a long list of elements that
// fail or get dropped (empty items, say) does not ask for memory by the
// element's size, while a long valid list still loads in linear time, most
// often into one block of its exact size.
template <class Element>
constexpr std::size_t elements_to_reserve = std::max<std::size_t>(1, (64 << 10) / sizeof(Element));

template <class Element>
std::size_t elements_to_reserve_for(std::size_t count, std::size_t events) {
    const std::size_t by_events = events * sizeof(Event) / sizeof(Element);
    return std::min(count, std::max(elements_to_reserve<Element>, by_events));
}

// The events of the node at `index`, its start and end among them.
inline std::size_t events_of(const Reader& reader, std::size_t index) {
    return reader.after(index) - index;
}

// Reads the elements of a sequence (or an empty plain scalar) one by one,
// after telling how many it holds and how many events it takes. Each is
// read in place, into the value that `place()` gives (a container's new
// last element), then handed to `on_element`: deep documents come through
// here once per level, so no element is held on this function's stack.
template <class Element, class OnCount, class Place, class OnElement>
bool read_sequence(Reader& reader, std::size_t index, const Path& path, OnCount&& on_count,
                   Place&& place, OnElement&& on_element) {
    bool empty = false;
    if (!open_container(reader, index, EventKind::SequenceStart, "a sequence", path, empty)) {
        return false;
    }
    if (empty)
        return true;
    Reader::Nesting nesting(reader, reader.event(index));
    if (!nesting)
        return false;
    // Unknown counts (0) leave the list to grow by doubling, fitted at its end.
    if (reader.end_written(index)) {
        on_count(reader.count_elements(index, std::numeric_limits<std::size_t>::max()),
                 events_of(reader, index));
    } else {
        on_count(0, 0);
    }
    return reader.for_each_element(index, [&](std::size_t position, std::size_t element) {
        const Path element_path = path.index(position);
        Element& value = place();
        if (!Codec<Element>::read(reader, element, element_path, value))
            return false;
        on_element(value);
        return true;
    });
}

// A new last element, value-initialized, and the functions below that make
// room for elements: out of line, so that the frames of the reading
// functions, which deep documents stack once per level, do not grow by what
// growing a vector takes.
template <class T>
[[gnu::noinline]] T& new_element(std::vector<T>& items) {
    return items.emplace_back();
}
// Room for one more element of a list whose node holds `expected` in all.
// A full list grows toward that count, at most to twice its size: elements
// that fail or get dropped never make it ask for more than those kept take,
// and a list whose elements are all kept ends in a block of its exact size.
template <class T>
[[gnu::noinline]] void make_room(std::vector<T>& items, std::size_t expected) {
    if (items.size() < items.capacity())
        return;
    const std::size_t doubled = std::max<std::size_t>(1, 2 * items.capacity());
    items.reserve(expected > items.size() ? std::min(expected, doubled) : doubled);
}
// Room for the first elements of a list whose node holds `expected` in
// `events` events.
template <class Element>
[[gnu::noinline]] void reserve_expected(std::vector<Element>& items, std::size_t expected,
                                        std::size_t events) {
    items.reserve(elements_to_reserve_for<Element>(expected, events));
}
template <class T>
[[gnu::noinline]] void clear_elements(std::vector<T>& items) {
    items.clear();
}
// A list read whole holds no room beyond its elements: a set that dropped
// repeated elements, a map that took a key again or a list that grew as a
// buffered value was read is moved to a block of its exact size. A loaded
// model is never added to, so the room would only ever be held.
template <class T>
[[gnu::noinline]] void fit_elements(std::vector<T>& items) {
    if (items.capacity() > items.size())
        items.shrink_to_fit();
}

// The elements of a list as it is read, in `items`. A list whose count is
// known ahead takes room as `make_room` gives it. One whose count is not
// known doubles its block while that stays small; past that, its further
// elements go into blocks of their own that never move, and `finish` moves
// them all once into a block of the list's exact size, giving each block
// back as soon as it is emptied. Doubling or fitting a large list would hold
// its old block and a new one of about its size at once: the peak of a
// load would rise by that much for a moment.
template <class T>
class GrowingList {
  public:
    GrowingList(std::vector<T>& items, std::size_t expected = 0)
        : items_(items), expected_(expected) {}
    GrowingList(const GrowingList&) = delete;
    GrowingList& operator=(const GrowingList&) = delete;

    // The list's node holds `count` elements in `events` events.
    [[gnu::noinline]] void expect(std::size_t count, std::size_t events) {
        reserve_expected(items_, expected_ = count, events);
    }
    std::size_t size() const {
        return blocks_.empty() ? items_.size()
                               : items_.size() + (blocks_.size() - 1) * per_block +
                                     blocks_.back().size();
    }
    T& operator[](std::size_t position) {
        if (position < items_.size())
            return items_[position];
        position -= items_.size();
        return blocks_[position / per_block][position % per_block];
    }
    // A new last element, made of `args` (value-initialized without).
    template <class... Args>
    [[gnu::noinline]] T& add(Args&&... args) {
        if (blocks_.empty() && !outgrown()) {
            make_room(items_, expected_);
            return items_.emplace_back(std::forward<Args>(args)...);
        }
        if (blocks_.empty() || blocks_.back().size() == per_block) {
            blocks_.emplace_back().reserve(per_block);
        }
        return blocks_.back().emplace_back(std::forward<Args>(args)...);
    }
    [[gnu::noinline]] void drop_last() {
        if (blocks_.empty()) {
            items_.pop_back();
            return;
        }
        blocks_.back().pop_back();
        if (blocks_.back().empty())
            blocks_.pop_back();
    }
    // The list read whole holds no room beyond its elements (see
    // `fit_elements`).
    [[gnu::noinline]] void finish() {
        if (blocks_.empty()) {
            fit_elements(items_);
            return;
        }
        std::vector<T> fitted;
        fitted.reserve(size());
        move_all(items_, fitted);
        for (Block& block : blocks_)
            move_all(block, fitted);
        blocks_.clear();
        items_ = std::move(fitted);
    }

  private:
    using Block = std::vector<T, memory::MappedAllocator<T>>;
    // Elements per block (about a MiB): each is a mapping of its own,
    // unmapped when it goes.
    static constexpr std::size_t per_block = ((std::size_t{1} << 20) + sizeof(T) - 1) / sizeof(T);

    // Whether the list's own block is full and would double past half a
    // block, its count unknown.
    bool outgrown() const {
        return expected_ == 0 && items_.size() == items_.capacity() &&
               items_.capacity() >= per_block / 2;
    }
    // Moves the elements of `from` to the end of `to`, which has room for
    // them, and gives the block of `from` back.
    template <class From>
    static void move_all(From& from, std::vector<T>& to) {
        for (T& element : from)
            to.push_back(std::move(element));
        From().swap(from);
    }

    std::vector<T>& items_;
    std::size_t expected_;
    std::vector<Block> blocks_;
};

// Reads with `read` into `list`, then fits the elements of the list read
// whole.
template <class T, class Read>
bool read_fitted(GrowingList<T>& list, Read&& read) {
    if (!read())
        return false;
    list.finish();
    return true;
}
// The same for a list filled by `push_back`.
template <class T, class Read>
bool read_fitted(std::vector<T>& items, Read&& read) {
    if (!read())
        return false;
    fit_elements(items);
    return true;
}

// The same from a buffered sequence.
template <class Element, class OnElement>
bool read_buffered_sequence(const YamlValue& raw, Conversion& conversion, OnElement&& on_element) {
    const YamlValue& value = raw.untagged();
    if (value.kind != YamlValue::Kind::Sequence)
        return conversion.fail_invalid_type(value, "a sequence");
    for (const YamlValue& item : value.items) {
        Element element{};
        if (!Codec<Element>::read_buffered(item, element, conversion))
            return false;
        on_element(std::move(element));
    }
    return true;
}

template <class T>
struct Codec<std::vector<T>> {
    static constexpr std::string_view expecting = "a sequence";

    static bool read(Reader& reader, std::size_t index, const Path& path, std::vector<T>& out) {
        clear_elements(out);
        GrowingList<T> list(out);
        return read_fitted(list, [&] {
            return read_sequence<T>(
                reader, index, path,
                [&](std::size_t count, std::size_t events) { list.expect(count, events); },
                [&]() -> T& { return list.add(); }, [](const T&) {});
        });
    }
    static bool read_buffered(const YamlValue& value, std::vector<T>& out, Conversion& conversion) {
        out.clear();
        return read_fitted(out, [&] {
            return read_buffered_sequence<T>(
                value, conversion, [&](T&& element) { out.push_back(std::move(element)); });
        });
    }
};

// A set: elements in the order first read; an element whose identity equals
// that of one already held is dropped.
template <class T>
struct Set {
    std::vector<T> items;

    auto begin() const { return items.begin(); }
    auto end() const { return items.end(); }
    std::size_t size() const { return items.size(); }
    bool empty() const { return items.empty(); }
};

// The identity of elements is only looked at inside the functions, so that
// a record may hold a set of its own kind.
template <class T>
struct Codec<Set<T>> {
    static constexpr std::string_view expecting = "a sequence";

    static bool read(Reader& reader, std::size_t index, const Path& path, Set<T>& out) {
        clear_elements(out.items);
        SeenKeys<IdentityKey<T>> seen;
        GrowingList<T> list(out.items);
        return read_fitted(list, [&] {
            return read_sequence<T>(
                reader, index, path,
                [&](std::size_t count, std::size_t events) { list.expect(count, events); },
                [&]() -> T& { return list.add(); },
                [&](const T& value) { keep_if_first(list, seen, value); });
        });
    }
    static bool read_buffered(const YamlValue& value, Set<T>& out, Conversion& conversion) {
        out.items.clear();
        SeenKeys<IdentityKey<T>> seen;
        return read_fitted(out.items, [&] {
            return read_buffered_sequence<T>(
                value, conversion, [&](T&& element) { add(out, seen, std::move(element)); });
        });
    }

  private:
    template <class Seen>
    static void add(Set<T>& out, Seen& seen, T&& value) {
        if (!seen.find_or_add(identity_of(value), out.items.size()))
            out.items.push_back(std::move(value));
    }
    // `value`, the last element, was read in place: it goes again when an
    // element of its identity came before it.
    template <class Seen>
    [[gnu::noinline]] static void keep_if_first(GrowingList<T>& list, Seen& seen,
                                                const T& value) {
        if (seen.find_or_add(identity_of(value), list.size() - 1))
            list.drop_last();
    }
};

// How the keys of a map are read; strings by default, any value read from
// text (describe/text_form.hpp) too.
template <class K, class Enable = void>
struct KeyCodec {
    static bool read(Reader& reader, std::size_t index, const Path& path, K& out) {
        return Codec<K>::read(reader, index, path, out);
    }
    static bool read_buffered(const YamlValue& value, K& out, Conversion& conversion) {
        return Codec<K>::read_buffered(value, out, conversion);
    }
};

template <>
struct KeyCodec<Text> {
    static bool read(Reader& reader, std::size_t index, const Path& path, Text& out) {
        return Codec<Text>::read(reader, index, path, out);
    }
    static bool read_buffered(const YamlValue& value, Text& out, Conversion& conversion) {
        return Codec<Text>::read_buffered(value, out, conversion);
    }
};

// A map: entries in the order their keys were first read; a repeated key
// keeps its last value.
template <class K, class V>
struct Map {
    std::vector<std::pair<K, V>> entries;

    auto begin() const { return entries.begin(); }
    auto end() const { return entries.end(); }
    std::size_t size() const { return entries.size(); }
    bool empty() const { return entries.empty(); }
};

// A map as a whole (a part of a record's identity): its entries in order.
template <class K, class V>
struct Identity<Map<K, V>> {
    static auto key(const Map<K, V>& map) {
        std::vector<std::tuple<IdentityKey<K>, IdentityKey<V>>> keys;
        keys.reserve(map.size());
        for (const auto& [key, value] : map)
            keys.emplace_back(identity_of(key), identity_of(value));
        return keys;
    }
};

template <class K, class V>
struct Codec<Map<K, V>> {
    static constexpr std::string_view expecting = "a map";

    static bool read(Reader& reader, std::size_t index, const Path& path, Map<K, V>& out) {
        out.entries.clear();
        bool empty = false;
        if (!open_container(reader, index, EventKind::MappingStart, expecting, path, empty)) {
            return false;
        }
        if (empty)
            return true;
        Reader::Nesting nesting(reader, reader.event(index));
        if (!nesting)
            return false;
        SeenKeys<IdentityKey<K>> positions;
        const bool counted = reader.end_written(index);
        const std::size_t expected = counted ? count_entries(reader, index) : 0;
        GrowingList<std::pair<K, V>> list(out.entries);
        list.expect(expected, counted ? events_of(reader, index) : 0);
        return read_fitted(list, [&] {
            return reader.for_each_entry(
                index, [&](std::size_t key_index, std::size_t value_index) {
                    K key{};
                    if (!KeyCodec<K>::read(reader, key_index, path, key))
                        return false;
                    const Path value_path = path.key(written_key(reader, key_index));
                    V value{};
                    if (!Codec<V>::read(reader, value_index, value_path, value))
                        return false;
                    put(list, positions, std::move(key), std::move(value));
                    return true;
                });
        });
    }
    static bool read_buffered(const YamlValue& raw, Map<K, V>& out, Conversion& conversion) {
        const YamlValue& value = raw.untagged();
        if (value.kind != YamlValue::Kind::Mapping)
            return conversion.fail_invalid_type(value, expecting);
        out.entries.clear();
        SeenKeys<IdentityKey<K>> positions;
        GrowingList<std::pair<K, V>> list(out.entries, value.entry_count());
        for (std::size_t i = 0; i < value.entry_count(); ++i) {
            K key{};
            V item{};
            if (!KeyCodec<K>::read_buffered(value.key(i), key, conversion) ||
                !Codec<V>::read_buffered(value.value(i), item, conversion)) {
                return false;
            }
            put(list, positions, std::move(key), std::move(item));
        }
        list.finish();
        return true;
    }

  private:
    template <class Seen>
    static void put(GrowingList<std::pair<K, V>>& list, Seen& positions, K&& key, V&& value) {
        if (auto seen = positions.find_or_add(identity_of(key), list.size())) {
            list[*seen].second = std::move(value);
        } else {
            list.add(std::move(key), std::move(value));
        }
    }

    // The entries of the mapping that starts at `index`, those read so far
    // when the document was cut short.
    static std::size_t count_entries(const Reader& reader, std::size_t index) {
        std::size_t count = 0;
        std::size_t cursor = index + 1;
        while (reader.has(cursor) && reader.event(cursor).kind != EventKind::MappingEnd) {
            const std::size_t value = reader.after(cursor);
            cursor = reader.has(value) ? reader.after(value) : value;
            ++count;
        }
        return count;
    }

    // The key's text as written, for the path of its value.
    static Text written_key(Reader& reader, std::size_t key_index) {
        const Event& e = reader.event(key_index);
        if (e.kind == EventKind::Alias) {
            return reader.text(reader.event(e.ref()));
        }
        return reader.text(e);
    }
};

}  // namespace ombrix::describe
