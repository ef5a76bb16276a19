// The event tape: one YAML document parsed into a sequence of events, held
// in chunks, with scalar texts in chunks of their own. Readers walk the tape
// by index; aliases point back at the anchored event and are replayed
// there. A tape may be read while it is written (`TapeStream`), the events
// read going as the reader advances.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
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
    // Where the node starts (its anchor or tag included), read through
    // mark(). A scalar whose text is a run of the source text holds the
    // text's length here instead.
    Mark place;
    // Scalar: offset of its text, in the source text when `in_source`,
    // else (length-prefixed) in the text buffer. Alias: index of the
    // anchored event. Sequence or mapping start: index of the matching end
    // event (0 until it is written), or the tape's size when the document
    // was cut short by an error. 40 bits, split in two.
    std::uint32_t ref_low = 0;
    std::uint8_t ref_high = 0;
    EventKind kind = EventKind::Scalar;
    bool plain : 1 = false;      // scalar written without quotes or block indicator
    bool tagged : 1 = false;     // node carries an explicit tag
    bool empty : 1 = false;      // scalar with no text
    bool anchored : 1 = false;   // node carries an anchor that aliases may replay
    bool in_source : 1 = false;  // scalar whose text is a run of the source text

    std::uint64_t ref() const { return (std::uint64_t{ref_high} << 32) | ref_low; }
    void set_ref(std::uint64_t value) {
        ref_low = static_cast<std::uint32_t>(value);
        ref_high = static_cast<std::uint8_t>(value >> 32);
    }
    bool is_start() const {
        return kind == EventKind::SequenceStart || kind == EventKind::MappingStart;
    }
    // Where the node starts: 0:0 for a scalar held in the source, which
    // only front ends that give no positions write.
    Mark mark() const { return in_source ? Mark{} : place; }
    std::uint64_t source_length() const {
        return (std::uint64_t{place.column} << 32) | place.line;
    }
};
static_assert(sizeof(Event) == 16);

// An error that ended the document early: a libyaml syntax error (its text
// is complete, no position is added), an alias to an unknown anchor, or a
// mapping or sequence nested deeper than `max_nesting_depth`.
struct TapeError {
    std::string message;
    std::optional<Mark> mark;
    // The position a message already holds (libyaml's syntax errors), kept
    // for callers that report where as data.
    std::optional<Mark> mark_in_message = std::nullopt;
};

class TapeWriter;
class TapeStream;

// Told, as a tape read while it is written lets its events go, that no
// event still views the source text before `below` (an offset into it):
// the owner of the text may give those pages back.
struct SourceRelease {
    void (*call)(void* context, std::size_t below) = nullptr;
    void* context = nullptr;
};

// The events of a tape at most this many at a time in memory when it is
// read as it is written (`TapeStream`): a few hundred kilobytes.
constexpr std::size_t default_window_events = std::size_t{1} << 14;

class Tape {
  public:
    Tape() = default;
    Tape(Tape&&) noexcept = default;
    Tape& operator=(Tape&&) noexcept = default;

    // Parses the first document of `text` with libyaml, and looks just far
    // enough past it to tell whether a second document follows. Throws
    // std::bad_alloc when memory runs out, in libyaml as in the tape.
    static Tape parse(std::string_view text);

