#include "python/converter.hpp"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "describe/identity.hpp"
#include "describe/type_descriptor.hpp"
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

// Equal texts of the tree share one str: a document repeats its values
// (licenses, scopes, versions, paths, identifiers) many times, and each
// repeat then shares one str. The table borrows its strs from the tree being
// built, which holds every str made until the conversion ends (on a failure
// the conversion makes nothing more), so it never reads a str but the one a
// text is compared with; once Python code gets values of the tree being
// built (a class's own constructor), which it may drop, the table stops.
// Only the values and keys of the tree may come from
// here. None of them is interned: they are the document's data, and an
// interned str lives as long as the process on CPython 3.13.
//
// It is a cache, not a set of every text: nearly every lookup would miss
// the caches of the processor in a table of them all, and the table would
// cost more than the strs it saves. It grows to at most half a megabyte, in
// sets of eight slots that share a cache line; a text is looked for in its
// set only, and once the table is at its largest, a new text takes a slot
// of a full set at random. The values a document repeats most come back
// long before eight others have landed in their set, and stay. Long texts,
// rarely repeated, are not kept.
class SharedStrings {
  public:
    [[gnu::noinline]] PyObject* get(std::string_view text) {
        if (text.size() > max_length || stopped_)
            return new_str(text);
        ++counts_.lookups;
        const std::uint64_t hash = hash_of(text);
        Slot* set = set_of(hash);
        const std::uint64_t tag = tag_of(hash);
        std::size_t way = 0;
        for (; way < ways; ++way) {
            ++counts_.probes;
            PyObject* held = set[way].str();
            if (!held)
                break;
            if (set[way].tag() == tag && text_of(held) == text)
                return Py_NewRef(held);
        }
        PyObject* made = new_str(text);
        if (made)
            keep(hash, way, made);
        return made;
    }

    const SharedStringCounts& counts() const { return counts_; }

    // Forgets every str and makes none shared from now on: for when Python
    // code gets values of the tree being built, and may drop them before
    // the conversion ends.
    void stop() {
        stopped_ = true;
        sets_ = Sets();
        used_ = 0;
    }

  private:
    static constexpr std::size_t max_length = 128;
    static constexpr std::size_t ways = 8;
    static constexpr std::size_t first_slots = 4096;
    static constexpr std::size_t max_slots = std::size_t{1} << 16;
    static constexpr int pointer_bits = 48;
    static constexpr std::uint64_t pointer_mask = (std::uint64_t{1} << pointer_bits) - 1;

    // A borrowed str and the top bits of its text's hash, in one word: a
    // text whose bits differ is passed without reading its str.
    struct Slot {
        std::uint64_t bits = 0;
        PyObject* str() const { return reinterpret_cast<PyObject*>(bits & pointer_mask); }
        std::uint64_t tag() const { return bits >> pointer_bits; }
    };
    struct alignas(64) Set {
        Slot slots[ways];
    };
    using Sets = std::vector<Set>;

    static std::uint64_t tag_of(std::uint64_t hash) { return hash >> pointer_bits; }

    static std::string_view text_of(PyObject* str) {
        return {reinterpret_cast<const char*>(PyUnicode_1BYTE_DATA(str)),
                static_cast<std::size_t>(PyUnicode_GET_LENGTH(str))};
    }

    Slot* set_of(std::uint64_t hash) {
        return sets_[static_cast<std::size_t>(hash) & (sets_.size() - 1)].slots;
    }

    // Keeps `str`, made for the text of `hash`, in the slot `way` of its
    // set (past its last slot when the set is full): only ASCII strs
    // (whose bytes are the text) at addresses that fit beside a tag.
    void keep(std::uint64_t hash, std::size_t way, PyObject* str) {
        const auto address = reinterpret_cast<std::uintptr_t>(str);
        if (!PyUnicode_IS_ASCII(str) || (address & ~pointer_mask) != 0)
            return;
        const std::size_t slots = sets_.size() * ways;
        if (2 * (used_ + 1) > slots && slots < max_slots) {
            grow();
            way = first_free(set_of(hash));
        }
        if (way == ways)
            way = static_cast<std::size_t>(hash >> 40) % ways;  // replaces one
        else
            ++used_;
        set_of(hash)[way].bits = (tag_of(hash) << pointer_bits) | address;
    }

    static std::size_t first_free(const Slot* set) {
        std::size_t way = 0;
        while (way < ways && set[way].str())
            ++way;
        return way;
    }

