// Loads the input as one document kind (OMBRIX_FUZZ_DOCUMENT) three times:
// the way every load goes (fast front ends first), its tapes read in tiny
// windows; through libyaml alone from a whole tape; and through libyaml
// alone in tiny windows.
// Besides crashes, leaks, undefined behaviour and hangs, it catches a load
// that neither gives a document nor a one-line message, and two loads that
// do not agree: the same JSON, or the same message. Then in upgrade mode:
// what strict reading accepts, upgrade mode reads to the same JSON with no
// conversion; what upgrade mode reads is a strict document, whose JSON
// strict reading takes and writes again as it was.
#include <string>

#include "check.hpp"
#include "models/ort/license_classifications.hpp"
#include "models/ort/ort_result.hpp"
#include "models/ort/repository_configuration.hpp"
#include "read/load.hpp"
#include "write/json_writer.hpp"
#include "write/yaml_safe_json.hpp"

namespace ombrix::fuzz {
namespace {

using Root = models::ort::OMBRIX_FUZZ_DOCUMENT;

struct Outcome {
    bool loaded = false;
    std::string json;   // loaded: the document as JSON
    std::string error;  // the load's message, or the JSON writer's
};

// Every message reaches Python as a str: one line, valid UTF-8.
void check_message(std::string_view message, std::string_view what) {
    check(!message.empty(), what, "an empty message");
    check(message.find_first_of("\r\n") == std::string_view::npos, what, message);
    check(read::is_valid_utf8(message), what, message);
}

struct Upgraded : Outcome {
    std::size_t conversions = 0;
};

// Loads by `load_document`, then writes the document's JSON into `out`.
template <class Load>
void written(Load&& load_document, Outcome& out) {
    auto document = load_document(out.error);
    if (!document) {
        check_message(out.error, "a failed load without a one-line message");
        return;
    }
    check(out.error.empty(), "a load that succeeded with a message", out.error);
    out.loaded = true;
    write::JsonBytes json;
    write::JsonWriter writer(json);
    writer.write_record(describe::record_table<Root>(), &document->root);
    if (!writer.error().empty()) {
        check_message(writer.error(), "a JSON writer failure without a one-line message");
        out.error = writer.error();
    }
    out.json.assign(writer.text());
    check(read::is_valid_utf8(out.json), "JSON that is not valid UTF-8", out.json);
}

// Tapes read a few events at a time, whatever the text's size: windows
// end everywhere. 0: whole tapes.
Outcome load(std::string_view text, read::FrontEnd front_end, std::size_t window = 0) {
    Outcome out;
    bool missed = false;
    const read::Windowing windowing{window, 0, &missed};
    written(
        [&](std::string& error) {
            read::LoadError failed;
            auto document =
                read::parse_and_validate<Root>(text, failed, front_end, nullptr, nullptr, windowing);
            error = std::move(failed.message);
            return document;
        },
        out);
    check(!missed, "a windowed read asked for an event that had gone");
    return out;
}

Upgraded upgrade(std::string_view text) {
    Upgraded out;
    read::UpgradeReport report(true);
    written([&](std::string& error) { return read::parse_upgrading<Root>(text, error, report); },
            out);
    out.conversions = report.entries().size();
    return out;
}

}  // namespace
}  // namespace ombrix::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ombrix;
    const std::string_view text = fuzz::as_text(data, size);
    // Texts reach the loader only after this check.
    if (!read::is_valid_utf8(text))
        return -1;
    const fuzz::Outcome fast = fuzz::load(text, read::FrontEnd::fast_first, 4);
    const fuzz::Outcome libyaml = fuzz::load(text, read::FrontEnd::libyaml_only);
    const fuzz::Outcome windowed = fuzz::load(text, read::FrontEnd::libyaml_only, 2);
    fuzz::check(windowed.loaded == libyaml.loaded && windowed.error == libyaml.error &&
                    windowed.json == libyaml.json,
                "a windowed read gives another outcome", windowed.loaded ? windowed.json : windowed.error,
                libyaml.loaded ? libyaml.json : libyaml.error);
    if (fast.loaded != libyaml.loaded)
        fuzz::fail(fast.loaded ? "only the fast load succeeded" : "only libyaml's load succeeded",
                   fast.loaded ? libyaml.error : fast.error);
    fuzz::check(fast.error == libyaml.error, "the loads fail with different messages", fast.error,
                libyaml.error);
    fuzz::check(fast.json == libyaml.json, "the loads give different JSON", fast.json,
                libyaml.json);

    const fuzz::Upgraded upgraded = fuzz::upgrade(text);
    if (libyaml.loaded && libyaml.error.empty()) {
        fuzz::check(upgraded.loaded, "upgrade mode fails on a strict text", upgraded.error);
        fuzz::check(upgraded.json == libyaml.json, "upgrade mode reads a strict text otherwise",
                    upgraded.json, libyaml.json);
        fuzz::check(upgraded.conversions == 0, "upgrade mode converts in a strict text");
    }
    if (upgraded.loaded && upgraded.error.empty()) {
        const std::string json = write::yaml_safe_json(upgraded.json);
        const fuzz::Outcome again = fuzz::load(json, read::FrontEnd::fast_first);
        fuzz::check(again.loaded && again.error.empty(), "an upgraded document is not strict",
                    again.error, json);
        fuzz::check(again.json == upgraded.json, "an upgraded document reads back otherwise",
                    again.json, upgraded.json);
    }
    return 0;
}
