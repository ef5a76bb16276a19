#include "yaml/tape.hpp"

#include <cstdint>
#include <string>
#include <utility>

namespace ombrix::yaml {

TapeWriter::TapeWriter(std::size_t size) {
    // Generous first sizes: pages never written cost nothing, while growing
    // a buffer of this size means copying it. Documents hold an event every
    // 6 to 20 bytes, and their scalar texts are shorter than the document.
    tape_.events_.reserve(size / 6 + 16);
    tape_.text_.reserve(size + 16);
}

TapeWriter::TapeWriter(std::string_view source) : TapeWriter(source.size()) {
    source_ = source;
    tape_.source_ = source.data();
}

bool TapeWriter::in_source(std::string_view text) const {
    // Compared as addresses: a view of the source lies within it.
    const auto begin = reinterpret_cast<std::uintptr_t>(source_.data());
    const auto at = reinterpret_cast<std::uintptr_t>(text.data());
    return !source_.empty() && at >= begin && at - begin <= source_.size() &&
           text.size() <= source_.size() - (at - begin);
}

// Flattened: when the vector's growth is a call of its own, GCC keeps the
// event on the stack for its address and reads it back whole over the
// flag byte just written there, a stalled store on every event.
[[gnu::flatten]] std::size_t TapeWriter::add(Event event, const NodeProperties& properties) {
    const std::size_t index = tape_.events_.size();
    if (!properties.anchor.empty())
        anchors_[std::string(properties.anchor)] = index;
    if (properties.tag)
        tape_.tags_.emplace(index, *properties.tag);
    event.tagged = properties.tag.has_value();
    event.anchored = !properties.anchor.empty();
    tape_.events_.push_back(event);
    return index;
}

bool TapeWriter::start(EventKind kind, Mark mark, const NodeProperties& properties) {
    // Cut while parsing, not after: libyaml takes time quadratic in the
    // depth of flow collections, and the rest of the text is not needed.
    if (open_.size() == max_nesting_depth) {
        fail(TapeError{"recursion limit exceeded", mark});
        return false;
    }
    Event event{};
    event.place = mark;
    event.kind = kind;
    open_.push_back(add(event, properties));
    return true;
}

void TapeWriter::end(Mark mark) {
    Event& start = tape_.events_[open_.back()];
    Event event{};
    event.place = mark;
    event.kind =
        start.kind == EventKind::SequenceStart ? EventKind::SequenceEnd : EventKind::MappingEnd;
    start.set_ref(tape_.events_.size());
    open_.pop_back();
    tape_.events_.push_back(event);
}

void TapeWriter::scalar(std::string_view text, bool plain, Mark mark,
                        const NodeProperties& properties) {
    Event event{};
    event.place = mark;
    event.kind = EventKind::Scalar;
    event.plain = plain;
    event.empty = text.empty();
    if (!text.empty() && in_source(text)) {
        event.in_source = true;
        event.set_ref(static_cast<std::uint64_t>(text.data() - source_.data()));
        event.place = Mark{static_cast<std::uint32_t>(text.size()),
                           static_cast<std::uint32_t>(text.size() >> 32)};
    } else {
        event.set_ref(tape_.text_.size());
        append_text(text);
    }
    add(event, properties);
}

bool TapeWriter::alias(std::string_view anchor, Mark mark) {
    const auto found = anchors_.find(std::string(anchor));
    if (found == anchors_.end()) {
        fail(TapeError{"unknown anchor", mark});
        return false;
    }
    Event event{};
    event.place = mark;
    event.kind = EventKind::Alias;
    event.set_ref(found->second);
    tape_.events_.push_back(event);
    return true;
}

// The length as a variable-length count (7 bits a byte), then the text.
void TapeWriter::append_text(std::string_view text) {
    std::size_t rest = text.size();
    do {
        const auto low = static_cast<char>(rest & 0x7F);
        rest >>= 7;
        tape_.text_.push_back(static_cast<char>(low | (rest ? 0x80 : 0)));
    } while (rest);
    tape_.text_.insert(tape_.text_.end(), text.begin(), text.end());
}

// Containers still open when the document was cut short end at the tape's
// end, where a reader meets the stored error.
Tape TapeWriter::finish() {
    for (std::size_t index : open_)
        tape_.events_[index].set_ref(tape_.events_.size());
    open_.clear();
    return std::move(tape_);
}

std::string_view Tape::tag(std::size_t index) const {
    auto found = tags_.find(index);
    return found == tags_.end() ? std::string_view{} : std::string_view{found->second};
}

}  // namespace ombrix::yaml