    // Every str kept goes to its set in a table twice as large; one whose
    // set is full there is forgotten.
    void grow() {
        Sets bigger(2 * sets_.size());
        const std::size_t mask = bigger.size() - 1;
        used_ = 0;
        for (const Set& set : sets_) {
            for (const Slot& slot : set.slots) {
                if (!slot.str())
                    break;
                Slot* to =
                    bigger[static_cast<std::size_t>(hash_of(text_of(slot.str()))) & mask].slots;
                const std::size_t way = first_free(to);
                if (way < ways) {
                    to[way] = slot;
                    ++used_;
                }
            }
        }
        sets_ = std::move(bigger);
    }

    // Keyed with the process's secret, as the identities of the model are,
    // so that no document can be written whose texts land in one set;
    // cheaper than their SipHash, since every text of the tree comes here:
    // each word is mixed in by a 128-bit product with a keyed factor,
    // folded to 64 bits.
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
    Sets sets_ = Sets(first_slots / ways);
    std::size_t used_ = 0;
    bool stopped_ = false;
    SharedStringCounts counts_;
};

// Equal numbers of the tree share one int or float, as equal texts share
// a str: a document repeats its counts, lines and scores many times. A
// small cache of the last one made for each slot, borrowed from the tree
// being built as the shared strs are, and stopped with them. Floats are
// told apart by their bits, so that 0.0 and -0.0 stay what they are.
class SharedNumbers {
  public:
    PyObject* integer(std::int64_t value) {
        // CPython keeps one object for each small int already.
        if (value >= -5 && value <= 256)
            return PyLong_FromLongLong(value);
        return get(integers_, static_cast<std::uint64_t>(value),
                   [value] { return PyLong_FromLongLong(value); });
    }

    PyObject* floating(double value) {
        std::uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return get(floats_, bits, [value] { return PyFloat_FromDouble(value); });
    }

    void stop() { stopped_ = true; }

  private:
    static constexpr int slot_bits = 10;
    struct Slot {
        std::uint64_t key = 0;
        PyObject* number = nullptr;  // borrowed
    };
    // On the heap: the converter lives on the caller's stack, which a deep
    // document needs.
    using Slots = std::vector<Slot>;

    template <class Make>
    PyObject* get(Slots& slots, std::uint64_t key, Make make) {
        if (stopped_)
            return make();
        Slot& slot = slots[(key * 0x9E3779B97F4A7C15ULL) >> (64 - slot_bits)];
        if (slot.number && slot.key == key)
            return Py_NewRef(slot.number);
        PyObject* made = make();
        if (made)
            slot = Slot{key, made};
        return made;
    }

    Slots integers_ = Slots(std::size_t{1} << slot_bits);
    Slots floats_ = Slots(std::size_t{1} << slot_bits);
    bool stopped_ = false;
};

// How a layout tells the field of a value of `type`: a list or dict that
// may be made when it is read, or anything else.
char kind_of(const TypeDescriptor& type) {
    switch (type.kind) {
        case TypeKind::list:
        case TypeKind::set:
            return layout_list;
        case TypeKind::map:
            return layout_dict;
        default:
            return layout_value;
    }
}

