#include "python/converter.hpp"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "describe/identity.hpp"
#include "describe/type_descriptor.hpp"
#include "memory/big_buffer.hpp"
#include "python/compat.hpp"
#include "python/free_form.hpp"
#include "python/handle.hpp"
#include "python/object.hpp"

namespace ombrix::python {
namespace {

using describe::Elements;
using describe::FieldEntry;
using describe::RecordTable;
using describe::Text;
using describe::TypeDescriptor;
using describe::TypeKind;

bool is_ascii(std::string_view text) {
    std::uint64_t seen = 0;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        seen |= word;
    }
    for (; i < text.size(); ++i)
        seen |= static_cast<unsigned char>(text[i]);
    return (seen & 0x8080808080808080ULL) == 0;
}

// A str of UTF-8 text; ASCII text, nearly all of a document, is copied
// without decoding.
PyObject* new_str(std::string_view text) {
    const auto size = static_cast<Py_ssize_t>(text.size());
    if (!is_ascii(text))
        return PyUnicode_DecodeUTF8(text.data(), size, nullptr);
    PyObject* str = PyUnicode_New(size, 127);
    if (str && size > 0)
        std::memcpy(PyUnicode_1BYTE_DATA(str), text.data(), text.size());
    return str;
}

// For the names of the model only.
PyObject* new_interned(std::string_view text) {
    PyObject* str = new_str(text);
    if (str)
        intern_in_place(str);
    return str;
}

// Every str of the tree made once per text: a document repeats its values
// (licenses, scopes, versions, paths, identifiers) many times, and each
// repeat then shares one str. The table borrows its strs from the tree being
// built, which holds every str made until the conversion ends (on a failure
// the conversion makes nothing more), so it never reads a str but the one a
// text is compared with; once Python code gets values of the tree being
// built (a class's own constructor), which it may drop, the table stops.
// Only the values and keys of the tree may come from
// here. None of them is interned: they are the document's data, and an
// interned str lives as long as the process on CPython 3.13.
// Long texts, rarely repeated, are not kept, and neither is anything once
// the table has grown to its most.
class SharedStrings {
  public:
    PyObject* get(std::string_view text) {
        if (text.size() > max_length || stopped_)
            return new_str(text);
        ++counts_.lookups;
        const std::uint64_t hash = hash_of(text);
        std::size_t at = find(hash, text);
        if (at == nowhere)
            return new_str(text);
        if (PyObject* held = slots_[at].str())
            return Py_NewRef(held);
        PyObject* made = new_str(text);
        if (made)
            keep(at, hash, text, made);
        return made;
    }

    const SharedStringCounts& counts() const { return counts_; }

    // Forgets every str and makes none shared from now on: for when Python
    // code gets values of the tree being built, and may drop them before
    // the conversion ends.
    void stop() {
        stopped_ = true;
        slots_ = Slots();
        used_ = 0;
    }

  private:
    static constexpr std::size_t max_length = 128;
    // However texts land, a lookup reads no more slots than this; a text
    // beyond them gets a str of its own. Half full, the table has runs this
    // long next to never.
    static constexpr std::size_t max_probes = 64;
    static constexpr std::size_t nowhere = ~std::size_t{0};
    static constexpr std::size_t first_slots = 4096;
    static constexpr std::size_t max_slots = std::size_t{1} << 23;
    static constexpr int pointer_bits = 48;
    static constexpr std::uint64_t pointer_mask = (std::uint64_t{1} << pointer_bits) - 1;

    // A borrowed str and the top bits of its text's hash, in one word: the
    // table stays small enough to be read fast, and a text whose bits
    // differ is passed without reading its str.
    struct Slot {
        std::uint64_t bits = 0;
        PyObject* str() const { return reinterpret_cast<PyObject*>(bits & pointer_mask); }
        std::uint64_t tag() const { return bits >> pointer_bits; }
    };
    // Mapped while large and unmapped after the conversion, not kept by
    // malloc.
    using Slots = std::vector<Slot, memory::BigBufferAllocator<Slot>>;

    static std::uint64_t tag_of(std::uint64_t hash) { return hash >> pointer_bits; }

