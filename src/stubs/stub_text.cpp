/*
 * Renders a finished StubModel as Python stub text. stub_module builds one string for each kind of
 * declaration, in model order, and puts them in place of the module's markers. Record and document
 * classes share class_body, which takes names and types from fields_of and decides for each field
 * whether it is also declared as an attribute; the two kinds differ in the member names they
 * reserve. model.clashes is not read here, so a model with clashes still gives text.
 */
#include "stubs/stub_text.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <span>
#include <vector>

namespace ombrix::stubs {
namespace {

using describe::RecordTable;

// Python's reserved words do not parse after a dot, so a field with such a name is read by key
// only. The size is written out: a longer list must raise it, and one that is too short still
// compiles.
constexpr std::array<std::string_view, 35> keywords = {
    "False", "None",     "True",  "and",    "as",   "assert", "async",  "await",    "break",
    "class", "continue", "def",   "del",    "elif", "else",   "except", "finally",  "for",
    "from",  "global",   "if",    "import", "in",   "is",     "lambda", "nonlocal", "not",
    "or",    "pass",     "raise", "return", "try",  "while",  "with",   "yield",
};

// What attribute access finds before the fields.
constexpr std::array<std::string_view, 4> object_members = {"keys", "values", "items", "to_dict"};
// Unlike object_members this lacks "values", so a field of that name can be an attribute of a
// document class but is read by key in a record class.
constexpr std::array<std::string_view, 6> document_members = {
    "from_yaml_str", "from_yaml_file", "to_json", "to_dict", "keys", "items"};
// The names the annotations use: an attribute would hide them in a class body.
constexpr std::array<std::string_view, 10> annotation_names = {
    "str", "int", "float", "bool", "list", "dict", "Any", "Literal", "Object", "overload"};

using Names = std::span<const std::string_view>;

bool contains(Names names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool is_identifier(std::string_view name) {
    // max_size passes, while 2fa and max-size do not. The casts matter because the character
    // functions are undefined for a negative char, which a UTF-8 byte can be.
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0])))
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    });
}

bool is_dunder(std::string_view name) {
    // More than four characters, so that the two pairs of underscores have something between them:
    // __init__ matches, ____ does not.
    return name.size() > 4 && name.starts_with("__") && name.ends_with("__");
}

// Whether `x.name` reads the field: only by key otherwise.
bool is_attribute(std::string_view name, Names members, const StubModel& model) {
    if (!is_identifier(name) || is_dunder(name) || contains(keywords, name) ||
        contains(members, name) || contains(annotation_names, name)) {
        return false;
    }
    // An attribute named like a record class or an enumeration alias would hide it from the other
    // annotations in the class body.
    for (const RecordTable* record : model.records) {
        if (class_name(model, *record) == name)
            return false;
    }
    for (const describe::TypeDescriptor* e : model.enumerations) {
        if (e->name == name)
            return false;
    }
    return true;
}

// The attributes, then `__getitem__` by key: one overload per field and
// one for any other str.
std::string class_body(const StubModel& model, const std::vector<StubField>& fields,
                       Names members) {
    std::string out;
    // A field whose name cannot be an attribute is left out here but still gets its overload
    // below: max-size is reached only as x["max-size"].
    for (const StubField& field : fields) {
        if (is_attribute(field.key, members, model))
            out += "    " + std::string(field.key) + ": " + field.type + "\n";
    }
    // Without fields a single plain method is written, since Python's typing rules want at least
    // two overloads. One field already makes two, its own and the one for any str.
    if (fields.empty())
        return out + "    def __getitem__(self, name: str) -> Any: ...\n";
    for (const StubField& field : fields) {
        out += "    @overload\n    def __getitem__(self, name: Literal[\"" +
               std::string(field.key) + "\"]) -> " + field.type + ": ...\n";
    }
    // The general str overload comes last because type checkers take the first overload that
    // matches; placed earlier, it would turn each field's type into Any.
    return out + "    @overload\n    def __getitem__(self, name: str) -> Any: ...\n";
}

std::string record_class(const StubModel& model, const RecordTable& table) {
    std::string out;
    const std::string name = class_name(model, table);
    // The names differ when class_name added the underscore, that is, when the record is also a
    // root.
    if (name != table.name) {
        out += "# A " + std::string(table.name) +
               " inside a document: its run-time class is named\n# " + std::string(table.name) +
               ", a name that ombrix.ort keeps for the document class.\n";
    }
    out += "class " + name + "(Object):\n";
    return out + class_body(model, fields_of(model, table), object_members) + "\n";
}

std::string enumeration_alias(const describe::TypeDescriptor& e) {
    // Gives lines such as Color: TypeAlias = Literal["red", "green"]; annotations refer to the
    // enumeration by this alias.
    std::string out = std::string(e.name) + ": TypeAlias = Literal[";
    for (std::size_t i = 0; i < e.name_count; ++i)
        out += (i ? ", \"" : "\"") + std::string(e.names[i]) + "\"";
    return out + "]\n";
}

void replace_all(std::string& text, std::string_view marker, std::string_view with) {
    // The search goes on after the inserted text, so a replacement that contains the marker cannot
    // loop forever.
    for (std::size_t at = text.find(marker); at != std::string::npos;
         at = text.find(marker, at + with.size())) {
        text.replace(at, marker.size(), with);
    }
}

// Replaces the line that holds only `marker`.
void replace_line(std::string& text, std::string_view marker, std::string_view with) {
    // The newline is part of the match, so the replacement must bring its own, and an empty one
    // removes the line. Only the first match is replaced, and a missing marker leaves the text
    // unchanged.
    const std::string line = std::string(marker) + "\n";
    const std::size_t at = text.find(line);
    if (at != std::string::npos)
        text.replace(at, line.size(), with);
}

std::string document_class(const StubModel& model, const RecordTable& root,
                           std::string_view document) {
    std::string out(document);
    // The name goes in before the fields, so the inserted class body is not searched for the name
    // marker.
    replace_all(out, "@NAME@", root.name);
    replace_line(out, "@FIELDS@", class_body(model, fields_of(model, root), document_members));
    return out + "\n";
}

}  // namespace

std::string stub_module(const StubModel& model, std::string_view module,
                        std::string_view document) {
    std::string documents, enumerations, records;
    for (const RecordTable* root : model.roots)
        documents += document_class(model, *root, document);
    for (const describe::TypeDescriptor* e : model.enumerations)
        enumerations += enumeration_alias(*e);
    for (const RecordTable* record : model.records)
        records += record_class(model, *record);
    std::string out(module);
    replace_line(out, "@DOCUMENTS@", documents);
    // Aliases end in a single newline, so the blank line after the block is added here; the
    // document and record classes bring their own.
    replace_line(out, "@ENUMERATIONS@", enumerations + "\n");
    replace_line(out, "@RECORDS@", records);
    // One final newline, none of the blank lines before it.
    while (out.ends_with("\n\n"))
        out.pop_back();
    return out;
}

}  // namespace ombrix::stubs
