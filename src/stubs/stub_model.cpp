/*
 * Turns record tables into what a Python stub needs, in two stages. reach comes first: it walks
 * the type descriptors depth first from the roots and collects records, enumerations and name
 * clashes in one StubModel. After that class_name, annotation and fields_of only read the model;
 * they depend on its roots, since a record that is a root gets a different class name. annotation
 * and parts_of call each other for nested types, each annotation call giving one finished union.
 * The model holds pointers to the tables and descriptors, which must outlive it.
 */
#include "stubs/stub_model.hpp"

#include <algorithm>
#include <utility>

namespace ombrix::stubs {
namespace {

using describe::GenericKind;
using describe::RecordTable;
using describe::TypeDescriptor;
using describe::TypeKind;

// Collects by mutual recursion: fields hands each field's type to type, which calls record for a
// record, which calls fields again. Roots enter through fields, not record, so a root is listed in
// model.records only when some field reaches it.
class Walk {
  public:
    explicit Walk(StubModel& model) : model_(model) {}

    void fields(const RecordTable& table) {
        // The merged record's fields are walked first, in the order fields_of lists them. The
        // merged record itself is not added to model.records by this step.
        if (table.merged)
            fields(table.merged());
        for (std::size_t i = 0; i < table.count; ++i)
            type(*table.fields[i].type);
    }

  private:
    void type(const TypeDescriptor& t) {
        // Containers are looked through down to what they hold, so a map from text to a list of
        // records still reaches the record. Scalars and the remaining generic kinds add nothing to
        // the model.
        switch (t.kind) {
            case TypeKind::optional:
            case TypeKind::list:
            case TypeKind::set:
                type(*t.element);
                return;
            case TypeKind::map:
                type(*t.key);
                type(*t.element);
                return;
            case TypeKind::record:
                record(t.record());
                return;
            case TypeKind::enumeration:
                enumeration(t);
                return;
            case TypeKind::generic:
                if (t.generic == GenericKind::alternatives) {
                    for (std::size_t i = 0; i < t.form_count; ++i)
                        type(*t.forms[i]);
                }
                return;
            default:
                return;
        }
    }

    void record(const RecordTable& table) {
        auto& records = model_.records;
        // A record is identified by the address of its table, so one used by many fields is walked
        // once.
        if (std::find(records.begin(), records.end(), &table) != records.end())
            return;
        // A different table of the same name is reported, yet still listed and walked.
        for (const RecordTable* known : records) {
            if (known->name == table.name)
                clash("two records named " + std::string(table.name));
        }
        // Listed before its fields are walked: a record that contains itself, say through a list,
        // is then found by the search above and the recursion ends.
        records.push_back(&table);
        fields(table);
    }

    void enumeration(const TypeDescriptor& t) {
        for (const TypeDescriptor* known : model_.enumerations) {
            if (known->name != t.name)
                continue;
            // Same name and same values in the same order count as one enumeration. If the known
            // one has a, b, another a, b is dropped quietly, while b, a or a, b, c is a clash.
            // Either way the first descriptor is the one kept.
            if (!std::equal(known->names, known->names + known->name_count, t.names,
                            t.names + t.name_count)) {
                clash("two enumerations named " + std::string(t.name));
            }
            return;
        }
        model_.enumerations.push_back(&t);
    }

    void clash(std::string what) { model_.clashes.push_back(std::move(what)); }

