/*
 * Turns a model value into a stream of sink calls by following its type descriptor, so the sink
 * never touches the value's memory layout. walk() reads scalars straight from untyped memory and
 * recurses for optionals, containers and records, while free-form values are walked by the type
 * they hold at run time. Begin and end calls nest, and a key call comes just before the calls for
 * its value. No state is kept between calls, so the sink has to track its own nesting.
 */
#include "sink.hpp"

#include <cstdint>
#include <string>
#include <variant>

#include "describe/free_value.hpp"
#include "describe/type_descriptor.hpp"

namespace probe {
namespace {

using ombrix::describe::FieldEntry;
using ombrix::describe::FreeValue;
using ombrix::describe::GenericKind;
using ombrix::describe::Text;
using ombrix::describe::TypeDescriptor;
using ombrix::describe::TypeKind;

// An absent field produces no call at all, whereas a present but empty optional produces its key
// followed by null. A field without an is_absent function is always handed over.
void walk_fields(Sink& sink, const RecordTable& table, const void* record, bool as_entries) {
    for (std::size_t i = 0; i < table.count; ++i) {
        const FieldEntry& field = table.fields[i];
        if (field.is_absent && field.is_absent(record))
            continue;
        if (as_entries) {
            sink.entry(field.key);
        } else {
            // The position counts skipped fields too: with three fields and the second absent, the
            // sink gets 0 and then 2.
            sink.field(i, field.key);
        }
        walk(sink, *field.type, field.member_of(record));
    }
}

// The last branch takes whatever is left to be a map. An alternative added to the variant needs
// its own branch before it, or std::get throws std::bad_variant_access.
void walk_free(Sink& sink, const FreeValue& free) {
    if (std::holds_alternative<std::monostate>(free.value)) {
        sink.null();
    } else if (const bool* b = std::get_if<bool>(&free.value)) {
        sink.boolean(*b);
    } else if (const auto* i = std::get_if<std::int64_t>(&free.value)) {
        sink.integer(*i);
    } else if (const auto* u = std::get_if<std::uint64_t>(&free.value)) {
        sink.unsigned_integer(*u);
    } else if (const double* d = std::get_if<double>(&free.value)) {
        sink.floating(*d);
    } else if (const Text* t = std::get_if<Text>(&free.value)) {
        sink.string(*t);
    } else if (const auto* list = std::get_if<FreeValue::List>(&free.value)) {
        sink.begin_list();
        for (const FreeValue& element : *list)
            walk_free(sink, element);
        sink.end_list();
    } else {
        sink.begin_map();
        for (const auto& [key, element] : std::get<FreeValue::Map>(free.value)) {
            sink.map_key(key);
            walk_free(sink, element);
        }
        sink.end_map();
    }
}

void walk_free_map_record(Sink& sink, std::string_view name, const FreeValue& entries) {
    const auto* map = std::get_if<FreeValue::Map>(&entries.value);
    if (!map) {
        sink.fail(ombrix::describe::free_map_error(entries));
        // The null stands in for the value, so a key already announced for it still gets one and
        // the sink's nesting stays balanced.
        sink.null();
        return;
    }
    sink.begin_merged_record(name);
    for (const auto& [key, element] : *map) {
        sink.entry(key);
        walk_free(sink, element);
    }
    sink.end_merged_record();
}

// Widens to 64 bits after reading exactly the stored width; a wider read would take in
// neighbouring bytes. Any width other than 8, 16 or 32 is read as 64.
std::uint64_t unsigned_value(const TypeDescriptor& type, const void* value) {
    switch (type.bits) {
        case 8:
            return *static_cast<const std::uint8_t*>(value);
        case 16:
            return *static_cast<const std::uint16_t*>(value);
        case 32:
            return *static_cast<const std::uint32_t*>(value);
        default:
            return *static_cast<const std::uint64_t*>(value);
    }
}

void walk_generic(Sink& sink, const TypeDescriptor& type, const void* value) {
    switch (type.generic) {
        case GenericKind::alternatives: {
            // form_of() sets this index as well as returning the held value, and the index picks
            // the descriptor that value is walked with.
            std::size_t form = 0;
            const void* held = type.form_of(value, form);
            return walk(sink, *type.forms[form], held);
        }
        case GenericKind::free_form:
            return walk_free(sink, type.free_value(value));
        case GenericKind::free_form_map:
            return walk_free_map_record(sink, type.name, type.free_value(value));
        default:
            return sink.null();
    }
}

}  // namespace

void walk_record(Sink& sink, const RecordTable& table, const void* record) {
    if (table.merged) {
        sink.begin_merged_record(table.name);
        // The embedded record's keys come before the record's own. Keys are not compared, so one
        // present in both reaches the sink twice, the record's own value last.
        walk_fields(sink, table.merged(), table.merged_member_of(record), true);
        walk_fields(sink, table, record, true);
        sink.end_merged_record();
    } else {
        sink.begin_record(table);
        walk_fields(sink, table, record, false);
        sink.end_record();
    }
}

void walk(Sink& sink, const TypeDescriptor& type, const void* value) {
    // Each call has its own buffer, so walking a map's value cannot overwrite the one used for its
    // key. The next key of the same map reuses it.
    std::string scratch;
    switch (type.kind) {
        case TypeKind::text:
            return sink.string(*static_cast<const Text*>(value));
        case TypeKind::boolean:
            return sink.boolean(*static_cast<const bool*>(value));
        case TypeKind::signed_integer:
            return sink.integer(*static_cast<const std::int64_t*>(value));
        case TypeKind::unsigned_integer:
            return sink.unsigned_integer(unsigned_value(type, value));
        case TypeKind::floating:
            return sink.floating(*static_cast<const double*>(value));
        case TypeKind::optional:
            if (const void* held = type.value_of(value))
                return walk(sink, *type.element, held);
            return sink.null();
        case TypeKind::list:
        case TypeKind::set: {
            const auto elements = type.elements(value);
            sink.begin_list();
            const auto* at = static_cast<const char*>(elements.data);
            // Elements are untyped here, so the step is in bytes: with an element_size of 24, the
            // third element starts at offset 48. An empty list still gets its begin and end calls.
            for (std::size_t i = 0; i < elements.count; ++i, at += type.element_size)
                walk(sink, *type.element, at);
            return sink.end_list();
        }
        case TypeKind::map: {
            const auto entries = type.elements(value);
            sink.begin_map();
            const auto* at = static_cast<const char*>(entries.data);
            for (std::size_t i = 0; i < entries.count; ++i, at += type.element_size) {
                const void* key = type.entry_key(at);
                // Text keys are read in place; keys of other types are first turned into text, as
                // the sink takes map keys only in that form.
                sink.map_key(type.key->kind == TypeKind::text ? *static_cast<const Text*>(key)
                                                              : type.key->text(key, scratch));
                walk(sink, *type.element, type.entry_value(at));
            }
            return sink.end_map();
        }
        case TypeKind::record:
            return walk_record(sink, type.record(), value);
        case TypeKind::enumeration:
            return sink.enumeration(type.name, type.names[type.index(value)]);
        case TypeKind::text_form:
            return sink.string(type.text(value, scratch));
        case TypeKind::generic:
            return walk_generic(sink, type, value);
    }
}

}  // namespace probe
