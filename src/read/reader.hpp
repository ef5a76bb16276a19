// The state of one read: the tape, the alias and nesting limits, the values
// that aliases share, the texts kept for the model, and the first error.
// Every reading error is made here, so that its decoration is the same for
// every record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "memory/text_arena.hpp"
#include "read/error.hpp"
#include "read/path.hpp"
#include "read/upgrade_report.hpp"
#include "yaml/scalar.hpp"
#include "yaml/tape.hpp"

namespace ombrix::read {

using yaml::Event;
using yaml::EventKind;

class Reader {
  public:
    Reader(const yaml::Tape& tape, memory::TextArena& kept_text);
    // A read in upgrade mode: older forms read by their rules, each
    // conversion added to `upgrade`.
    Reader(const yaml::Tape& tape, memory::TextArena& kept_text, UpgradeReport* upgrade);
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    const Event& event(std::size_t index) const { return tape_[index]; }
    std::string_view text(const Event& scalar) const { return tape_.text(scalar); }
    std::string_view tag(std::size_t index) const { return tape_.tag(index); }
    // A scalar's text for a buffered value: a view of the tape's, or a kept
    // copy while a `KeepingTexts` lives.
    std::string_view buffered_text(const Event& scalar) {
        return keeping_texts_ ? keep(text(scalar)) : text(scalar);
    }

    // Whether there is an event at `index`: false past the document's end
    // (or where it was cut short).
    bool has(std::size_t index) const { return tape_.has(index); }
    // An index at which no event is: what a search that finds nothing gives.
    static constexpr std::size_t nowhere = static_cast<std::size_t>(-1);

    // The report of a read in upgrade mode; null when reading strictly.
    UpgradeReport* upgrade() const { return upgrade_; }

    // The index just past the node at `index` (an alias is one event).
    std::size_t after(std::size_t index) const { return tape_.after(index); }
    // Whether the end of the container that starts at `index` is written
    // already, so that counting what it holds costs no reading ahead. On a
    // tape read as it is written, a long list is not: counting it would
    // hold all its events at once.
    bool end_written(std::size_t index) const {
        return !tape_.streamed() || tape_[index].ref() != 0;
    }

    // The events before `index` are read and will not be looked at again:
    // they may go, unless something holds them (`Holding`).
    void done_before(std::size_t index) const {
        if (holders_ == 0 && !upgrade_)
            tape_.release_before(index, key_text_chunks_);
    }

    // While one lives, buffered values keep their texts with the model's:
    // values that outlive the events they were read from, which go.
    class KeepingTexts {
      public:
        explicit KeepingTexts(Reader& reader) : reader_(reader) { ++reader_.keeping_texts_; }
        ~KeepingTexts() { --reader_.keeping_texts_; }
        KeepingTexts(const KeepingTexts&) = delete;
        KeepingTexts& operator=(const KeepingTexts&) = delete;

      private:
        Reader& reader_;
    };

    // While one lives, no event goes: a read that keeps views of the
    // tape's texts (buffered values), or looks back at entries it passed.
    class Holding {
      public:
        explicit Holding(Reader& reader) : reader_(reader) { ++reader_.holders_; }
        ~Holding() { --reader_.holders_; }
        Holding(const Holding&) = delete;
        Holding& operator=(const Holding&) = delete;

      private:
        Reader& reader_;
    };

    // Follows an alias at `index` to its anchored node, counting the events
    // the alias replays: every event of that node, those of aliases inside it
    // being counted again when they are followed in turn. At the end of the
    // tape, fails with the error that cut the document short (or "EOF while
    // parsing a value").
    bool resolve(std::size_t& index);

    // Keeps a text for as long as the model lives: every text the model
    // holds, whether taken from the document or made while reading, is kept
    // this way, and the document's own texts go when the read ends.
    std::string_view keep(std::string_view text) { return kept_text_.keep(text); }

    // The ways a node can be read whole, each making its own value.
    enum class WholeRead : std::uint8_t { yaml_value, free_value, checked };
    enum class Replay : std::uint8_t { read, shared, failed };

    // What an alias replays is read once: a mapping or sequence that carries
    // an anchor is remembered after its first successful read whole, and an
    // alias of it then shares that value rather than reading it again. A
    // shared replay counts toward the limits exactly as reading it again
    // would: the events of the node and of the aliases within it, and the
    // depth it takes. `replay` tells whether the node at `index` is such an
    // alias (`shared`, with the value in `value`), is to be read (`read`:
    // no alias, nothing remembered, or a depth only reading can report), or
    // exceeds the repetition limit (`failed`).
    Replay replay(std::size_t index, WholeRead rule, const void*& value);

    // Scope of the whole read of a resolved node that may be remembered.
    class Remembering {
      public:
        Remembering(Reader& reader, std::size_t node, WholeRead rule);
        ~Remembering();
        Remembering(const Remembering&) = delete;
        Remembering& operator=(const Remembering&) = delete;
        // Whether the node is one that aliases may replay.
        explicit operator bool() const { return active_; }
        // Records the value of a successful read.
        void remember(std::shared_ptr<const void> value);

      private:
        Reader& reader_;
        std::size_t node_;
        WholeRead rule_;
        bool active_;
        std::uint64_t replayed_before_ = 0;
        std::size_t depth_before_ = 0;
        std::size_t lowest_before_ = 0;
    };

    // One more level of mappings and sequences; released when it goes out
    // of scope. Converts to false when the nesting limit is exceeded.
    class Nesting {
      public:
        Nesting(Reader& reader, const Event& container);
        ~Nesting() {
            if (entered_)
                ++reader_.remaining_depth_;
        }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;
        explicit operator bool() const { return entered_; }

