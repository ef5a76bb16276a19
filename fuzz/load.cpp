// Loads the input as one document kind (OMBRIX_FUZZ_DOCUMENT) twice: the
// way every load goes (fast front ends first) and through libyaml alone.
// Besides crashes, leaks, undefined behaviour and hangs, it catches a load
// that neither gives a document nor a one-line message, and two loads that
// do not agree: the same JSON, or the same message.
#include <string>

#include "check.hpp"
#include "models/ort/license_classifications.hpp"
#include "models/ort/ort_result.hpp"
#include "models/ort/repository_configuration.hpp"
#include "read/load.hpp"
#include "write/json_writer.hpp"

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

Outcome load(std::string_view text, read::FrontEnd front_end) {
    Outcome out;
    auto document = read::parse_and_validate<Root>(text, out.error, front_end);
    if (!document) {
        check_message(out.error, "a failed load without a one-line message");
        return out;
    }
    check(out.error.empty(), "a load that succeeded with a message", out.error);
    out.loaded = true;
    write::JsonBytes json;
    write::JsonWriter writer(json);
    describe::Codec<Root>::write(writer, document->root);
    if (!writer.error().empty()) {
        check_message(writer.error(), "a JSON writer failure without a one-line message");
        out.error = writer.error();
    }
    out.json.assign(writer.text());
    check(read::is_valid_utf8(out.json), "JSON that is not valid UTF-8", out.json);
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
    const fuzz::Outcome fast = fuzz::load(text, read::FrontEnd::fast_first);
    const fuzz::Outcome libyaml = fuzz::load(text, read::FrontEnd::libyaml_only);
    if (fast.loaded != libyaml.loaded)
        fuzz::fail(fast.loaded ? "only the fast load succeeded" : "only libyaml's load succeeded",
                   fast.loaded ? libyaml.error : fast.error);
    fuzz::check(fast.error == libyaml.error, "the loads fail with different messages", fast.error,
                libyaml.error);
    fuzz::check(fast.json == libyaml.json, "the loads give different JSON", fast.json,
                libyaml.json);
    return 0;
}
