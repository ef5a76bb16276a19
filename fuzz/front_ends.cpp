// Differential fuzzing of the fast front ends against libyaml: a fast
// front end either declines a text or writes exactly the tape libyaml
// writes for it (events, texts, flags and outcome; marks aside), and a
// decline points into the text.
#include <string>

#include "check.hpp"
#include "read/load.hpp"
#include "yaml/front_end.hpp"
#include "yaml/tape.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ombrix;
    const std::string_view text = fuzz::as_text(data, size);
    // The front ends are only ever given valid UTF-8.
    if (!read::is_valid_utf8(text))
        return -1;
    yaml::Decline decline;
    const auto fast = yaml::parse_fast(text, &decline);
    if (!fast) {
        // A decline points into the text (its end included).
        if (decline.offset > text.size())
            fuzz::fail("a decline's offset lies past the text", yaml::describe(decline, text));
        return 0;
    }
    std::string difference;
    if (!yaml::same_events(*fast, yaml::Tape::parse(text), difference))
        fuzz::fail("a fast tape differs from libyaml's (fast against libyaml)", difference);
    return 0;
}
