// The probe record: one key of every kind of value the reading machinery
// knows, so the tests can check the general rules on types that no document
// root of the model holds yet. Read by the probe program (JSON out) and the
// probe module (the Python view).
#pragma once

#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "describe/alternatives.hpp"
#include "describe/enumeration.hpp"
#include "describe/free_value.hpp"
#include "describe/record.hpp"
#include "models/ort/analyzer_configuration.hpp"
#include "models/ort/coerce.hpp"
#include "models/ort/file_list.hpp"
#include "models/ort/hash.hpp"
#include "models/ort/identifier.hpp"
#include "models/ort/issue.hpp"
#include "models/ort/license_finding.hpp"
#include "models/ort/package_url.hpp"
#include "models/ort/provenance.hpp"
#include "models/ort/scanner_configuration.hpp"
#include "models/ort/vcs_info.hpp"

namespace probe {

using ombrix::describe::FreeValue;
using ombrix::describe::Map;
using ombrix::describe::Set;
using ombrix::describe::Text;

struct Item {
    Text name;
    // A default-constructed Item holds false, while the field table below says defaulted_to(true).
    // The two differ, so a flag filled in by the reader can be told from one that was left
    // untouched.
    bool flag = false;
    std::optional<Text> note;
};

struct Lenient {
    Text a;
};

// Its one key may be left out, so {} is accepted as well as {only: x}; any other key is rejected.
struct Single {
    Text only;
};

// Has no keys and rejects unknown ones, so {} is the one mapping that fits. What a Probe keeps of
// it is just whether the optional is set.
struct Empty {};

enum class Level { LOW, MEDIUM, HIGH };

// Read as a free-form value first, then matched like any enumeration.
enum class Grade { GOOD, BAD };

// A record read from a buffered value, also in sequence form.
struct Machine {
    Text os;
    // The initialiser matters: without it a Machine made by plain default construction would hold
    // an indeterminate number until the reader stored one.
    std::uint32_t cores = 0;
    Map<Text, Text> variables;
    std::optional<Text> label;  // any scalar, as text
    std::optional<ombrix::models::ort::Identifier> owner;
};

// Keys that a run holds in its own mapping, beside the run's keys.
struct Base {
    Text start_time;
    Text end_time;
    Machine machine;
    std::optional<Grade> grade;
};

// In a document the keys of `base` stand beside `config` and `level`, with no `base` key:
// {start_time: a, end_time: b, machine: {os: c, cores: 4}, config: d} is a complete run.
struct Run {
    Base base;
    Text config;
    std::optional<Level> level;
};

// Two record forms, told apart by trying them in order.
struct RepositoryForm {
    // Both keys are required, which is what lets the next form have its turn: {artifact: x} has no
    // url, so it fails here and is read as an ArtifactForm.
    Text url;
    Text revision;
};
struct ArtifactForm {
    Text artifact;
};
// Carries the name as a type, since a string literal cannot be passed directly as a template
// argument.
struct OriginName {
    static constexpr std::string_view name = "Origin";
};
using Origin = ombrix::describe::Alternatives<OriginName, RepositoryForm, ArtifactForm,
                                              ombrix::describe::NullForm>;

struct Sourced {
    Text name;
    Origin origin;
};

// Something scanned, told apart by its provenance.
struct Scanned {
    Text name;
    ombrix::models::ort::Provenance provenance;
};

// Set elements told apart by two numbers, and by the whole record.
struct Edge {
    std::uint32_t from = 0;
    std::uint32_t to = 0;
    std::optional<Text> note;
};
struct Span {
    Text path;
    std::uint32_t start_line = 0;
    std::uint32_t end_line = 0;
};

struct StorageName {
    static constexpr std::string_view name = "Storage";
};
using Storage = ombrix::describe::FreeMapRecord<StorageName>;

// The root record. Each member has a line in the field table of Describe<probe::Probe> below, in
// the same order; a member added here without one would be neither read nor written by the codec.
struct Probe {
    Text text;
    std::optional<Text> maybe;
    Text named;
    bool flag = false;
    // The integer widths differ so that each has its own limits: 300 fits u32 but not u8,
    // 18446744073709551615 fits u64 but not i64, and -1 fits i64 but none of the unsigned ones.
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
    // Sets of records, like Origin above, are complete types here before the Describe
    // specialisations further down are declared. Completing them must therefore not instantiate
    // Describe for their elements, since a specialisation declared after such a use is ill-formed.
    Set<Item> item_set;
    // Unlike `list`, this can keep "no list" (an unset optional) apart from an empty list (a set
    // optional holding no elements).
    std::optional<std::vector<Text>> maybe_list;
    std::optional<Map<Text, Item>> maybe_map;
    std::optional<Lenient> lenient;
    std::optional<Single> single;
    std::optional<Empty> empty;
    // Same type as `maybe`, but described with optional_omitted instead of optional, so the two
    // policies for an unset value can be compared on one document.
    std::optional<Text> omitted;
    // LOW is the value of a default-constructed Probe; the field table names MEDIUM as the default
    // for a document without the key.
    Level level = Level::LOW;
    std::vector<Level> levels;
    std::optional<Run> run;
    std::vector<Run> runs;
    std::optional<Sourced> sourced;
    std::optional<Storage> storage;
    Map<Text, Storage> storages;
    std::optional<ombrix::models::ort::VcsInfo> vcs_info;
    std::optional<ombrix::models::ort::RemoteArtifact> artifact;
    // The map key is a structured Identifier rather than Text, and each value is itself a list of
    // records, so one entry passes through key, list and record handling.
    Map<ombrix::models::ort::Identifier, std::vector<ombrix::models::ort::Issue>> issues;
    Set<ombrix::models::ort::Identifier> ids;
    std::optional<ombrix::models::ort::Identifier> maybe_id;
    std::optional<Machine> machine;
    Set<Edge> edges;
    Set<Span> spans;
    Set<Sourced> sources;
    std::optional<ombrix::models::ort::PackageUrl> purl;
    std::optional<ombrix::models::ort::AnalyzerConfiguration> analyzer_config;
    std::optional<ombrix::models::ort::ScannerConfiguration> scanner_config;
    std::optional<ombrix::models::ort::AdvisorConfiguration> advisor_config;
    Set<Scanned> scanned;
    Set<ombrix::models::ort::ProvenanceResolutionResult> resolutions;
    Set<ombrix::models::ort::LicenseFinding> licenses;
    Set<ombrix::models::ort::CopyrightFinding> copyrights;
    Set<ombrix::models::ort::SnippetFinding> snippet_findings;
    Set<ombrix::models::ort::LicenseSource> license_sources;
    Set<ombrix::models::ort::FileList> files;
    std::optional<Grade> grade;
};

}  // namespace probe

