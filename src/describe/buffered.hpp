// Reading a value again from a buffered generic value instead of the tape.
// The rules are stricter than on the tape: a string takes only a value
// that was buffered as a string (an unquoted 1234 is an integer, not text),
// numbers take only numbers; a record may also be given as a sequence of
// its field values in key order. Errors are messages without a place: the
// caller knows where the buffered value came from.
#pragma once

#include <bitset>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "describe/description.hpp"
#include "describe/yaml_value.hpp"

namespace ombrix::describe {

// Only declared, never defined, so a type without a specialization fails to compile instead of
// being read by some default rule. Each specialization gives `read(value, out, error)`: true with
// `out` filled, or false with a message in `error`. After false, `out` may be partly written and
// is not to be used.
template <class T, class Enable = void>
struct BufferedCodec;

// Returns false whatever the input, so that a codec can set the message and fail in one return
// statement.
inline bool buffered_type_error(const YamlValue& value, std::string_view expecting,
                                std::string& error) {
    error = "invalid type: " + describe_found(value) + ", expected ";
    error += expecting;
    return false;
}

template <>
struct BufferedCodec<Text> {
    static bool read(const YamlValue& value, Text& out, std::string& error) {
        if (value.kind != YamlValue::Kind::String) {
            return buffered_type_error(value, "a string", error);
        }
        out = value.text;
        return true;
    }
};

template <>
struct BufferedCodec<bool> {
    static bool read(const YamlValue& value, bool& out, std::string& error) {
        if (value.kind != YamlValue::Kind::Bool) {
            return buffered_type_error(value, "a boolean", error);
        }
        out = value.boolean;
        return true;
    }
};

// `bool` also satisfies `std::unsigned_integral`, so it is excluded by name and keeps its own rule
// above.
template <class U>
requires(std::unsigned_integral<U> && !std::same_as<U, bool>) struct BufferedCodec<U> {
    static bool read(const YamlValue& value, U& out, std::string& error) {
        if (value.kind != YamlValue::Kind::Unsigned) {
            return buffered_type_error(value, Codec<U>::expecting, error);
        }
        // Checked before the cast, which would otherwise wrap without notice: 300 read into 8 bits
        // would become 44. For a 64-bit `U` the test cannot be true.
        if (value.unsigned_value > std::numeric_limits<U>::max()) {
            error = "invalid value: integer `" + std::to_string(value.unsigned_value) +
                    "`, expected " + std::string(Codec<U>::expecting);
            return false;
        }
        out = static_cast<U>(value.unsigned_value);
        return true;
    }
};

template <>
struct BufferedCodec<std::int64_t> {
    static bool read(const YamlValue& value, std::int64_t& out, std::string& error) {
        // The limit is held as unsigned so that the comparison below is made between two values of
        // the same type.
        constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        // A signed integer can arrive as either of two kinds, and only the `Unsigned` one can be
        // out of range: 9223372036854775807 is taken, while 9223372036854775808 falls through to
        // the type error, not to an "invalid value" message.
        if (value.kind == YamlValue::Kind::Negative) {
            out = value.negative_value;
            return true;
        }
        if (value.kind == YamlValue::Kind::Unsigned && value.unsigned_value <= max) {
            out = static_cast<std::int64_t>(value.unsigned_value);
            return true;
        }
        return buffered_type_error(value, "i64", error);
    }
};

template <>
struct BufferedCodec<double> {
    static bool read(const YamlValue& value, double& out, std::string& error) {
        // Integers are accepted as well as floats. They are converted to the nearest double, so
        // beyond 2^53 digits can be lost: 9007199254740993 becomes 9007199254740992.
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
                return buffered_type_error(value, "f64", error);
        }
    }
};

template <class T>
struct BufferedCodec<std::optional<T>> {
    static bool read(const YamlValue& value, std::optional<T>& out, std::string& error) {
        // Null has to be tested before the inner codec is asked, since a codec such as the one for
        // strings would refuse it.
        if (value.is_null()) {
            out.reset();
            return true;
        }
        // The inner value is read in place. When that fails, the optional stays engaged with
        // whatever was read so far.
        return BufferedCodec<T>::read(value, out.emplace(), error);
    }
};