    static std::string_view text_of(PyObject* str) {
        return {reinterpret_cast<const char*>(PyUnicode_1BYTE_DATA(str)),
                static_cast<std::size_t>(PyUnicode_GET_LENGTH(str))};
    }

    // The slot holding `text`, or the empty one where it would go; nowhere
    // when neither is among the first max_probes slots of its run.
    std::size_t find(std::uint64_t hash, std::string_view text) {
        const std::size_t mask = slots_.size() - 1;
        const std::uint64_t tag = tag_of(hash);
        std::size_t at = static_cast<std::size_t>(hash) & mask;
        for (std::size_t probe = 1;; ++probe) {
            ++counts_.probes;
            PyObject* held = slots_[at].str();
            if (!held || (slots_[at].tag() == tag && text_of(held) == text))
                return at;
            if (probe == max_probes)
                return nowhere;
            at = (at + 1) & mask;
        }
    }

    // Keeps `str`, made for `text`, in the empty slot `at`: only ASCII
    // strs (whose bytes are the text) at addresses that fit beside a tag.
    void keep(std::size_t at, std::uint64_t hash, std::string_view text, PyObject* str) {
        const auto address = reinterpret_cast<std::uintptr_t>(str);
        if (!PyUnicode_IS_ASCII(str) || (address & ~pointer_mask) != 0)
            return;
        if (2 * (used_ + 1) > slots_.size()) {
            if (slots_.size() >= max_slots)
                return;
            grow();
            at = find(hash, text);
            if (at == nowhere)
                return;
        }
        slots_[at].bits = (tag_of(hash) << pointer_bits) | address;
        ++used_;
    }

    void grow() {
        Slots bigger(2 * slots_.size());
        const std::size_t mask = bigger.size() - 1;
        for (const Slot& slot : slots_) {
            if (!slot.str())
                continue;
            std::size_t at = static_cast<std::size_t>(hash_of(text_of(slot.str()))) & mask;
            while (bigger[at].str())
                at = (at + 1) & mask;
            bigger[at] = slot;
        }
        slots_ = std::move(bigger);
    }

    // Keyed with the process's secret, as the identities of the model are,
    // so that no document can be written whose texts land in one run of
    // slots; cheaper than their SipHash, since every text of the tree comes
    // here: each word is mixed in by a 128-bit product with a keyed factor,
    // folded to 64 bits. The bound on probes holds whatever the hash does.
    std::uint64_t hash_of(std::string_view text) const {
        std::uint64_t h = seed_ ^ (text.size() * 0x9E3779B97F4A7C15ULL);
        std::size_t i = 0;
        for (; i + 8 <= text.size(); i += 8) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            h = fold(h ^ word, factor_);
        }
        std::uint64_t rest = 0;
        if (i < text.size())
            std::memcpy(&rest, text.data() + i, text.size() - i);
        return fold(h ^ rest, factor_);
    }

    static std::uint64_t fold(std::uint64_t a, std::uint64_t b) {
        const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
        return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
    }

    const std::uint64_t seed_ = describe::hash_secret().k0;
    const std::uint64_t factor_ = describe::hash_secret().k1 | 1;  // never 0
    Slots slots_ = Slots(first_slots);
    std::size_t used_ = 0;
    bool stopped_ = false;
    SharedStringCounts counts_;
};

// Which fields of a record (and of its embedded record) are written, a bit
// per field.
struct Written {
    std::uint64_t embedded = 0;
    std::uint64_t own = 0;
    bool operator==(const Written&) const = default;
};

std::uint64_t written_fields(const RecordTable& table, const void* record, Py_ssize_t& count) {
    std::uint64_t written = 0;
    for (std::size_t i = 0; i < table.count; ++i) {
        const FieldEntry& field = table.fields[i];
        if (!field.is_absent || !field.is_absent(record)) {
            written |= std::uint64_t{1} << i;
            ++count;
        }
    }
    return written;
}