    // The events written so far: all of them, but for a tape that a
    // `TapeStream` is still writing.
    std::size_t size() const { return size_; }
    // Whether there is an event at `index`; on a tape still being written,
    // its producer runs until there is one or it ends.
    [[gnu::always_inline]] bool has(std::size_t index) const {
        return index < size_ || (stream_ && pull(index));
    }
    [[gnu::always_inline]] const Event& operator[](std::size_t index) const {
        if (index >= dropped_) [[likely]]
            return chunks_[(index >> shift_) - first_chunk_].get()[index & (chunk_events() - 1)];
        return dropped_event(index);
    }
    // The index just past the node at `index` (an alias is one event); the
    // tape's end for a container that the document left open.
    [[gnu::always_inline]] std::size_t after(std::size_t index) const {
        const Event& e = (*this)[index];
        if (!e.is_start())
            return index + 1;
        if (e.ref() == 0 && stream_)
            pull_end(index);
        const std::uint64_t end = (*this)[index].ref();
        return end == 0 || end >= size_ ? size_ : end + 1;
    }
    // A scalar's text: a run of the source text, or a variable-length
    // count, then the bytes, in the text buffer.
    std::string_view text(const Event& scalar) const {
        if (scalar.in_source)
            return {source_ + scalar.ref(), scalar.source_length()};
        // Below the first chunk kept, the difference wraps past the last.
        const std::size_t chunk = (scalar.ref() >> text_shift_) - first_text_chunk_;
        if (chunk >= text_chunks_.size() || !text_chunks_[chunk].bytes) [[unlikely]] {
            missed_ = true;
            return {};
        }
        const char* cursor = text_chunks_[chunk].bytes.get() +
                             (scalar.ref() & ((std::size_t{1} << text_shift_) - 1));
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

    // The error that cut the document short, if any; known once the tape
    // is written whole (see `settle`).
    const std::optional<TapeError>& error() const { return error_; }
    bool has_more_documents() const { return more_documents_; }

    // For a tape still being written: the reader is done with every event
    // before `index`, which may go (but for the nodes that aliases may
    // replay, and the starts of containers not yet closed).
    // `kept_text_chunks` (see `text_chunk_of`) hold texts still viewed:
    // the keys of the entries being read, which paths name.
    void release_before(std::size_t index, std::span<const std::size_t> kept_text_chunks) const;
    // Whether the tape is read while it is written.
    bool streamed() const { return stream_ != nullptr; }
    // The number of the text chunk that holds the text of the scalar at
    // `index`, or `no_chunk` for a text of the source, an alias or another
    // node.
    static constexpr std::size_t no_chunk = static_cast<std::size_t>(-1);
    std::size_t text_chunk_of(std::size_t index) const {
        const Event& e = (*this)[index];
        return e.kind == EventKind::Scalar && !e.in_source ? e.ref() >> text_shift_ : no_chunk;
    }
    // Lets the producer write the rest, every event going as it comes.
    void settle() const;
    // Lets the producer write the rest, every event kept.
    void pull_all() const;
    // Whether an event or a text that had gone was asked for: the read of
    // such a tape cannot be trusted.
    bool missed() const { return missed_; }

  private:
    friend class TapeWriter;
    friend class TapeStream;

    // Events are written before they are read: a chunk is raw memory, not
    // a default-initialized array.
    struct FreeChunk {
        void operator()(Event* events) const { ::operator delete(events); }
    };
    using EventChunk = std::unique_ptr<Event, FreeChunk>;

    struct TextChunk {
        std::unique_ptr<char[]> bytes;
        std::size_t capacity = 0;
        std::size_t used = 0;
        std::size_t last_event = 0;  // the last event whose text is here
    };

    std::size_t chunk_events() const { return std::size_t{1} << shift_; }
    std::size_t text_chunk_bytes() const { return std::size_t{1} << text_shift_; }
    Event& event_at(std::size_t index);
    const Event& dropped_event(std::size_t index) const;
    // A new event at the end, all its fields clear.
    [[gnu::always_inline]] Event& emplace() {
        if ((size_ >> shift_) - first_chunk_ == chunks_.size()) [[unlikely]]
            add_chunk();
        Event& event = chunks_.back().get()[size_ & (chunk_events() - 1)];
        event = Event{};
        ++size_;
        return event;
    }
    void add_chunk();
    // Stores a scalar's text and gives its reference.
    std::uint64_t store_text(std::string_view text, std::size_t event);
    bool pull(std::size_t index) const;
    void pull_end(std::size_t index) const;
    void drop_below(std::size_t index, std::span<const std::size_t> kept_text_chunks = {});
    void release_source();
    void free_text_chunk(TextChunk& chunk);

    // Events in chunks of 2^shift_; those below `dropped_` are gone.
    std::vector<EventChunk> chunks_;
    std::size_t first_chunk_ = 0;
    std::size_t dropped_ = 0;
    std::size_t size_ = 0;
    unsigned shift_ = 13;
    unsigned text_shift_ = 18;
    std::vector<TextChunk> text_chunks_;
    std::size_t first_text_chunk_ = 0;
    // Text chunks before `text_checked_` are gone, or held in
    // `held_text_chunks_` for texts still viewed.
    std::size_t text_checked_ = 0;
    std::vector<std::size_t> held_text_chunks_;
    // Chunks given back, used again before any new one is made.
    std::vector<EventChunk> spare_chunks_;
    std::vector<std::unique_ptr<char[]>> spare_text_chunks_;
    // The starts of containers that were open where events went: their
    // ends are still asked for. In the order of their indices.
    std::vector<std::pair<std::size_t, Event>> kept_starts_;
    // No event at or past the first anchored one goes: aliases replay it.
    std::size_t first_anchored_ = static_cast<std::size_t>(-1);
    // When a `TapeStream` writes the tape: it, and the size at which its
    // producer hands over to the reader.
    TapeStream* stream_ = nullptr;
    std::size_t pause_at_ = static_cast<std::size_t>(-1);
    mutable bool missed_ = false;
    // Where the last scalar that views the source starts, and what of the
    // source has been said to be no longer viewed.
    std::size_t last_source_offset_ = 0;
    std::size_t source_released_ = 0;
    SourceRelease source_release_;

    // The text the tape was parsed from, when scalars may view it: it
    // outlives the tape.
    const char* source_ = nullptr;
    std::unordered_map<std::size_t, std::string> tags_;
    std::optional<TapeError> error_;
    bool more_documents_ = false;
};

// What an anchor or tag a node carries; both are optional.
struct NodeProperties {
    std::string_view anchor;  // empty: none (YAML has no empty anchors)
    std::optional<std::string_view> tag;
};

// Writes a tape: the one way events get onto one, whatever produces them.
// A reader of the tape cannot tell its producers apart when each keeps this
// contract:
// - It emits the nodes of one document in document order: `scalar`,
//   `alias`, and `start` ... `end` around the entries of a mapping (key,
//   value, key, value, ...) or the elements of a sequence. Nothing for the
//   stream or the document themselves.
// - Every call gives the mark where its event starts: 0-based line and
//   column, as libyaml counts them; a node's mark is where it starts, its
//   anchor or tag included.
// - A scalar comes with its text after escapes and folding, as libyaml
//   gives it, and whether it was plain (written without quotes or block
//   indicator).
// - Anchors and tags as written (tags resolved to their full form, as
//   libyaml resolves them: `!!str` is "tag:yaml.org,2002:str").
// - It stops at the first call that returns false (the nesting limit, an
//   unknown anchor); on a syntax error of its own it calls `fail` and
//   stops; when anything follows the first document (a second one, or
//   text that does not parse), it calls `more_documents` and stops.
// - It ends with `finish`, which hands over the tape, containers still open
//   when it stopped early ending at the tape's end.
class TapeWriter {
  public:
    // Room for a text of `size` bytes: a guess of what it will hold.
    explicit TapeWriter(std::size_t size);
    // For a producer that hands over scalar texts lying in `source` (which
    // outlives the tape) as views of it: those are kept as references, not
    // copied. Producers that do not give positions only.
    explicit TapeWriter(std::string_view source);

    // A mapping or sequence begins; false (with the error recorded) when it
    // would be nested deeper than `max_nesting_depth`.
    bool start(EventKind kind, Mark mark, const NodeProperties& properties);
    void end(Mark mark);
    void scalar(std::string_view text, bool plain, Mark mark, const NodeProperties& properties);
    // False (with the error recorded) when no node carries `anchor`.
    bool alias(std::string_view anchor, Mark mark);

    void fail(TapeError error) { tape_.error_ = std::move(error); }
    void more_documents() { tape_.more_documents_ = true; }
    Tape finish();

  private:
    Event& add(EventKind kind, Mark mark, const NodeProperties& properties);
    // A stream's producer hands over to the reader once a window is full.
    void pause_when_full();
    bool in_source(std::string_view text) const;

    // The tape a stream reads while it is written (see `TapeStream`), or
    // the writer's own.
    Tape own_;
    Tape& tape_;
    std::string_view source_;
    std::unordered_map<std::string, std::size_t> anchors_;
    std::vector<std::size_t> open_;
};

}  // namespace ombrix::yaml
