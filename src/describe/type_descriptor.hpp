// What a value of the model is, for code that walks a record through
// `const void*` without knowing its C++ type: the Python view converts by
// it, and type stubs can be generated from it. One descriptor per C++ type,
// a constexpr object made from the type by `TypeOf<T>::value`:
//
//   text, boolean, signed (64 bits), unsigned (8 to 64 bits), floating:
//       the value itself (`Text`, `bool`, `std::int64_t`, `std::uintN_t`,
//       `double`);
//   optional: `value_of` gives the held value, or null when absent;
//   list, set: `elements` gives the elements, `element_size` bytes apart;
//   map: `elements` gives the entries, `entry_key` and `entry_value` their
//       parts;
//   record: its table (`record()`), whose fields carry their descriptors;
//   enumeration: `names[index(value)]` is the value's name;
//   text form (an identifier, a Package URL, ...): `text` gives its text;
//   generic: a value whose codec has rules of its own (free-form values,
//       alternatives, ...); `generic` says which. Alternatives tell their
//       form (`form_of`, `forms`); free-form values and records that are
//       free-form maps give their free-form value (`free_value`).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "describe/alternatives.hpp"
#include "describe/codec.hpp"
#include "describe/enumeration.hpp"
#include "describe/free_value.hpp"
#include "describe/record.hpp"
#include "describe/text_form.hpp"

namespace ombrix::describe {

enum class TypeKind : unsigned char {
    text,
    boolean,
    signed_integer,
    unsigned_integer,
    floating,
    optional,
    list,
    set,
    map,
    record,
    enumeration,
    text_form,
    generic,
};

// What a value of the generic kind is.
enum class GenericKind : unsigned char {
    none,           // not generic
    free_form,      // null, boolean, number, string, list or map with sorted keys
    free_form_map,  // a record whose keys are those of a free-form map
    alternatives,   // one of `forms`, told apart by trying them in order
    null_form,      // the null form among alternatives
};

struct Elements {
    const void* data;
    std::size_t count;
};

struct TypeDescriptor {
    TypeKind kind = TypeKind::generic;
    // A record's, enumeration's or text form's name; for the generic kind,
    // its name if it has one, else what it is ("free-form value").
    std::string_view name = {};
    GenericKind generic = GenericKind::none;
    unsigned char bits = 0;                   // integers
    const TypeDescriptor* element = nullptr;  // optional's value, element, map value
    const TypeDescriptor* key = nullptr;      // map key
    std::size_t element_size = 0;             // list, set, map: bytes from one to the next
    Elements (*elements)(const void* value) = nullptr;
    const void* (*entry_key)(const void* entry) = nullptr;
    const void* (*entry_value)(const void* entry) = nullptr;
    const void* (*value_of)(const void* value) = nullptr;
    const RecordTable& (*record)() = nullptr;
    const std::string_view* names = nullptr;  // enumeration, by index
    std::size_t name_count = 0;
    std::size_t (*index)(const void* value) = nullptr;
    // A text form's text: a view of the value or of `scratch`.
    std::string_view (*text)(const void* value, std::string& scratch) = nullptr;
    const TypeDescriptor* const* forms = nullptr;  // alternatives
    std::size_t form_count = 0;
    // Alternatives: the form a value has (its position in `forms`) and the
    // value of that form.
    const void* (*form_of)(const void* value, std::size_t& form) = nullptr;
    // Free-form values and free-form maps: the free-form value held.
    const FreeValue& (*free_value)(const void* value) = nullptr;
};

// Every value of the model is of one of the kinds above.
template <class T, class Enable = void>
struct TypeOf;

template <>
struct TypeOf<Text> {
    static constexpr TypeDescriptor value{.kind = TypeKind::text, .name = "str"};
};

template <>
struct TypeOf<bool> {
    static constexpr TypeDescriptor value{.kind = TypeKind::boolean, .name = "bool"};
};

template <>
struct TypeOf<std::int64_t> {
    static constexpr TypeDescriptor value{
        .kind = TypeKind::signed_integer, .name = "i64", .bits = 64};
};

template <class U>
requires(std::unsigned_integral<U> && !std::same_as<U, bool>) struct TypeOf<U> {
    static constexpr TypeDescriptor value{.kind = TypeKind::unsigned_integer,
                                          .name = Codec<U>::expecting,
                                          .bits = static_cast<unsigned char>(8 * sizeof(U))};
};

template <>
struct TypeOf<double> {
    static constexpr TypeDescriptor value{.kind = TypeKind::floating, .name = "f64"};
};

template <class T>
struct TypeOf<std::optional<T>> {
    static const void* value_of(const void* value) {
        const auto& held = *static_cast<const std::optional<T>*>(value);
        return held ? &*held : nullptr;
    }
    static constexpr TypeDescriptor value{.kind = TypeKind::optional,
                                          .name = "optional",
                                          .element = &TypeOf<T>::value,
                                          .value_of = &value_of};
};

template <class T>
struct TypeOf<std::vector<T>> {
    static Elements elements(const void* value) {
        const auto& items = *static_cast<const std::vector<T>*>(value);
        return {items.data(), items.size()};
    }
    static constexpr TypeDescriptor value{.kind = TypeKind::list,
                                          .name = "list",
                                          .element = &TypeOf<T>::value,
                                          .element_size = sizeof(T),
                                          .elements = &elements};
};

template <class T>
struct TypeOf<Set<T>> {
    static Elements elements(const void* value) {
        const auto& items = static_cast<const Set<T>*>(value)->items;
        return {items.data(), items.size()};
    }
    static constexpr TypeDescriptor value{.kind = TypeKind::set,
                                          .name = "set",
                                          .element = &TypeOf<T>::value,
                                          .element_size = sizeof(T),
                                          .elements = &elements};
};

template <class K, class V>
struct TypeOf<Map<K, V>> {
    using Entry = std::pair<K, V>;
    static Elements elements(const void* value) {
        const auto& entries = static_cast<const Map<K, V>*>(value)->entries;
        return {entries.data(), entries.size()};
    }
    static const void* entry_key(const void* entry) {
        return &static_cast<const Entry*>(entry)->first;
    }
    static const void* entry_value(const void* entry) {
        return &static_cast<const Entry*>(entry)->second;
    }
    static constexpr TypeDescriptor value{.kind = TypeKind::map,
                                          .name = "map",
                                          .element = &TypeOf<V>::value,
                                          .key = &TypeOf<K>::value,
                                          .element_size = sizeof(Entry),
                                          .elements = &elements,
                                          .entry_key = &entry_key,
                                          .entry_value = &entry_value};
};

template <Described T>
struct TypeOf<T> {
    static constexpr TypeDescriptor value{
        .kind = TypeKind::record, .name = Describe<T>::name, .record = &record_table<T>};
};

template <Enumerated E>
struct TypeOf<E> {
    static constexpr auto names = [] {
        std::array<std::string_view, enum_count<E>> out{};
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = EnumDescribe<E>::values[i].name;
        return out;
    }();
    static std::size_t index(const void* value) {
        return static_cast<std::size_t>(*static_cast<const E*>(value));
    }
    static constexpr TypeDescriptor value{.kind = TypeKind::enumeration,
                                          .name = EnumDescribe<E>::name,
                                          .names = names.data(),
                                          .name_count = names.size(),
                                          .index = &index};
};

template <TextFormed T>
struct TypeOf<T> {
    static std::string_view text(const void* value, std::string& scratch) {
        decltype(auto) made = TextForm<T>::to_text(*static_cast<const T*>(value));
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(made)>, std::string>) {
            scratch = std::move(made);
            return scratch;
        } else {
            return made;
        }
    }
    static constexpr TypeDescriptor value{
        .kind = TypeKind::text_form, .name = TextForm<T>::name, .text = &text};
};