bool is_empty_container(const TypeDescriptor& type, const void* value) {
    return kind_of(type) != layout_value && type.elements(value).count == 0;
}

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
    std::vector<char> kinds;   // of the fields of the names, as a layout tells them
    bool has_containers = false;
    std::size_t embedded_count = 0;
    // Layouts (the type name, then the names) by the fields written:
    // nearly always all of them.
    Written all;
    PyRef all_layout;
    std::vector<std::pair<Written, PyRef>> other_layouts;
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
    // Hands the containers of a whole plain tree to the collector. Before
    // 3.14 a dict is tracked again as soon as it takes a container.
    void track_plain_tree() {
        for (PyObject* container : plain_containers_) {
            if (!PyObject_GC_IsTracked(container))
                PyObject_GC_Track(container);
        }
        plain_containers_.clear();
    }

  private:
    // Answers another thread's stop-the-world pause now and then.
    void made() { pauses_.object_made(); }

    // A container is out of the collector's work from its birth, so that
    // the collections that the conversion's own allocations bring on never
    // walk the tree being built. A plain tree is the program's own data:
    // all of it is tracked again once it is whole (track_plain_tree).
    // Without the memory to note a plain container, it just stays tracked.
    [[gnu::noinline]] void born(PyObject* container) noexcept {
        if (!plain_) {
            leave_untracked(container);
            return;
        }
        try {
            plain_containers_.push_back(container);
        } catch (const std::bad_alloc&) {
            return;
        }
        PyObject_GC_UnTrack(container);
    }

    // A container of the Object tree just filled stays out of the
    // collector's work, unless Python code has had values of this tree
    // (see record_by_call): then it is tracked, and so is everything it
    // holds up to the next Objects, as if it had been handed out.
    [[nodiscard]] bool finished(PyObject* container) {
        if (plain_)
            return true;
#if PY_VERSION_HEX < 0x030E0000
        // Before 3.14 a dict tracks itself again as it takes a container.
        if (PyDict_CheckExact(container))
            leave_untracked(container);
#endif
        return !values_handed_out_ || expose(container);
    }

    PyObject* convert(const TypeDescriptor& type, const void* value, bool direct);
    PyObject* sequence(const TypeDescriptor& type, const void* value);
    [[gnu::noinline]] PyObject* map(const TypeDescriptor& type, const void* value);
    [[gnu::noinline]] PyObject* signed_integer(const void* value) {
        return numbers_.integer(*static_cast<const std::int64_t*>(value));
    }
    [[gnu::noinline]] PyObject* unsigned_integer(const TypeDescriptor& type, const void* value);
    [[gnu::noinline]] PyObject* floating(const void* value) {
        return numbers_.floating(*static_cast<const double*>(value));
    }
    [[gnu::noinline]] PyObject* enumeration(const TypeDescriptor& type, const void* value);
    [[gnu::noinline]] PyObject* text_form(const TypeDescriptor& type, const void* value);
    [[gnu::noinline]] PyObject* generic(const TypeDescriptor& type, const void* value, bool direct);

    // `empty_later`: the fields of an Object, whose empty lists and dicts
    // are left null until read (object.hpp, new_empty_object).
    bool fill(const RecordTable& table, const void* record, std::uint64_t written, bool direct,
              bool empty_later);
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
            Py_XDECREF(pending_[i]);
        pending_.resize(base);
    }
    [[gnu::noinline]] PyObject* record_dict(const RecordType& type, const RecordTable& table,
                                            const void* value, Written written);
    [[gnu::noinline]] PyObject* record_by_call(const RecordType& type, PyObject* layout,
                                               const RecordTable& table, const void* value,
                                               Written written, bool direct);

    RecordType* type_of(const RecordTable& table) {
        const std::uint32_t id = describe::record_id(table);
        if (id < types_.size() && types_[id])
            return types_[id].get();
        return resolve(table, id);
    }
    [[gnu::noinline]] RecordType* resolve(const RecordTable& table, std::uint32_t id);
    [[gnu::noinline]] PyObject* layout_for(RecordType& type, Written written, Py_ssize_t count);

    StopTheWorldAnswer pauses_;
    SharedStrings strings_;
    SharedNumbers numbers_;
    std::vector<PyObject*> pending_;
    std::vector<std::unique_ptr<RecordType>> types_;  // by record id
    struct EnumNames {
        const TypeDescriptor* type;
        std::vector<PyRef> names;
    };
    std::vector<EnumNames> enums_;
    std::string scratch_;  // the text of a text form
    // The containers of a plain tree, untracked while it is built;
    // borrowed from the tree.
    std::vector<PyObject*> plain_containers_;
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
            const char kind = kind_of(*fields.fields[i].type);
            type->kinds.push_back(kind);
            type->has_containers |= kind != layout_value;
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

