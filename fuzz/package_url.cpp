// Reads the input as a Package URL. A text is either read, or refused with
// a message; what is read keeps the parts' rules, and its canonical text is
// printable ASCII that reads back to an equal value with the same text.
#include <algorithm>
#include <string>

#include "check.hpp"
#include "describe/conversion.hpp"
#include "models/ort/package_url.hpp"
#include "read/load.hpp"
#include "read/reader.hpp"

namespace ombrix::fuzz {
namespace {

using models::ort::PackageUrl;

bool is_printable_ascii(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return c > 0x20 && c < 0x7F; });
}

void check_parts(const PackageUrl& purl, std::string_view input) {
    check(!purl.type.empty() &&
              std::ranges::none_of(purl.type, [](char c) { return c >= 'A' && c <= 'Z'; }),
          "a type that is empty or not lowercase", input, purl.type);
    check(!purl.name.empty(), "an empty name", input);
    for (std::size_t i = 0; i < purl.qualifiers.size(); ++i) {
        const auto& qualifier = purl.qualifiers[i];
        check(!qualifier.value.empty(), "an empty qualifier value", input, qualifier.key);
        check(i == 0 || purl.qualifiers[i - 1].key < qualifier.key,
              "qualifiers not sorted by key or a key given twice", input, qualifier.key);
    }
}

}  // namespace
}  // namespace ombrix::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ombrix;
    const std::string_view text = fuzz::as_text(data, size);
    // Package URLs come from YAML scalars, which are valid UTF-8.
    if (!read::is_valid_utf8(text))
        return -1;
    const yaml::Tape tape;
    memory::TextArena kept;
    read::Reader reader(tape, kept);
    describe::Conversion conversion(reader);
    fuzz::PackageUrl purl;
    if (!models::ort::parse_package_url(text, purl, conversion)) {
        fuzz::check(!conversion.error().empty(), "refused without a message", text);
        return 0;
    }
    fuzz::check_parts(purl, text);
    const std::string canonical = purl.text();
    fuzz::check(fuzz::is_printable_ascii(canonical), "a canonical text that is not printable ASCII",
                text, canonical);
    fuzz::PackageUrl again;
    if (!models::ort::parse_package_url(canonical, again, conversion))
        fuzz::fail("the canonical text does not read back", canonical, conversion.error());
    fuzz::check(again == purl, "the canonical text reads back to another value", text, canonical);
    fuzz::check(again.text() == canonical, "the canonical text changes when read back", canonical,
                again.text());
    return 0;
}