template <class T>
struct BufferedCodec<std::vector<T>> {
    static bool read(const YamlValue& raw, std::vector<T>& out, std::string& error) {
        // A tag around the container is looked through before its kind is tested; the scalar
        // codecs above test the value as it was given.
        const YamlValue& value = raw.untagged();
        // Null is refused here, whereas the tape codec reads an empty plain scalar as an empty
        // list.
        if (value.kind != YamlValue::Kind::Sequence) {
            return buffered_type_error(value, "a sequence", error);
        }
        out.clear();
        for (const YamlValue& element : value.items) {
            // Each element is read straight into its new slot, so the first failing one ends the
            // read and remains as the last item of `out`.
            if (!BufferedCodec<T>::read(element, out.emplace_back(), error))
                return false;
        }
        return true;
    }
};

template <class T>
struct BufferedCodec<Set<T>> {
    static bool read(const YamlValue& raw, Set<T>& out, std::string& error) {
        const YamlValue& value = raw.untagged();
        if (value.kind != YamlValue::Kind::Sequence) {
            return buffered_type_error(value, "a sequence", error);
        }
        out.items.clear();
        // Maps each identity to its element's position in `out.items`. Only whether an identity
        // was seen matters here, so the position found is not used.
        SeenKeys<decltype(identity_of(std::declval<const T&>()))> seen;
        for (const YamlValue& element : value.items) {
            // Read into a local first, because the identity is known only once the whole element
            // is read. A repeated element is then dropped: [a, b, a] gives a, b.
            T item{};
            if (!BufferedCodec<T>::read(element, item, error))
                return false;
            if (!seen.find_or_add(identity_of(item), out.items.size())) {
                out.items.push_back(std::move(item));
            }
        }
        return true;
    }
};

template <class K, class V>
struct BufferedCodec<Map<K, V>> {
    static bool read(const YamlValue& raw, Map<K, V>& out, std::string& error) {
        const YamlValue& value = raw.untagged();
        if (value.kind != YamlValue::Kind::Mapping) {
            return buffered_type_error(value, "a map", error);
        }
        out.entries.clear();
        SeenKeys<K> positions;
        for (std::size_t i = 0; i < value.entry_count(); ++i) {
            K key{};
            V item{};
            if (!BufferedCodec<K>::read(value.key(i), key, error) ||
                !BufferedCodec<V>::read(value.value(i), item, error)) {
                return false;
            }
            // A repeated key overwrites the value but keeps its first place: a: 1, b: 2, a: 3
            // gives a: 3, b: 2. The key is moved from only after this lookup has used it.
            if (auto seen = positions.find_or_add(key, out.entries.size())) {
                out.entries[*seen].second = std::move(item);
            } else {
                out.entries.emplace_back(std::move(key), std::move(item));
            }
        }
        return true;
    }
};

// How buffered keys pick a record's field.
enum class BufferedKeys {
    record,  // strings by name, non-negative integers by position, others fail
    merged,  // strings by name only; everything else is dropped
};

template <Described T>
struct BufferedCodec<T> {
    using D = Describe<T>;
    static constexpr std::size_t count = field_count<T>;

    static bool read(const YamlValue& raw, T& out, std::string& error) {
        const YamlValue& value = raw.untagged();
        if (value.kind == YamlValue::Kind::Mapping) {
            return read_entries(value, BufferedKeys::record, out, error);
        }
        // In this form values are matched to fields by position alone, with no keys to check.
        if (value.kind == YamlValue::Kind::Sequence) {
            return read_sequence(value, out, error);
        }
        return buffered_type_error(value, RecordExpecting<T>::value, error);
    }

    // The entries of a mapping (for `merged`: the entries an embedding
    // record set aside), then the missing keys and defaults.
    static bool read_entries(const YamlValue& mapping, BufferedKeys keys, T& out,
                             std::string& error) {
        std::bitset<count> seen;
        for (std::size_t i = 0; i < mapping.entry_count(); ++i) {
            const int found = pick_field(mapping.key(i).untagged(), keys, error);
            // The value of a skipped key is not looked at, so it can neither fail the read nor
            // count as a duplicate.
            if (found == skip)
                continue;
            if (found == failed)
                return false;
            // Unlike in a map, a repeat is an error here. Keys count by the field they pick, so
            // the name of the first field and the integer 0 clash too.
            if (seen[found]) {
                error = "duplicate field `" + std::string(field_keys<T>[found]) + "`";
                return false;
            }
            seen.set(found);
            if (!read_field(found, mapping.value(i), out, error))
                return false;
        }
        // Runs only after all entries are read, when `seen` tells which fields were given. A
        // negative result means that no required key is missing.
        const int missing = complete_fields(seen, out);
        if (missing >= 0) {
            error = "missing field `" + std::string(field_keys<T>[missing]) + "`";
            return false;
        }
        return true;
    }