// Borrowed: every layout made is kept for the conversion (a record type has
// a few shapes at most).
PyObject* Converter::layout_for(RecordType& type, Written written, Py_ssize_t count) {
    if (written == type.all && type.all_layout)
        return type.all_layout.get();
    for (const auto& [fields, layout] : type.other_layouts) {
        if (fields == written)
            return layout.get();
    }
    PyRef tuple = PyRef::steal(PyTuple_New(count + 1 + (type.has_containers ? 1 : 0)));
    if (!tuple)
        return nullptr;
    PyTuple_SET_ITEM(tuple.get(), 0, Py_NewRef(type.type_name.get()));
    std::string kinds;
    Py_ssize_t at = 1;
    for (std::size_t i = 0; i < type.names.size(); ++i) {
        const bool embedded = i < type.embedded_count;
        const std::uint64_t bits = embedded ? written.embedded : written.own;
        const std::size_t bit = embedded ? i : i - type.embedded_count;
        if (bits >> bit & 1) {
            PyTuple_SET_ITEM(tuple.get(), at++, Py_NewRef(type.names[i].get()));
            kinds += type.kinds[i];
        }
    }
    if (type.has_containers) {
        PyObject* bytes =
            PyBytes_FromStringAndSize(kinds.data(), static_cast<Py_ssize_t>(kinds.size()));
        if (!bytes)
            return nullptr;
        PyTuple_SET_ITEM(tuple.get(), at, bytes);
    }
    if (written == type.all) {
        type.all_layout = std::move(tuple);
        return type.all_layout.get();
    }
    type.other_layouts.emplace_back(written, std::move(tuple));
    return type.other_layouts.back().second.get();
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
    PyObject* layout = layout_for(*type, written, count);
    if (!layout)
        return nullptr;
    const bool fields_direct = embedded_table == nullptr;
    if (!type->builds_directly)
        return record_by_call(*type, layout, table, value, written, fields_direct);
    const std::size_t base = pending_.size();
    pending_.reserve(base + static_cast<std::size_t>(count));
    if ((embedded_table && !fill(*embedded_table, embedded, written.embedded, false, true)) ||
        !fill(table, value, written.own, fields_direct, true)) {
        drop_pending(base);
        return nullptr;
    }
    PyObject* object = new_empty_object(reinterpret_cast<PyTypeObject*>(type->cls.get()), layout);
    if (!object) {
        drop_pending(base);
        return nullptr;
    }
    move_pending(base, object_slots(object));
    born(object);
    if (!finished(object)) {
        Py_DECREF(object);
        return nullptr;
    }
    made();
    return object;
}

bool Converter::fill(const RecordTable& table, const void* record, std::uint64_t written,
                     bool direct, bool empty_later) {
    for (std::size_t i = 0; i < table.count; ++i) {
        if (!(written >> i & 1))
            continue;
        const FieldEntry& field = table.fields[i];
        const void* member = field.member_of(record);
        if (empty_later && is_empty_container(*field.type, member)) {
            pending_.push_back(nullptr);
            continue;
        }
        PyObject* value = convert(*field.type, member, direct);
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
    born(dict.get());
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
PyObject* Converter::record_by_call(const RecordType& type, PyObject* layout,
                                    const RecordTable& table, const void* value, Written written,
                                    bool direct) {
    const Py_ssize_t count = layout_field_count(layout);
    const std::size_t base = pending_.size();
    pending_.reserve(base + static_cast<std::size_t>(count));
    PyRef values;
    if ((!table.merged ||
         fill(table.merged(), table.merged_member_of(value), written.embedded, false, false)) &&
        fill(table, value, written.own, direct, false)) {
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
    numbers_.stop();
    return make_object_of_layout(type.cls.get(), layout, values.get());
}

PyObject* Converter::convert(const TypeDescriptor& type, const void* value, bool direct) {
    switch (type.kind) {
        case TypeKind::text:
            return strings_.get(*static_cast<const Text*>(value));
        case TypeKind::boolean:
            return Py_NewRef(*static_cast<const bool*>(value) ? Py_True : Py_False);
        case TypeKind::signed_integer:
            return signed_integer(value);
        case TypeKind::unsigned_integer:
            return unsigned_integer(type, value);
        case TypeKind::floating:
            return floating(value);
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
    born(list);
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
    born(dict.get());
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

PyObject* Converter::unsigned_integer(const TypeDescriptor& type, const void* value) {
    switch (type.bits) {
        case 8:
            return PyLong_FromLong(*static_cast<const std::uint8_t*>(value));
        case 16:
            return numbers_.integer(*static_cast<const std::uint16_t*>(value));
        case 32:
            return numbers_.integer(*static_cast<const std::uint32_t*>(value));
        default:
            break;
    }
    const std::uint64_t number = *static_cast<const std::uint64_t*>(value);
    if (number > static_cast<std::uint64_t>(INT64_MAX))
        return PyLong_FromUnsignedLongLong(number);
    return numbers_.integer(static_cast<std::int64_t>(number));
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
    if (root)
        converter.track_plain_tree();
    return root;
}

}  // namespace ombrix::python