// What the Objects of one record type share, made once per conversion.
struct RecordType {
    PyRef type_name;  // interned
    PyRef cls;
    bool builds_directly = false;
    std::vector<PyRef> names;  // interned; the embedded record's first
    std::size_t embedded_count = 0;
    // Tuples of names by the fields written: nearly always all of them.
    Written all;
    PyRef all_names;
    std::vector<std::pair<Written, PyRef>> other_names;
};

// Deep documents come through the conversion once per level (a record, a
// field, a list, an element): the functions on that way keep their frames
// small, with no local that lives in memory, and everything else is out of
// line.
class Converter {
  public:
    // `plain`: records become dicts, as to_dict makes them of the Objects.
    explicit Converter(bool plain = false) : plain_(plain) {}
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    ~Converter() { drop_pending(0); }  // values left by a C++ exception

    PyObject* record(const RecordTable& table, const void* value, bool direct);
    // Whether a plain conversion stopped (null, no exception) because a
    // record type's class constructs its instances its own way, whose
    // Objects' plain form only the tree can tell.
    bool declined() const { return declined_; }
    const SharedStringCounts& shared_string_counts() const { return strings_.counts(); }

  private:
    // Answers another thread's stop-the-world pause now and then.
    void made() { pauses_.object_made(); }

    // A container just built is left out of the collector's work, unless
    // Python code has had values of this tree (see record_by_call): then
    // it stays tracked, and so does everything it holds up to the next
    // Objects, as if it had been handed out.
    [[nodiscard]] bool finished(PyObject* container) {
        if (plain_)
            return true;  // the program's own data
        leave_untracked(container);
        return !values_handed_out_ || expose(container);
    }

    PyObject* convert(const TypeDescriptor& type, const void* value, bool direct);
    PyObject* sequence(const TypeDescriptor& type, const void* value);
    [[gnu::noinline]] PyObject* map(const TypeDescriptor& type, const void* value);
    [[gnu::noinline]] PyObject* enumeration(const TypeDescriptor& type, const void* value);
    [[gnu::noinline]] PyObject* text_form(const TypeDescriptor& type, const void* value);
    [[gnu::noinline]] PyObject* generic(const TypeDescriptor& type, const void* value, bool direct);

    bool fill(const RecordTable& table, const void* record, std::uint64_t written, bool direct);
    // The values of the containers being built are on one stack that nested
    // containers share: a list or Object is made once all its values are,
    // so the garbage collector never meets one half filled. Room for all of
    // a container's values is made first, so pushing one never fails.
    void move_pending(std::size_t base, PyObject** slots) {
        if (pending_.size() > base)
            std::memcpy(slots, pending_.data() + base,
                        (pending_.size() - base) * sizeof(PyObject*));
        pending_.resize(base);
    }
    [[gnu::noinline]] void drop_pending(std::size_t base) {
        for (std::size_t i = base; i < pending_.size(); ++i)
            Py_DECREF(pending_[i]);
        pending_.resize(base);
    }
    [[gnu::noinline]] PyObject* record_dict(const RecordType& type, const RecordTable& table,
                                            const void* value, Written written);
    [[gnu::noinline]] PyObject* record_by_call(const RecordType& type, PyObject* names,
                                               const RecordTable& table, const void* value,
                                               Written written, bool direct);

    RecordType* type_of(const RecordTable& table) {
        const std::uint32_t id = describe::record_id(table);
        if (id < types_.size() && types_[id])
            return types_[id].get();
        return resolve(table, id);
    }
    [[gnu::noinline]] RecordType* resolve(const RecordTable& table, std::uint32_t id);
    [[gnu::noinline]] PyObject* names_for(RecordType& type, Written written, Py_ssize_t count);

    StopTheWorldAnswer pauses_;
    SharedStrings strings_;
    std::vector<PyObject*> pending_;
    std::vector<std::unique_ptr<RecordType>> types_;  // by record id
    struct EnumNames {
        const TypeDescriptor* type;
        std::vector<PyRef> names;
    };
    std::vector<EnumNames> enums_;
    std::string scratch_;  // the text of a text form
    // Whether a class's own constructor or a free-form value's conversion
    // has run Python code that got values of this tree.
    bool values_handed_out_ = false;
    const bool plain_;
    bool declined_ = false;
};

