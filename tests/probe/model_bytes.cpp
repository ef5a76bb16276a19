// What a loaded ORT result holds, by record kind: for each kind the number
// of records, their size, the heap blocks of the lists that hold them, the
// blocks of its other containers (lists of texts, maps, ...) and the bytes
// of its texts, also per byte of the file read; beside each kind of block,
// the room its lists have for elements they do not hold. The walk goes over
// the record descriptions, so every member is seen; a block counts what the
// allocator handed out for it (malloc_usable_size), not what was asked for.
//
//   ombrix_model_bytes RESULT.yml
#include <malloc.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "describe/boxed.hpp"
#include "models/ort/ort_result.hpp"
#include "read/load.hpp"

namespace {

using namespace ombrix;
using describe::Text;

// One record kind's part of the model.
struct Row {
    std::size_t count = 0;
    std::size_t size = 0;        // sizeof
    std::size_t lists = 0;       // blocks of lists whose elements are of this kind
    std::size_t list_room = 0;   // bytes of the room they have for more elements
    std::size_t containers = 0;  // blocks of this kind's own containers of texts, pairs, ...
    std::size_t container_room = 0;
    std::size_t texts = 0;  // bytes of the texts it holds directly
    std::size_t text_count = 0;

    std::size_t heap() const { return lists + containers + texts; }
};

struct Census {
    std::map<std::string_view, Row> rows;
    std::set<std::string> unmeasured;
    std::set<const void*> shared_seen;
};

// The bytes the allocator holds for a block (its usable size and the chunk
// header before it).
std::size_t block_bytes(const void* block) {
    return block ? malloc_usable_size(const_cast<void*>(block)) + sizeof(std::size_t) : 0;
}

template <class T>
struct IsSet : std::false_type {};
template <class T>
struct IsSet<describe::Set<T>> : std::true_type {};

template <class T>
struct IsBoxed : std::false_type {};
template <class T>
struct IsBoxed<describe::Boxed<T>> : std::true_type {};

template <class T>
void walk(Census& census, Row& owner, const T& value);

template <class T>
void walk_block(Census& census, Row& owner, const std::vector<T>& items) {
    const std::size_t block = block_bytes(items.data());
    const std::size_t room = (items.capacity() - items.size()) * sizeof(T);
    if constexpr (describe::Described<T>) {
        Row& row = census.rows[describe::Describe<T>::name];
        row.lists += block;
        row.list_room += room;
    } else {
        owner.containers += block;
        owner.container_room += room;
    }
    for (const T& item : items)
        walk(census, owner, item);
}

template <class T>
void walk_shared(Census& census, Row& owner, const describe::SharedList<T>& list) {
    if (list.empty() || !census.shared_seen.insert(list.begin()).second)
        return;
    // The shared vector's block and its control block, estimated.
    owner.containers += block_bytes(list.begin()) + 48;
    for (const T& item : list)
        walk(census, owner, item);
}

template <class T>
void walk_fields(Census& census, Row& row, const T& value) {
    if constexpr (describe::Merged<T>)
        walk(census, row, value.*(describe::Describe<T>::merged));
    std::apply([&](const auto&... f) { (walk(census, row, value.*(f.member)), ...); },
               describe::Describe<T>::fields);
}

template <class T>
void walk(Census& census, Row& owner, const T& value) {
    using namespace models::ort;
    if constexpr (std::is_same_v<T, Text>) {
        owner.texts += value.size();
        owner.text_count += 1;
    } else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T> ||
                         std::is_same_v<T, describe::NullForm>) {
    } else if constexpr (IsBoxed<T>::value) {
        if (value) {
            owner.containers += block_bytes(&*value);
            walk(census, owner, *value);
        }
    } else if constexpr (describe::is_optional<T>::value) {
        if (value)
            walk(census, owner, *value);
    } else if constexpr (IsSet<T>::value) {
        walk_block(census, owner, value.items);
    } else if constexpr (requires {
                             value.entries.begin();
                             value.entries.data();
                         }) {
        walk_block(census, owner, value.entries);  // a Map
    } else if constexpr (requires {
                             value.first;
                             value.second;
                         }) {
        walk(census, owner, value.first);
        walk(census, owner, value.second);
    } else if constexpr (requires {
                             value.begin();
                             value.data();
                             value.capacity();
                         }) {
        walk_block(census, owner, value);  // a std::vector
    } else if constexpr (describe::Described<T>) {
        Row& row = census.rows[describe::Describe<T>::name];
        row.count += 1;
        row.size = sizeof(T);
        walk_fields(census, row, value);
    } else if constexpr (std::is_same_v<T, describe::FreeValue>) {
        std::visit([&](const auto& held) { walk(census, owner, held); }, value.value);
    } else if constexpr (requires { value.entries.value; }) {
        walk(census, owner, value.entries);  // a free-form map record
    } else if constexpr (requires { value.form.index(); }) {
        std::visit([&](const auto& form) { walk(census, owner, form); }, value.form);
    } else if constexpr (std::is_same_v<T, std::monostate>) {
    } else if constexpr (requires { walk_shared(census, owner, value); }) {
        walk_shared(census, owner, value);
    } else if constexpr (std::is_same_v<T, Identifier>) {
        for (Text part : {value.type, value.namespace_, value.name, value.version})
            walk(census, owner, part);
    } else if constexpr (std::is_same_v<T, PackageUrl>) {
        for (Text part : {value.type, value.namespace_, value.name, value.version, value.subpath})
            walk(census, owner, part);
        walk_block(census, owner, value.qualifiers);
    } else if constexpr (std::is_same_v<T, PackageUrlQualifier>) {
        walk(census, owner, value.key);
        walk(census, owner, value.value);
    } else if constexpr (requires { value.text; }) {
        walk(census, owner, value.text);  // HashAlgorithm, VcsType
    } else {
        census.unmeasured.insert(typeid(T).name());
    }
}