  private:
    // Both markers are negative so that they cannot be mistaken for a field position, which starts
    // at 0.
    static constexpr int skip = -1;
    static constexpr int failed = -2;

    static int pick_field(const YamlValue& key, BufferedKeys keys, std::string& error) {
        if (key.kind == YamlValue::Kind::String) {
            const int found = field_index<T>(key.text);
            if (found >= 0 || keys == BufferedKeys::merged ||
                D::unknown_keys == UnknownKeys::skip) {
                return found >= 0 ? found : skip;
            }
            error = unknown_field_message(key.text, field_keys<T>.data(), count);
            return failed;
        }
        if (keys == BufferedKeys::merged)
            return skip;
        if (key.kind == YamlValue::Kind::Unsigned) {
            // Compared at full width before narrowing to `int`. With 3 fields, key 1 picks the
            // second field and key 3 is skipped, even where an unknown name would be an error.
            return key.unsigned_value < count ? static_cast<int>(key.unsigned_value) : skip;
        }
        // The returned false is ignored on purpose: as an `int` it would be 0, the position of the
        // first field.
        buffered_type_error(key, "field identifier", error);
        return failed;
    }

    static bool read_field(int position, const YamlValue& value, T& out, std::string& error) {
        // Turns the run-time position into a field description known at compile time, so that the
        // member's own type selects the codec.
        return with_field<T>(position, [&](const auto& f) {
            using Member = std::remove_cvref_t<decltype(out.*(f.member))>;
            return BufferedCodec<Member>::read(value, out.*(f.member), error);
        });
    }

    // Field values in key order; keys with a default may be left off at the end.
    static bool read_sequence(const YamlValue& sequence, T& out, std::string& error) {
        const std::size_t given = sequence.items.size();
        if (given > count) {
            error =
                "invalid length " + std::to_string(given) + ", expected fewer elements in sequence";
            return false;
        }
        std::bitset<count> seen;
        for (std::size_t i = 0; i < given; ++i) {
            if (!read_field(static_cast<int>(i), sequence.items[i], out, error))
                return false;
            seen.set(i);
        }
        // Only trailing fields can be left off. With 3 fields of which the last has a default, 2
        // values are enough, while 1 value fails with "invalid length 1".
        for (std::size_t i = given; i < count; ++i) {
            if (!field_has_default<T>[i]) {
                error = "invalid length " + std::to_string(given) + ", expected " +
                        std::string(RecordExpecting<T>::value) + " with " + std::to_string(count) +
                        " elements";
                return false;
            }
        }
        // The result is not needed: the loop above has already refused any left-off field without
        // a default.
        complete_fields(seen, out);
        return true;
    }
};

}  // namespace ombrix::describe

namespace ombrix::describe {

// Values read as text and then turned into the model's form (a canonical
// hash algorithm name, a known VCS type). A type opts in with
// `TextForm<T>::from_text(Text)`; it keeps the text it stands for in `text`.
template <class T>
struct TextForm;

// `from_text` must return exactly `T`. The specialization of `TextForm` has to be visible before
// the concept is first tested for a type, as the answer may not change later in the program.
template <class T>
concept TextFormed = requires(Text text) {
    { TextForm<T>::from_text(text) } -> std::same_as<T>;
};

template <TextFormed T>
struct Codec<T> {
    static constexpr std::string_view expecting = "a string";

    static bool read(Reader& reader, std::size_t index, const Path& path, T& out) {
        Text text;
        // Goes through the tape's string codec, so an unquoted 1234 is accepted as text here,
        // though the buffered codec below refuses it.
        if (!Codec<Text>::read(reader, index, path, text))
            return false;
        // This step has no way to report failure, so `from_text` must give a value for whatever
        // text it gets.
        out = TextForm<T>::from_text(text);
        return true;
    }
    template <class Sink>
    static void write(Sink& sink, const T& value) {
        sink.string(value.text);
    }
};

// A type must not be both `Described` and `TextFormed`: neither constraint is stricter than the
// other, so the choice of specialization would be ambiguous.
template <TextFormed T>
struct BufferedCodec<T> {
    static bool read(const YamlValue& value, T& out, std::string& error) {
        Text text;
        if (!BufferedCodec<Text>::read(value, text, error))
            return false;
        out = TextForm<T>::from_text(text);
        return true;
    }
};

}  // namespace ombrix::describe