template <>
struct TypeOf<FreeValue> {
    static const FreeValue& free_value(const void* value) {
        return *static_cast<const FreeValue*>(value);
    }
    static constexpr TypeDescriptor value{.kind = TypeKind::generic,
                                          .name = "free-form value",
                                          .generic = GenericKind::free_form,
                                          .free_value = &free_value};
};

template <class Name>
struct TypeOf<FreeMapRecord<Name>> {
    static const FreeValue& free_value(const void* value) {
        return static_cast<const FreeMapRecord<Name>*>(value)->entries;
    }
    static constexpr TypeDescriptor value{.kind = TypeKind::generic,
                                          .name = Name::name,
                                          .generic = GenericKind::free_form_map,
                                          .free_value = &free_value};
};

template <>
struct TypeOf<NullForm> {
    static constexpr TypeDescriptor value{
        .kind = TypeKind::generic, .name = "null", .generic = GenericKind::null_form};
};

template <class Name, class... Forms>
struct TypeOf<Alternatives<Name, Forms...>> {
    static constexpr const TypeDescriptor* forms[] = {&TypeOf<Forms>::value...};
    static const void* form_of(const void* value, std::size_t& form) {
        const auto& held = static_cast<const Alternatives<Name, Forms...>*>(value)->form;
        form = held.index();
        return std::visit([](const auto& inner) -> const void* { return &inner; }, held);
    }
    static constexpr TypeDescriptor value{.kind = TypeKind::generic,
                                          .name = Name::name,
                                          .generic = GenericKind::alternatives,
                                          .forms = forms,
                                          .form_count = sizeof...(Forms),
                                          .form_of = &form_of};
};

// A field read by a codec of its own is written as its member's type: a
// codec other than the member type's says so (`using written_as = Member;`),
// and the field is described as that type.
template <class FieldCodec, class Member>
struct FieldType {
    static constexpr const TypeDescriptor* get() {
        if constexpr (!std::is_same_v<FieldCodec, Codec<Member>>) {
            static_assert(
                requires { typename FieldCodec::written_as; },
                "a field's own codec says what it is written as (written_as)");
            static_assert(std::is_same_v<typename FieldCodec::written_as, Member>);
        }
        return &TypeOf<Member>::value;
    }
};

}  // namespace ombrix::describe
