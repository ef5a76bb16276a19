// The Python types of a record family as a type stub sees them: the record
// tables and enumerations reachable from the document roots, found by walking
// the type descriptors of their fields, and the annotation of each field.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "describe/record.hpp"
#include "describe/type_descriptor.hpp"

namespace ombrix::stubs {

struct StubModel {
    // The document roots: each is a document class of its own.
    std::vector<const describe::RecordTable*> roots;
    // Records whose values are Objects somewhere in a document, in the order
    // they are first reached from the roots (fields in declaration order).
    std::vector<const describe::RecordTable*> records;
    // Enumerations, in the order they are first reached.
    std::vector<const describe::TypeDescriptor*> enumerations;
    // Names the stub could not keep apart: two records or enumerations of
    // one name, or an enumeration named like a class.
    std::vector<std::string> clashes;
};

// Walks the fields of every root, and of every record reached from them.
StubModel reach(std::vector<const describe::RecordTable*> roots);

// The stub's name for the class of a record's Objects: the record's name,
// or, for a root that is also reached inside a document, a private name
// (the public one is its document class).
std::string class_name(const StubModel& model, const describe::RecordTable& table);

// The annotation of a value of `type`. `direct` when the value is a field of
// an ordinary record (or the value inside such a field's optional): only
// there is a record with merged keys an Object, elsewhere a plain dict.
std::string annotation(const StubModel& model, const describe::TypeDescriptor& type, bool direct);

// One field of a record as the stub declares it: the fields of an embedded
// record come first, those of a record with merged keys are not direct.
struct StubField {
    std::string_view key;
    std::string type;
};

std::vector<StubField> fields_of(const StubModel& model, const describe::RecordTable& table);

}  // namespace ombrix::stubs
