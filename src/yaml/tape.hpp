// The event tape: one YAML document parsed by libyaml into a flat vector of
// events, with scalar texts held in one buffer. Readers walk the tape by
// index; aliases point back at the anchored event and are replayed there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "memory/big_buffer.hpp"

namespace ombrix::yaml {

enum class EventKind : std::uint8_t {
    Scalar,
    Alias,
    SequenceStart,
    SequenceEnd,
    MappingStart,
    MappingEnd,
};

// The deepest nesting of mappings and sequences a document may have, the
// root counting as one.
constexpr std::size_t max_nesting_depth = 128;

// A 0-based position in the text, as libyaml counts it.
struct Mark {
    std::uint32_t line = 0;
    std::uint32_t column = 0;
};

// 16 bytes an event: documents of a gigabyte hold tens of millions.
struct Event {
    Mark mark;  // start of the node (its anchor or tag included)
    // Scalar: offset of its text (length-prefixed) in the text buffer.
    // Alias: index of the anchored event. Sequence or mapping start: index
    // of the matching end event, or the tape's size when the document was
    // cut short by an error. 40 bits, split in two.
    std::uint32_t ref_low = 0;
    std::uint8_t ref_high = 0;
    EventKind kind = EventKind::Scalar;
    bool plain : 1 = false;     // scalar written without quotes or block indicator
    bool tagged : 1 = false;    // node carries an explicit tag
    bool empty : 1 = false;     // scalar with no text
    bool anchored : 1 = false;  // node carries an anchor that aliases may replay

    std::uint64_t ref() const { return (std::uint64_t{ref_high} << 32) | ref_low; }
    void set_ref(std::uint64_t value) {
        ref_low = static_cast<std::uint32_t>(value);
        ref_high = static_cast<std::uint8_t>(value >> 32);
    }
    bool is_start() const {
        return kind == EventKind::SequenceStart || kind == EventKind::MappingStart;
    }
};
static_assert(sizeof(Event) == 16);

// An error that ended the document early: a libyaml syntax error (its text
// is complete, no position is added), an alias to an unknown anchor, or a
// mapping or sequence nested deeper than `max_nesting_depth`.
struct TapeError {
    std::string message;
    std::optional<Mark> mark;
};

// The buffer that holds scalar texts.
using TextBuffer = std::vector<char, memory::BigBufferAllocator<char>>;

class Tape {
  public:
    // Parses the first document of `text`, and looks just far enough past it
    // to tell whether a second document follows. Throws std::bad_alloc when
    // memory runs out, in libyaml as in the tape.
    static Tape parse(std::string_view text);

    std::size_t size() const { return events_.size(); }
    const Event& operator[](std::size_t index) const { return events_[index]; }
    // A scalar's text: a variable-length count, then the bytes.
    std::string_view text(const Event& scalar) const {
        const char* cursor = text_.data() + scalar.ref();
        std::size_t length = 0;
        for (int shift = 0;; shift += 7) {
            const auto byte = static_cast<unsigned char>(*cursor++);
            length |= static_cast<std::size_t>(byte & 0x7F) << shift;
            if (!(byte & 0x80))
                break;
        }
        return {cursor, length};
    }
    std::string_view tag(std::size_t index) const;

    // The error that cut the document short, if any.
    const std::optional<TapeError>& error() const { return error_; }
    bool has_more_documents() const { return more_documents_; }

  private:
    class Builder;

    std::vector<Event, memory::BigBufferAllocator<Event>> events_;
    TextBuffer text_;
    std::unordered_map<std::size_t, std::string> tags_;
    std::optional<TapeError> error_;
    bool more_documents_ = false;
};

}  // namespace ombrix::yaml
