// The codec every described record gets: reading a mapping by its
// description, and writing its keys in order. See describe/description.hpp.
#pragma once

#include <bitset>
#include <string>
#include <utility>
#include <vector>

#include "describe/buffered.hpp"
#include "describe/description.hpp"

namespace ombrix::describe {

template <Described T>
struct Codec<T> {
    using D = Describe<T>;
    static constexpr std::size_t count = field_count<T>;
    static constexpr std::string_view expecting = RecordExpecting<T>::value;

    // A mapping, or an empty plain scalar read as an empty mapping.
    static bool read(Reader& reader, std::size_t index, const Path& path, T& out) {
        if (!reader.resolve(index))
            return false;
        const Event& start = reader.event(index);
        const bool empty = Reader::is_empty_plain(start);
        if (!empty && start.kind != EventKind::MappingStart) {
            return reader.fail_invalid_type(index, expecting, path);
        }
        Entries entries{reader, start, path, out};
        if (!empty) {
            Reader::Nesting nesting(reader, start);
            if (!nesting)
                return false;
            const bool read_all = reader.for_each_entry(
                index,
                [&](std::size_t key, std::size_t value) { return entries.read(key, value); });
            if (!read_all)
                return false;
        }
        return entries.finish();
    }

    template <class Sink>
    static void write(Sink& sink, const T& value) {
        if constexpr (Merged<T>) {
            sink.begin_merged_record(D::name);
            using Base = std::remove_cvref_t<decltype(value.*(D::merged))>;
            Codec<Base>::write_fields(sink, value.*(D::merged));
            write_fields(sink, value);
            sink.end_merged_record();
        } else {
            sink.begin_record(D::name);
            write_fields(sink, value);
            sink.end_record();
        }
    }

    // The keys alone, for a record that embeds this one in its own mapping.
    template <class Sink>
    static void write_fields(Sink& sink, const T& value) {
        std::apply([&](const auto&... f) { (write_field(sink, value, f), ...); }, D::fields);
    }

  private:
    template <class Sink, class F>
    static void write_field(Sink& sink, const T& value, const F& f) {
        using Presence = std::remove_cvref_t<decltype(f.presence)>;
        if constexpr (std::is_same_v<Presence, OptionalOmitted>) {
            if (!(value.*(f.member)))
                return;
        }
        sink.field(f.key);
        F::codec::write(sink, value.*(f.member));
    }

    // The reading of one record's mapping, entry by entry.
    struct Entries {
        Reader& reader;
        const Event& start;
        const Path& path;
        T& out;
        std::bitset<count> seen{};
        // Keys a record with merged keys does not declare itself, with their
        // values, in document order, for its embedded record.
        struct NothingSetAside {};
        [[no_unique_address]] std::conditional_t<Merged<T>, YamlValue, NothingSetAside> set_aside =
            empty_mapping();

        static auto empty_mapping() {
            if constexpr (Merged<T>) {
                YamlValue mapping;
                mapping.kind = YamlValue::Kind::Mapping;
                return mapping;
            } else {
                return NothingSetAside{};
            }
        }

        bool read(std::size_t key_index, std::size_t value_index) {
            if (!reader.resolve(key_index))
                return false;
            const Event& key_event = reader.event(key_index);
            if (key_event.kind != EventKind::Scalar) {
                if constexpr (Merged<T>) {
                    return set_entry_aside(key_index, value_index);
                }
                return reader.fail_invalid_type(key_index, "field identifier", path);
            }
            const std::string_view key = reader.text(key_event);
            const int found = field_index<T>(key);
            if (found < 0) {
                if constexpr (Merged<T>) {
                    return set_entry_aside(key_index, value_index);
                } else if constexpr (D::unknown_keys == UnknownKeys::reject) {
                    return reader.fail(unknown_field_message(key, field_keys<T>.data(), count),
                                       path, key_event.mark);
                } else {
                    return true;  // skipped with its whole value, unread
                }
            }
            if (seen[found]) {
                return reader.fail("duplicate field `" + std::string(key) + "`", path, start.mark);
            }
            seen.set(found);
            const Path value_path = path.key(key);
            const bool ok = with_field<T>(found, [&](const auto& f) {
                using F = std::remove_cvref_t<decltype(f)>;
                return F::codec::read(reader, value_index, value_path, out.*(f.member));
            });
            if (!ok)
                reader.place_in_holder(path, start.mark);
            return ok;
        }

        bool set_entry_aside(std::size_t key_index, std::size_t value_index) requires Merged<T> {
            set_aside.items.emplace_back();
            if (!read_yaml_value(reader, key_index, path, set_aside.items.back()))
                return false;
            const YamlValue& key = set_aside.items.back();
            const Path value_path =
                path.key(key.kind == YamlValue::Kind::String ? key.text : Text{});
            set_aside.items.emplace_back();
            return read_yaml_value(reader, value_index, value_path, set_aside.items.back());
        }

        // Missing keys in declaration order, defaults for the other absent
        // ones; then, for merged keys, the embedded record from what was set
        // aside, its errors placed at the start of this record's mapping.
        bool finish() {
            const int missing = complete_fields(seen, out);
            if (missing >= 0) {
                return reader.fail("missing field `" + std::string(field_keys<T>[missing]) + "`",
                                   path, start.mark);
            }
            if constexpr (Merged<T>) {
                using Base = std::remove_cvref_t<decltype(out.*(D::merged))>;
                std::string error;
                if (!BufferedCodec<Base>::read_entries(set_aside, BufferedKeys::merged,
                                                       out.*(D::merged), error)) {
                    return reader.fail(std::move(error), path, start.mark);
                }
            }
            return true;
        }
    };
};

}  // namespace ombrix::describe
