// Codecs: for each value type of the model, how it is read from the event
// tape and how it is written to a serialization sink (the JSON writer, the
// Python conversion). Records get theirs from their description
// (describe/record.hpp); this file holds the scalars and containers.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "describe/identity.hpp"
#include "read/reader.hpp"

namespace ombrix::describe {

using read::Path;
using read::Reader;
using yaml::Event;
using yaml::EventKind;

// Text of the model: a view into the document's own text storage.
using Text = std::string_view;

template <class T, class Enable = void>
struct Codec;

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
        out = reader.text(e);
        return true;
    }
    template <class Sink>
    static void write(Sink& sink, Text value) {
        sink.string(value);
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
    template <class Sink>
    static void write(Sink& sink, bool value) {
        sink.boolean(value);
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
                    return reader.fail_invalid_value("integer `" + std::to_string(*value) + "`",
                                                     expecting, path, e.mark);
                }
                out = static_cast<U>(*value);
                return true;
            }
        }
        return reader.fail_invalid_type(index, expecting, path);
    }
    template <class Sink>
    static void write(Sink& sink, U value) {
        sink.unsigned_integer(value);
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
    template <class Sink>
    static void write(Sink& sink, std::int64_t value) {
        sink.integer(value);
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
    template <class Sink>
    static void write(Sink& sink, double value) {
        sink.floating(value);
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
    template <class Sink>
    static void write(Sink& sink, const std::optional<T>& value) {
        if (value) {
            Codec<T>::write(sink, *value);
        } else {
            sink.null();
        }
    }
};

// Resolves the node of a list, set or map: true with `container` set to the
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

// Reads the elements of a sequence (or an empty plain scalar) one by one,
// after telling how many there are.
template <class Element, class OnElement, class OnCount>
bool read_sequence(Reader& reader, std::size_t index, const Path& path, OnElement&& on_element,
                   OnCount&& on_count) {
    bool empty = false;
    if (!open_container(reader, index, EventKind::SequenceStart, "a sequence", path, empty)) {
        return false;
    }
    if (empty)
        return true;
    Reader::Nesting nesting(reader, reader.event(index));
    if (!nesting)
        return false;
    on_count(reader.count_elements(index));
    return reader.for_each_element(index, [&](std::size_t position, std::size_t element) {
        const Path element_path = path.index(position);
        Element value{};
        if (!Codec<Element>::read(reader, element, element_path, value))
            return false;
        on_element(std::move(value));
        return true;
    });
}

template <class T>
struct Codec<std::vector<T>> {
    static constexpr std::string_view expecting = "a sequence";

    static bool read(Reader& reader, std::size_t index, const Path& path, std::vector<T>& out) {
        out.clear();
        return read_sequence<T>(
            reader, index, path, [&](T&& value) { out.push_back(std::move(value)); },
            [&](std::size_t count) { out.reserve(count); });
    }
    template <class Sink>
    static void write(Sink& sink, const std::vector<T>& values) {
        sink.begin_list();
        for (const T& value : values)
            Codec<T>::write(sink, value);
        sink.end_list();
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

template <class T>
struct Codec<Set<T>> {
    static constexpr std::string_view expecting = "a sequence";

    static bool read(Reader& reader, std::size_t index, const Path& path, Set<T>& out) {
        out.items.clear();
        SeenKeys<decltype(identity_of(std::declval<const T&>()))> seen;
        return read_sequence<T>(
            reader, index, path,
            [&](T&& value) {
                if (!seen.find_or_add(identity_of(value), out.items.size())) {
                    out.items.push_back(std::move(value));
                }
            },
            [&](std::size_t count) { out.items.reserve(count); });
    }
    template <class Sink>
    static void write(Sink& sink, const Set<T>& set) {
        sink.begin_list();
        for (const T& value : set)
            Codec<T>::write(sink, value);
        sink.end_list();
    }
};

// How the keys of a map are read and written; strings by default.
template <class K>
struct KeyCodec;

template <>
struct KeyCodec<Text> {
    static bool read(Reader& reader, std::size_t index, const Path& path, Text& out) {
        return Codec<Text>::read(reader, index, path, out);
    }
    template <class Sink>
    static void write(Sink& sink, Text key) {
        sink.map_key(key);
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
        SeenKeys<K> positions;
        return reader.for_each_entry(index, [&](std::size_t key_index, std::size_t value_index) {
            K key{};
            if (!KeyCodec<K>::read(reader, key_index, path, key))
                return false;
            const Path value_path = path.key(written_key(reader, key_index));
            V value{};
            if (!Codec<V>::read(reader, value_index, value_path, value))
                return false;
            if (auto seen = positions.find_or_add(key, out.entries.size())) {
                out.entries[*seen].second = std::move(value);
            } else {
                out.entries.emplace_back(std::move(key), std::move(value));
            }
            return true;
        });
    }
    template <class Sink>
    static void write(Sink& sink, const Map<K, V>& map) {
        sink.begin_map();
        for (const auto& [key, value] : map) {
            KeyCodec<K>::write(sink, key);
            Codec<V>::write(sink, value);
        }
        sink.end_map();
    }

  private:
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
