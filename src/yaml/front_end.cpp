/*
 * Picks a fast front end for a text by its first character past whitespace, and compares two tapes
 * event by event. The choice is final: a declined text is not offered to the other front end, and
 * the caller gets no tape. The comparison stops at the first difference and puts it into words,
 * looking at lengths, errors and further documents only once the shared events agree.
 */
#include "yaml/front_end.hpp"

namespace ombrix::yaml {
namespace {

bool is_json_space(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// An index past the end is allowed, so that a tape that ran out can be described beside one that
// did not.
std::string describe_event(const Tape& tape, std::size_t index) {
    if (index >= tape.size())
        return "the end";
    const Event& event = tape[index];
    // Indexed by the value of `EventKind`, so the order here must follow the enum's.
    static constexpr const char* kinds[] = {"scalar",         "alias",         "sequence start",
                                            "sequence end",   "mapping start", "mapping end"};
    std::string text = kinds[static_cast<int>(event.kind)];
    if (event.kind == EventKind::Scalar) {
        text += event.plain ? " plain " : " quoted ";
        text += '"';
        text += tape.text(event);
        text += '"';
    }
    if (event.tagged)
        text += " tag " + std::string(tape.tag(index));
    if (event.anchored)
        text += " anchored";
    return text;
}

// `index` must lie within both tapes, as it is not checked here.
bool same_event(const Tape& left, const Tape& right, std::size_t index) {
    const Event& a = left[index];
    const Event& b = right[index];
    if (a.kind != b.kind || a.tagged != b.tagged || a.anchored != b.anchored)
        return false;
    if (a.tagged && left.tag(index) != right.tag(index))
        return false;
    switch (a.kind) {
        case EventKind::Scalar:
            // Text alone is not enough: plain `1` and quoted `"1"` hold the same characters but
            // differ in `plain`.
            return a.plain == b.plain && a.empty == b.empty && left.text(a) == right.text(b);
        case EventKind::Alias:
        case EventKind::SequenceStart:
        case EventKind::MappingStart:
            return a.ref() == b.ref();
        default:
            return true;
    }
}

}  // namespace

std::optional<Tape> parse_fast(std::string_view text, Decline* decline) {
    std::size_t first = 0;
    // Tabs are skipped too, so a tab before `{` still leads to the JSON front end, which declines
    // it.
    while (first < text.size() && is_json_space(text[first]))
        ++first;
    if (first < text.size() && text[first] == '{')
        return parse_json(text, decline);
    return parse_block_yaml(text, decline);
}

bool same_events(const Tape& left, const Tape& right, std::string& difference) {
    const std::size_t common = std::min(left.size(), right.size());
    for (std::size_t index = 0; index < common; ++index) {
        if (!same_event(left, right, index)) {
            difference = "event " + std::to_string(index) + ": " + describe_event(left, index) +
                         " against " + describe_event(right, index);
            return false;
        }
    }
    // With 3 events against 5, all 3 shared ones equal, this reports event 3: "the end" against
    // the longer tape's event.
    if (left.size() != right.size()) {
        difference = "event " + std::to_string(common) + ": " + describe_event(left, common) +
                     " against " + describe_event(right, common);
        return false;
    }
    // A tape without an error gets a text of its own, so failure against success shows up as a
    // difference too.
    const auto message = [](const Tape& tape) {
        return tape.error() ? tape.error()->message : std::string("no error");
    };
    if (message(left) != message(right)) {
        difference = "outcome: " + message(left) + " against " + message(right);
        return false;
    }
    if (left.has_more_documents() != right.has_more_documents()) {
        difference = "more documents: " + std::to_string(left.has_more_documents()) + " against " +
                     std::to_string(right.has_more_documents());
        return false;
    }
    return true;
}

}  // namespace ombrix::yaml