RecordType* Converter::resolve(const RecordTable& table, std::uint32_t id) {
    auto type = std::make_unique<RecordType>();
    type->type_name = PyRef::steal(new_interned(table.name));
    if (!type->type_name)
        return nullptr;
    type->cls = PyRef::steal(class_for(type->type_name.get()));
    if (!type->cls)
        return nullptr;
    type->builds_directly = builds_directly(type->cls.get());
    auto add_names = [&](const RecordTable& fields) {
        for (std::size_t i = 0; i < fields.count; ++i) {
            PyRef name = PyRef::steal(new_interned(fields.fields[i].key));
            if (!name)
                return false;
            type->names.push_back(std::move(name));
        }
        return true;
    };
    if (table.merged) {
        const RecordTable& embedded = table.merged();
        type->embedded_count = embedded.count;
        type->all.embedded =
            embedded.count == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << embedded.count) - 1;
        if (!add_names(embedded))
            return nullptr;
    }
    type->all.own = table.count == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << table.count) - 1;
    if (!add_names(table))
        return nullptr;
    if (types_.size() <= id)
        types_.resize(id + 1);
    types_[id] = std::move(type);
    return types_[id].get();
}

// Borrowed: every tuple made is kept for the conversion (a record type has
// a few shapes at most).
PyObject* Converter::names_for(RecordType& type, Written written, Py_ssize_t count) {
    if (written == type.all && type.all_names)
        return type.all_names.get();
    for (const auto& [fields, names] : type.other_names) {
        if (fields == written)
            return names.get();
    }
    PyRef tuple = PyRef::steal(PyTuple_New(count));
    if (!tuple)
        return nullptr;
    Py_ssize_t at = 0;
    for (std::size_t i = 0; i < type.names.size(); ++i) {
        const bool embedded = i < type.embedded_count;
        const std::uint64_t bits = embedded ? written.embedded : written.own;
        const std::size_t bit = embedded ? i : i - type.embedded_count;
        if (bits >> bit & 1)
            PyTuple_SET_ITEM(tuple.get(), at++, Py_NewRef(type.names[i].get()));
    }
    if (written == type.all) {
        type.all_names = std::move(tuple);
        return type.all_names.get();
    }
    type.other_names.emplace_back(written, std::move(tuple));
    return type.other_names.back().second.get();
}

PyObject* Converter::record(const RecordTable& table, const void* value, bool direct) {
    RecordType* type = type_of(table);
    if (!type)
        return nullptr;
    const RecordTable* embedded_table = table.merged ? &table.merged() : nullptr;
    const void* embedded = embedded_table ? table.merged_member_of(value) : nullptr;
    Written written;
    Py_ssize_t count = 0;
    if (embedded_table)
        written.embedded = written_fields(*embedded_table, embedded, count);
    written.own = written_fields(table, value, count);
    // A record with merged keys is an Object only as the direct value of an
    // ordinary record's field; the values of its own fields never are.
    // The plain form of every record is its dict, made before its values
    // as to_dict makes it of an Object.
    if (plain_ && !type->builds_directly) {
        declined_ = true;
        return nullptr;
    }
    if ((embedded_table && !direct) || plain_)
        return record_dict(*type, table, value, written);
    PyObject* names = names_for(*type, written, count);
    if (!names)
        return nullptr;
    const bool fields_direct = embedded_table == nullptr;
    if (!type->builds_directly)
        return record_by_call(*type, names, table, value, written, fields_direct);
    const std::size_t base = pending_.size();
    pending_.reserve(base + static_cast<std::size_t>(count));
    if ((embedded_table && !fill(*embedded_table, embedded, written.embedded, false)) ||
        !fill(table, value, written.own, fields_direct)) {
        drop_pending(base);
        return nullptr;
    }
    PyObject* object = new_empty_object(reinterpret_cast<PyTypeObject*>(type->cls.get()),
                                        type->type_name.get(), names);
    if (!object) {
        drop_pending(base);
        return nullptr;
    }
    move_pending(base, object_slots(object));
    if (!finished(object)) {
        Py_DECREF(object);
        return nullptr;
    }
    made();
    return object;
}