namespace ombrix::describe {

// The specialisations sit in this header, beside the records, because each source that reads or
// writes a record must see its description before using it. They are in this namespace because
// that is where the primary template lives.
template <>
struct Describe<probe::Item> {
    using T = probe::Item;
    static constexpr std::string_view name = "Item";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    // Ties each key to a member pointer and to the rule for a missing key. The key is a separate
    // string, so renaming the member does not change the document format.
    static constexpr auto fields = std::tuple{
        field("name", &T::name, required),
        field("flag", &T::flag, defaulted_to(true)),
        field("note", &T::note, optional),
    };
    // Two items with equal names are the same element to a set, whatever `flag` and `note` hold:
    // {name: a, flag: true} matches {name: a, flag: false}.
    static constexpr auto identity = identity_parts(&T::name);
};

template <>
struct Describe<probe::Lenient> {
    using T = probe::Lenient;
    static constexpr std::string_view name = "Lenient";
    // {a: x, b: 1} loads and `b` is dropped, where a rejecting record such as Item would fail.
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
struct EnumDescribe<probe::Level> {
    using E = probe::Level;
    static constexpr std::string_view name = "Level";
    // Pairs each enumerator with its spelling in documents. The compiler does not check that the
    // list is complete, so a new enumerator needs a line here.
    static constexpr EnumValue<E> values[] = {
        {E::LOW, "LOW"},
        {E::MEDIUM, "MEDIUM"},
        {E::HIGH, "HIGH"},
    };
};

template <>
struct EnumDescribe<probe::Grade> {
    using E = probe::Grade;
    static constexpr std::string_view name = "Grade";
    // Level has no such line; this is the one difference in how the two enumerations are
    // described.
    static constexpr bool read_as_free_form = true;
    static constexpr EnumValue<E> values[] = {
        {E::GOOD, "GOOD"},
        {E::BAD, "BAD"},
    };
};

template <>
struct Describe<probe::Machine> {
    using T = probe::Machine;
    static constexpr std::string_view name = "Machine";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::skip;
    // The order of the entries counts when a Machine comes in sequence form, where no keys name
    // the values: `os` is first, then `cores`. The special reader given to `label` applies to that
    // key alone, so `cores` must still be a number.
    static constexpr auto fields = std::tuple{
        field("os", &T::os, required),
        field("cores", &T::cores, required),
        field("variables", &T::variables, defaulted),
        field_with<ombrix::models::ort::OptionalStringFromScalar>("label", &T::label,
                                                                  optional_omitted),
        field("owner", &T::owner, optional_omitted),
    };
};

template <>
struct Describe<probe::Base> {
    using T = probe::Base;
    static constexpr std::string_view name = "Base";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::skip;
    static constexpr auto fields = std::tuple{
        field("start_time", &T::start_time, required),
        field("end_time", &T::end_time, required),
        field("machine", &T::machine, required),
        field("grade", &T::grade, optional_omitted),
    };
};

template <>
struct Describe<probe::Run> {
    using T = probe::Run;
    static constexpr std::string_view name = "Run";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::skip;
    // Names the member whose keys are taken from the run's own mapping. `base` must not be listed
    // in `fields` as well, as that would describe a nested `base` key.
    static constexpr auto merged = &T::base;
    static constexpr auto fields = std::tuple{
        field("config", &T::config, required),
        field("level", &T::level, optional),
    };
};

template <>
struct Describe<probe::RepositoryForm> {
    using T = probe::RepositoryForm;
    static constexpr std::string_view name = "RepositoryForm";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::skip;
    // Unknown keys are skipped, so a mapping with `url`, `revision` and also `artifact` is taken
    // by this form, the first one tried, and its `artifact` is dropped.
    static constexpr auto fields = std::tuple{
        field("url", &T::url, required),
        field("revision", &T::revision, required),
    };
};

template <>
struct Describe<probe::ArtifactForm> {
    using T = probe::ArtifactForm;
    static constexpr std::string_view name = "ArtifactForm";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::skip;
    static constexpr auto fields = std::tuple{field("artifact", &T::artifact, required)};
};

template <>
struct Describe<probe::Sourced> {
    using T = probe::Sourced;
    static constexpr std::string_view name = "Sourced";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    // `origin` is required even though null is one of its forms: {name: a, origin: null} is
    // complete, {name: a} is not.
    static constexpr auto fields = std::tuple{
        field("name", &T::name, required),
        field("origin", &T::origin, required),
    };
    // The name plays no part: two entries called a and b with equal origins are the same element
    // of `sources`.
    static constexpr auto identity = identity_parts(&T::origin);
};

template <>
struct Describe<probe::Scanned> {
    using T = probe::Scanned;
    static constexpr std::string_view name = "Scanned";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    static constexpr auto fields = std::tuple{
        field("name", &T::name, required),
        field("provenance", &T::provenance, required),
    };
    // Here the identity is a type from the model, so comparing two elements relies on how
    // Provenance itself compares, not on anything described in this header.
    static constexpr auto identity = identity_parts(&T::provenance);
};

template <>
struct Describe<probe::Edge> {
    using T = probe::Edge;
    static constexpr std::string_view name = "Edge";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    static constexpr auto fields = std::tuple{
        field("from", &T::from, required),
        field("to", &T::to, required),
        field("note", &T::note, optional),
    };
    // A part may be a member pointer or a callable taking the record; this uses one of each. The
    // parts are ordered, so 1 to 2 and 2 to 1 are different edges, while two edges from 1 to 2
    // with different notes are the same.
    static constexpr auto identity =
        identity_parts(&T::from, [](const T& edge) { return edge.to; });
};

template <>
struct Describe<probe::Span> {
    using T = probe::Span;
    static constexpr std::string_view name = "Span";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    static constexpr auto fields = std::tuple{
        field("path", &T::path, required),
        field("start_line", &T::start_line, required),
        field("end_line", &T::end_line, required),
    };
};

template <>
struct Describe<probe::Probe> {
    using T = probe::Probe;
    static constexpr std::string_view name = "Probe";
    // A misspelt key in a test document is skipped without an error, and the member it was meant
    // for keeps its default.
    static constexpr UnknownKeys unknown_keys = UnknownKeys::skip;
    // `required_item` is the one required key, so the shortest document that loads is
    // {required_item: {name: x}}, and {} fails. The remaining keys fall back to a default or an
    // unset optional.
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
        field("level", &T::level, defaulted_to(probe::Level::MEDIUM)),
        field("levels", &T::levels, defaulted),
        field("run", &T::run, optional),
        field("runs", &T::runs, defaulted),
        field("sourced", &T::sourced, optional),
        field("storage", &T::storage, optional),
        field("storages", &T::storages, defaulted),
        field("vcs_info", &T::vcs_info, optional),
        field("artifact", &T::artifact, optional),
        field("issues", &T::issues, defaulted),
        field("ids", &T::ids, defaulted),
        field("maybe_id", &T::maybe_id, optional),
        field("machine", &T::machine, optional),
        field("edges", &T::edges, defaulted),
        field("spans", &T::spans, defaulted),
        field("sources", &T::sources, defaulted),
        field("purl", &T::purl, optional),
        field("analyzer_config", &T::analyzer_config, optional),
        field("scanner_config", &T::scanner_config, optional),
        field("advisor_config", &T::advisor_config, optional),
        field("scanned", &T::scanned, defaulted),
        field("resolutions", &T::resolutions, defaulted),
        field("licenses", &T::licenses, defaulted),
        field("copyrights", &T::copyrights, defaulted),
        field("snippet_findings", &T::snippet_findings, defaulted),
        field("license_sources", &T::license_sources, defaulted),
        field("files", &T::files, defaulted),
        field("grade", &T::grade, optional_omitted),
    };
};

// Made in records.cpp.
extern template const RecordTable& record_table<probe::Item>();
// These lines stop implicit instantiation in each source that includes the header, so the tables
// are compiled once. Each needs a matching definition in records.cpp; a line without one leaves an
// undefined symbol wherever that table is used.
extern template const RecordTable& record_table<probe::Lenient>();
extern template const RecordTable& record_table<probe::Single>();
extern template const RecordTable& record_table<probe::Empty>();
extern template const RecordTable& record_table<probe::Machine>();
extern template const RecordTable& record_table<probe::Base>();
extern template const RecordTable& record_table<probe::Run>();
extern template const RecordTable& record_table<probe::RepositoryForm>();
extern template const RecordTable& record_table<probe::ArtifactForm>();
extern template const RecordTable& record_table<probe::Sourced>();
extern template const RecordTable& record_table<probe::Scanned>();
extern template const RecordTable& record_table<probe::Edge>();
extern template const RecordTable& record_table<probe::Span>();
// The root's table, which the probe module passes to convert_record together with the address of
// the loaded root.
extern template const RecordTable& record_table<probe::Probe>();

}  // namespace ombrix::describe