    StubModel& model_;
};

bool is_root(const StubModel& model, const RecordTable& table) {
    return std::find(model.roots.begin(), model.roots.end(), &table) != model.roots.end();
}

// Every name an enumeration's alias must not take.
void check_enumeration_names(StubModel& model) {
    for (const TypeDescriptor* e : model.enumerations) {
        // Compared by class_name because a record that is also a root is declared with a leading
        // underscore. Its plain name belongs to the document class, which the loop over the roots
        // covers.
        for (const RecordTable* record : model.records) {
            if (class_name(model, *record) == e->name)
                model.clashes.push_back("an enumeration and a record named " +
                                        std::string(e->name));
        }
        for (const RecordTable* root : model.roots) {
            if (root->name == e->name)
                model.clashes.push_back("an enumeration and a document named " +
                                        std::string(e->name));
        }
    }
}

// Union members in order, each once, None last.
void add_part(std::vector<std::string>& parts, std::string part) {
    // Compares the finished text, so descriptors that differ but print alike, such as a signed and
    // an unsigned integer, give a single int.
    if (std::find(parts.begin(), parts.end(), part) == parts.end())
        parts.push_back(std::move(part));
}

void parts_of(const StubModel& model, const TypeDescriptor& t, bool direct,
              std::vector<std::string>& parts);

std::string key_annotation(const StubModel& model, const TypeDescriptor& key) {
    if (key.kind == TypeKind::text || key.kind == TypeKind::text_form)
        return "str";
    return annotation(model, key, false);
}

std::string record_annotation(const StubModel& model, const RecordTable& table, bool direct) {
    if (table.merged && !direct)
        return "dict[str, Any]";
    return class_name(model, table);
}

// Free-form maps that stand for a record: an Object of whatever keys the
// document held as a field's value, a plain dict anywhere else.
std::string generic_annotation(const TypeDescriptor& t, bool direct) {
    if (t.generic == GenericKind::free_form_map)
        return direct ? "Object" : "dict[str, Any]";
    return "Any";  // free-form values, and values only their own codec writes
}

void parts_of(const StubModel& model, const TypeDescriptor& t, bool direct,
              std::vector<std::string>& parts) {
    switch (t.kind) {
        case TypeKind::text:
        case TypeKind::text_form:
            return add_part(parts, "str");
        case TypeKind::boolean:
            return add_part(parts, "bool");
        case TypeKind::signed_integer:
        case TypeKind::unsigned_integer:
            return add_part(parts, "int");
        case TypeKind::floating:
            return add_part(parts, "float");
        case TypeKind::optional:
            // The element keeps `direct`, so an optional field still counts as a direct one.
            parts_of(model, *t.element, direct, parts);
            return add_part(parts, "None");
        case TypeKind::list:
        case TypeKind::set:
            // Inside a container nothing is direct any more: a list of records with merged keys
            // becomes list[dict[str, Any]], though the same record as a direct field gives its
            // class name.
            return add_part(parts, "list[" + annotation(model, *t.element, false) + "]");
        case TypeKind::map:
            return add_part(parts, "dict[" + key_annotation(model, *t.key) + ", " +
                                       annotation(model, *t.element, false) + "]");
        case TypeKind::record:
            return add_part(parts, record_annotation(model, t.record(), direct));
        case TypeKind::enumeration:
            return add_part(parts, std::string(t.name));
        case TypeKind::generic:
            break;
    }
    // Only generic types leave the switch by break. Alternatives add to the same list instead of
    // nesting, so one that is itself optional gives its None to the whole union.
    if (t.generic == GenericKind::alternatives) {
        for (std::size_t i = 0; i < t.form_count; ++i)
            parts_of(model, *t.forms[i], direct, parts);
        return;
    }
    if (t.generic == GenericKind::null_form)
        return add_part(parts, "None");
    add_part(parts, generic_annotation(t, direct));
}

// A field left out when absent is never None: it is there or not.
std::string field_annotation(const StubModel& model, const describe::FieldEntry& field,
                             bool direct) {
    const TypeDescriptor* type = field.type;
    // Takes off one optional layer: an optional integer that is omitted when absent is annotated
    // int, while with another presence it stays int | None.
    if (field.presence == describe::Presence::optional_omitted && type->kind == TypeKind::optional)
        type = type->element;
    return annotation(model, *type, direct);
}

}  // namespace

StubModel reach(std::vector<const describe::RecordTable*> roots) {
    StubModel model;
    model.roots = std::move(roots);
    Walk walk(model);
    // The walk appends to the model's other lists but not to roots, so this iteration stays valid.
    for (const RecordTable* root : model.roots)
        walk.fields(*root);
    // Needs the complete lists, so it runs after the last root is walked.
    check_enumeration_names(model);
    return model;
}

std::string class_name(const StubModel& model, const RecordTable& table) {
    // Filled rather than assigned from "_": g++ 12 warns about the copy of
    // the literal (-Wrestrict) where it is inlined.
    std::string name(is_root(model, table) ? 1 : 0, '_');
    name.append(table.name);
    return name;
}

std::string annotation(const StubModel& model, const TypeDescriptor& type, bool direct) {
    std::vector<std::string> parts;
    // The test for Any compares whole parts: list[Any] with None stays a union, while a bare Any
    // with None becomes just Any.
    parts_of(model, type, direct, parts);
    // Any absorbs every other member of a union.
    if (std::find(parts.begin(), parts.end(), "Any") != parts.end())
        return "Any";
    // The rotation moves None to the end and keeps the order of the rest: alternatives of integer,
    // optional text and floating collect int, str, None, float and give int | str | float | None.
    auto none = std::find(parts.begin(), parts.end(), "None");
    if (none != parts.end())
        std::rotate(none, none + 1, parts.end());
    std::string out;
    for (const std::string& part : parts)
        out += (out.empty() ? "" : " | ") + part;
    return out;
}

std::vector<StubField> fields_of(const StubModel& model, const RecordTable& table) {
    std::vector<StubField> out;
    // The fields of a record with merged keys, its embedded record's first,
    // are converted as values of a map, never as direct fields.
    const bool direct = table.merged == nullptr;
    // Both calls share the outer table's `direct`. The keys put in the result are views, so they
    // stay usable only as long as the tables.
    auto add = [&](const RecordTable& fields) {
        for (std::size_t i = 0; i < fields.count; ++i)
            out.push_back(
                {fields.fields[i].key, field_annotation(model, fields.fields[i], direct)});
    };
    if (table.merged)
        add(table.merged());
    add(table);
    return out;
}

}  // namespace ombrix::stubs