      private:
        Reader& reader_;
        bool entered_ = false;
    };

    // Calls `on_entry(key_index, value_index)` for each entry of the mapping
    // that starts at `index`; stops at the first false. The value index is
    // an index with no event when the document was cut short after the
    // key. The end of each value is found once it has been read: on a tape
    // still being written, it may not be written before.
    template <class OnEntry>
    bool for_each_entry(std::size_t index, OnEntry&& on_entry) {
        std::size_t cursor = index + 1;
        while (true) {
            if (!has(cursor)) {
                return fail_at_end();
            }
            if (tape_[cursor].kind == EventKind::MappingEnd) {
                return true;
            }
            const std::size_t key = cursor;
            const std::size_t value = after(key);
            {
                ReadingValueOf reading(*this, key);
                if (!on_entry(key, value)) {
                    return false;
                }
            }
            cursor = has(value) ? after(value) : value;
            done_before(cursor);
        }
    }

    // Calls `on_element(position, element_index)` for each element of the
    // sequence that starts at `index`; stops at the first false.
    template <class OnElement>
    bool for_each_element(std::size_t index, OnElement&& on_element) {
        std::size_t cursor = index + 1;
        for (std::size_t position = 0;; ++position) {
            if (!has(cursor)) {
                return fail_at_end();
            }
            if (tape_[cursor].kind == EventKind::SequenceEnd) {
                return true;
            }
            const std::size_t element = cursor;
            if (!on_element(position, element)) {
                return false;
            }
            cursor = after(element);
            done_before(cursor);
        }
    }

    // The number of elements of the sequence that starts at `index` (those
    // read so far when the document was cut short), counted up to `limit`.
    std::size_t count_elements(std::size_t index, std::size_t limit) const {
        std::size_t count = 0;
        for (std::size_t cursor = index + 1;
             count < limit && has(cursor) && tape_[cursor].kind != EventKind::SequenceEnd;
             cursor = after(cursor)) {
            ++count;
        }
        return count;
    }

    // A plain scalar with no text: read as an empty mapping or sequence where
    // one is expected.
    static bool is_empty_plain(const Event& e) {
        return e.kind == EventKind::Scalar && e.plain && e.empty;
    }
    // A plain scalar that stands for null: empty, "~", "null", "Null", "NULL".
    bool is_null(const Event& e) const {
        return e.kind == EventKind::Scalar && e.plain && yaml::is_null_text(text(e));
    }

    // What the node at `index` (resolved) is, in the words of type errors.
    std::string describe(std::size_t index) const;

    // Failures. Each records the first error and returns false.
    bool fail(std::string message, const Path& path, yaml::Mark mark);
    bool fail_unplaced(std::string message, std::optional<yaml::Mark> mark);
    bool fail_invalid_type(std::size_t index, std::string_view expected, const Path& path);
    bool fail_invalid_value(std::string found, std::string_view expected, const Path& path,
                            yaml::Mark mark);
    bool fail_at_end();
    // An error placed where the record holding the value starts; see
    // `place_in_holder`.
    bool fail_for_holder(std::string message);
    // Called by a record whose field failed: gives a holder-placed error the
    // record's path and mapping start.
    void place_in_holder(const Path& path, yaml::Mark mark);

    bool failed() const { return error_.has_value(); }
    const ReadError& error() const { return *error_; }

  private:
    struct Remembered {
        std::shared_ptr<const void> value;
        std::uint64_t inner_replays;  // events replayed by aliases within the node
        std::size_t height;           // levels of nesting the node takes
    };
    static std::uint64_t remembered_key(std::size_t node, WholeRead rule) {
        return (static_cast<std::uint64_t>(node) << 2) | static_cast<std::uint64_t>(rule);
    }

    const yaml::Tape& tape_;
    memory::TextArena& kept_text_;
    // Whether the events that aliases replayed exceed a hundred times the
    // document's: on a tape still being written, only once it is written
    // whole is that known.
    bool over_replay_limit() const {
        if (replayed_events_ <= static_cast<std::uint64_t>(tape_.size()) * 100)
            return false;
        tape_.pull_all();
        return replayed_events_ > static_cast<std::uint64_t>(tape_.size()) * 100;
    }

    // While the value of an entry is read, the text of its key stays: the
    // paths of the value's errors view it.
    class ReadingValueOf {
      public:
        ReadingValueOf(Reader& reader, std::size_t key) : reader_(reader) {
            if (reader_.tape_.streamed())
                reader_.key_text_chunks_.push_back(reader_.tape_.text_chunk_of(key));
        }
        ~ReadingValueOf() {
            if (reader_.tape_.streamed())
                reader_.key_text_chunks_.pop_back();
        }
        ReadingValueOf(const ReadingValueOf&) = delete;
        ReadingValueOf& operator=(const ReadingValueOf&) = delete;

      private:
        Reader& reader_;
    };

    std::uint64_t replayed_events_ = 0;
    std::size_t holders_ = 0;
    std::vector<std::size_t> key_text_chunks_;  // of the keys whose values are being read
    std::size_t keeping_texts_ = 0;
    // Checked again while reading: an alias can replay a node deeper than it
    // was written.
    std::size_t remaining_depth_ = yaml::max_nesting_depth;
    // The least `remaining_depth_` reached since the innermost remembering
    // read began: how deep its node goes.
    std::size_t lowest_remaining_depth_ = yaml::max_nesting_depth;
    std::unordered_map<std::uint64_t, Remembered> remembered_;
    std::optional<ReadError> error_;
    UpgradeReport* upgrade_ = nullptr;
};

}  // namespace ombrix::read
