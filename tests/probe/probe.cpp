// Reads a YAML document from stdin into a record of every kind of value the
// reading machinery knows, and prints its JSON, or "error: " and the
// message. The tests drive it to check the general reading rules on types
// that no document root of the model holds yet.
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "describe/free_value.hpp"
#include "describe/record.hpp"
#include "read/load.hpp"
#include "write/json_writer.hpp"

namespace probe {

using ombrix::describe::FreeValue;
using ombrix::describe::Map;
using ombrix::describe::Set;
using ombrix::describe::Text;

struct Item {
    Text name;
    bool flag = false;
    std::optional<Text> note;
};

struct Lenient {
    Text a;
};

struct Single {
    Text only;
};

struct Empty {};

struct Probe {
    Text text;
    std::optional<Text> maybe;
    Text named;
    bool flag = false;
    std::uint8_t u8 = 0;
    std::uint32_t u32 = 0;
    std::uint64_t u64 = 0;
    std::int64_t i64 = 0;
    double f64 = 0;
    std::vector<Text> list;
    Set<Text> set;
    Map<Text, Text> map;
    FreeValue free;
    std::optional<Item> item;
    Item required_item;
    std::vector<Item> items;
    Set<Item> item_set;
    std::optional<std::vector<Text>> maybe_list;
    std::optional<Map<Text, Item>> maybe_map;
    std::optional<Lenient> lenient;
    std::optional<Single> single;
    std::optional<Empty> empty;
    std::optional<Text> omitted;
};

}  // namespace probe

namespace ombrix::describe {

template <>
struct Describe<probe::Item> {
    using T = probe::Item;
    static constexpr std::string_view name = "Item";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    static constexpr auto fields = std::tuple{
        field("name", &T::name, required),
        field("flag", &T::flag, defaulted_to(true)),
        field("note", &T::note, optional),
    };
    static Text identity(const T& item) { return item.name; }
};

template <>
struct Describe<probe::Lenient> {
    using T = probe::Lenient;
    static constexpr std::string_view name = "Lenient";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::skip;
    static constexpr auto fields = std::tuple{field("a", &T::a, required)};
};

template <>
struct Describe<probe::Single> {
    using T = probe::Single;
    static constexpr std::string_view name = "Single";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    static constexpr auto fields = std::tuple{field("only", &T::only, defaulted)};
};

template <>
struct Describe<probe::Empty> {
    static constexpr std::string_view name = "Empty";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    static constexpr auto fields = std::tuple{};
};

template <>
struct Describe<probe::Probe> {
    using T = probe::Probe;
    static constexpr std::string_view name = "Probe";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::skip;
    static constexpr auto fields = std::tuple{
        field("text", &T::text, defaulted),
        field("maybe", &T::maybe, optional),
        field("named", &T::named, defaulted_to("default")),
        field("flag", &T::flag, defaulted),
        field("u8", &T::u8, defaulted),
        field("u32", &T::u32, defaulted),
        field("u64", &T::u64, defaulted),
        field("i64", &T::i64, defaulted),
        field("f64", &T::f64, defaulted),
        field("list", &T::list, defaulted),
        field("set", &T::set, defaulted),
        field("map", &T::map, defaulted),
        field("free", &T::free, defaulted),
        field("item", &T::item, optional),
        field("required_item", &T::required_item, required),
        field("items", &T::items, defaulted),
        field("item_set", &T::item_set, defaulted),
        field("maybe_list", &T::maybe_list, optional),
        field("maybe_map", &T::maybe_map, optional),
        field("lenient", &T::lenient, optional),
        field("single", &T::single, optional),
        field("empty", &T::empty, optional),
        field("omitted", &T::omitted, optional_omitted),
    };
};

}  // namespace ombrix::describe

int main() {
    std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    std::string error;
    auto document = ombrix::read::parse_and_validate<probe::Probe>(text, error);
    if (!document) {
        std::cout << "error: " << error;
        return 1;
    }
    std::string json;
    ombrix::write::JsonWriter writer(json);
    ombrix::describe::Codec<probe::Probe>::write(writer, document->root);
    std::cout << json;
    return 0;
}