double per_byte(std::size_t bytes, std::size_t input) {
    return input ? static_cast<double>(bytes) / static_cast<double>(input) : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s RESULT.yml\n", argv[0]);
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    std::ostringstream read;
    read << file.rdbuf();
    const std::string text = read.str();

    const std::size_t heap_before = mallinfo2().uordblks + mallinfo2().hblkhd;
    std::string error;
    auto document = read::parse_and_validate<models::ort::OrtResult>(text, error);
    if (!document) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const std::size_t heap_after = mallinfo2().uordblks + mallinfo2().hblkhd;

    Census census;
    Row root;
    walk(census, root, document->root);
    for (const std::string& name : census.unmeasured)
        std::fprintf(stderr, "not measured: %s\n", name.c_str());

    std::vector<std::pair<std::string_view, Row>> rows(census.rows.begin(), census.rows.end());
    std::sort(rows.begin(), rows.end(),
              [](const auto& a, const auto& b) { return a.second.heap() > b.second.heap(); });
    const std::size_t input = text.size();
    std::printf("input %zu bytes\n", input);
    std::printf("%-34s %9s %6s %10s %8s %10s %8s %10s %9s %7s\n", "kind", "count", "sizeof",
                "lists", "room", "contain", "room", "texts", "texts/n", "per_in");
    std::size_t lists = 0, room = 0, containers = 0, texts = 0;
    for (const auto& [name, row] : rows) {
        std::printf("%-34.*s %9zu %6zu %10zu %8zu %10zu %8zu %10zu %9zu %7.4f\n",
                    static_cast<int>(name.size()), name.data(), row.count, row.size, row.lists,
                    row.list_room, row.containers, row.container_room, row.texts, row.text_count,
                    per_byte(row.heap(), input));
        lists += row.lists;
        room += row.list_room + row.container_room;
        containers += row.containers;
        texts += row.texts;
    }
    const std::size_t records = lists + containers;
    const std::size_t arena = document->text.bytes_held();
    const std::size_t model = sizeof(document->root) + records + arena;
    std::printf(
        "records' blocks %zu (%.4f per input byte), room for elements not held %zu (%.4f)\n",
        records, per_byte(records, input), room, per_byte(room, input));
    std::printf("texts %zu (%.4f); text arena: kept %zu (%.4f) in blocks of %zu (%.4f)\n", texts,
                per_byte(texts, input), document->text.bytes_kept(),
                per_byte(document->text.bytes_kept(), input), arena, per_byte(arena, input));
    std::printf("model %zu (%.4f per input byte); malloc's count %zu\n", model,
                per_byte(model, input), heap_after - heap_before);
    return census.unmeasured.empty() ? 0 : 1;
}