bool Converter::fill(const RecordTable& table, const void* record, std::uint64_t written,
                     bool direct) {
    for (std::size_t i = 0; i < table.count; ++i) {
        if (!(written >> i & 1))
            continue;
        const FieldEntry& field = table.fields[i];
        PyObject* value = convert(*field.type, field.member_of(record), direct);
        if (!value)
            return false;
        pending_.push_back(value);
    }
    return true;
}

PyObject* Converter::record_dict(const RecordType& type, const RecordTable& table,
                                 const void* value, Written written) {
    PyRef dict = PyRef::steal(_PyDict_NewPresized(static_cast<Py_ssize_t>(type.names.size())));
    if (!dict)
        return nullptr;
    made();
    auto add = [&](const RecordTable& fields, const void* record, std::uint64_t bits,
                   std::size_t first_name) {
        for (std::size_t i = 0; i < fields.count; ++i) {
            if (!(bits >> i & 1))
                continue;
            const FieldEntry& field = fields.fields[i];
            PyRef item = PyRef::steal(convert(*field.type, field.member_of(record), false));
            if (!item ||
                PyDict_SetItem(dict.get(), type.names[first_name + i].get(), item.get()) < 0) {
                return false;
            }
        }
        return true;
    };
    if ((table.merged &&
         !add(table.merged(), table.merged_member_of(value), written.embedded, 0)) ||
        !add(table, value, written.own, type.embedded_count) || !finished(dict.get())) {
        return nullptr;
    }
    return dict.release();
}

// A per-type class that constructs its instances its own way: called with
// the type name and a dict of the fields, as Object would be.
PyObject* Converter::record_by_call(const RecordType& type, PyObject* names,
                                    const RecordTable& table, const void* value, Written written,
                                    bool direct) {
    const Py_ssize_t count = PyTuple_GET_SIZE(names);
    const std::size_t base = pending_.size();
    pending_.reserve(base + static_cast<std::size_t>(count));
    PyRef values;
    if ((!table.merged ||
         fill(table.merged(), table.merged_member_of(value), written.embedded, false)) &&
        fill(table, value, written.own, direct)) {
        values = PyRef::steal(PyTuple_New(count));
    }
    if (!values) {
        drop_pending(base);
        return nullptr;
    }
    move_pending(base, reinterpret_cast<PyTupleObject*>(values.get())->ob_item);
    // Whatever holds the instance made is built tracked from now on: the
    // constructor may have kept it, or the values. It may as well drop
    // them, and with them strs that the table of shared strs borrows.
    values_handed_out_ = true;
    strings_.stop();
    return make_object(type.cls.get(), type.type_name.get(), names, values.get());
}

PyObject* Converter::convert(const TypeDescriptor& type, const void* value, bool direct) {
    switch (type.kind) {
        case TypeKind::text:
            return strings_.get(*static_cast<const Text*>(value));
        case TypeKind::boolean:
            return Py_NewRef(*static_cast<const bool*>(value) ? Py_True : Py_False);
        case TypeKind::signed_integer:
            return PyLong_FromLongLong(*static_cast<const std::int64_t*>(value));
        case TypeKind::unsigned_integer:
            switch (type.bits) {
                case 8:
                    return PyLong_FromLong(*static_cast<const std::uint8_t*>(value));
                case 16:
                    return PyLong_FromLong(*static_cast<const std::uint16_t*>(value));
                case 32:
                    return PyLong_FromUnsignedLong(*static_cast<const std::uint32_t*>(value));
                default:
                    return PyLong_FromUnsignedLongLong(*static_cast<const std::uint64_t*>(value));
            }
        case TypeKind::floating:
            return PyFloat_FromDouble(*static_cast<const double*>(value));
        case TypeKind::optional:
            if (const void* held = type.value_of(value))
                return convert(*type.element, held, direct);
            return Py_NewRef(Py_None);
        case TypeKind::list:
        case TypeKind::set:
            return sequence(type, value);
        case TypeKind::map:
            return map(type, value);
        case TypeKind::record:
            return record(type.record(), value, direct);
        case TypeKind::enumeration:
            return enumeration(type, value);
        case TypeKind::text_form:
            return text_form(type, value);
        case TypeKind::generic:
            break;
    }
    return generic(type, value, direct);
}

PyObject* Converter::sequence(const TypeDescriptor& type, const void* value) {
    const Elements elements = type.elements(value);
    const std::size_t base = pending_.size();
    pending_.reserve(base + elements.count);
    const auto* at = static_cast<const char*>(elements.data);
    for (std::size_t i = 0; i < elements.count; ++i, at += type.element_size) {
        PyObject* item = convert(*type.element, at, false);
        if (!item) {
            drop_pending(base);
            return nullptr;
        }
        pending_.push_back(item);
    }
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(elements.count));
    if (!list) {
        drop_pending(base);
        return nullptr;
    }
    move_pending(base, reinterpret_cast<PyListObject*>(list)->ob_item);
    if (!finished(list)) {
        Py_DECREF(list);
        return nullptr;
    }
    made();
    return list;
}

PyObject* Converter::map(const TypeDescriptor& type, const void* value) {
    const Elements entries = type.elements(value);
    PyRef dict = PyRef::steal(_PyDict_NewPresized(static_cast<Py_ssize_t>(entries.count)));
    if (!dict)
        return nullptr;
    made();
    const auto* at = static_cast<const char*>(entries.data);
    for (std::size_t i = 0; i < entries.count; ++i, at += type.element_size) {
        // Keys are the document's data (labels, variables, options,
        // identifiers): converted like values, not interned.
        PyRef key = PyRef::steal(convert(*type.key, type.entry_key(at), false));
        if (!key)
            return nullptr;
        PyRef item = PyRef::steal(convert(*type.element, type.entry_value(at), false));
        if (!item || PyDict_SetItem(dict.get(), key.get(), item.get()) < 0)
            return nullptr;
    }
    if (!finished(dict.get()))
        return nullptr;
    return dict.release();
}

PyObject* Converter::enumeration(const TypeDescriptor& type, const void* value) {
    const std::size_t index = type.index(value);
    EnumNames* names = nullptr;
    for (EnumNames& known : enums_) {
        if (known.type == &type) {
            names = &known;
            break;
        }
    }
    if (!names) {
        names = &enums_.emplace_back(EnumNames{&type, {}});
        names->names.resize(type.name_count);
    }
    PyRef& name = names->names[index];
    if (!name)
        name = PyRef::steal(new_interned(type.names[index]));
    return name ? Py_NewRef(name.get()) : nullptr;
}

PyObject* Converter::text_form(const TypeDescriptor& type, const void* value) {
    return strings_.get(type.text(value, scratch_));
}

// Alternatives are their form's value, the null form None; free-form values
// have a view of their own.
PyObject* Converter::generic(const TypeDescriptor& type, const void* value, bool direct) {
    if (type.generic == describe::GenericKind::alternatives) {
        std::size_t form = 0;
        const void* held = type.form_of(value, form);
        return convert(*type.forms[form], held, direct);
    }
    if (type.generic == describe::GenericKind::null_form)
        return Py_NewRef(Py_None);
    FreeFormView view(direct);
    PyRef converted = PyRef::steal(view.convert(type, value));
    // What the view builds stays tracked, all of it.
    values_handed_out_ |= view.ran_constructors();
    if (!plain_ || !converted)
        return converted.release();
    if (view.ran_constructors()) {
        declined_ = true;
        return nullptr;
    }
    return to_plain(converted.get());
}

}  // namespace

PyObject* convert_record(const RecordTable& table, const void* record, SharedStringCounts* counts) {
    Converter converter;
    PyObject* root = converter.record(table, record, false);
    // The document holds the root: it is tracked, and holds the rest out
    // of sight until handed out.
    if (root && !PyObject_GC_IsTracked(root))
        PyObject_GC_Track(root);
    if (counts)
        *counts = converter.shared_string_counts();
    return root;
}

PyObject* convert_record_plain(const RecordTable& table, const void* record, bool& declined) {
    Converter converter(true);
    PyObject* root = converter.record(table, record, false);
    declined = converter.declined();
    return root;
}

}  // namespace ombrix::python
