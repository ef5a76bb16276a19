// The state of one read: the tape, the alias and nesting limits, the texts
// made while reading, and the first error. Every reading error is made here,
// so that its decoration is the same for every record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "read/error.hpp"
#include "read/path.hpp"
#include "yaml/scalar.hpp"
#include "yaml/tape.hpp"

namespace ombrix::read {

using yaml::Event;
using yaml::EventKind;

class Reader {
  public:
    Reader(const yaml::Tape& tape, std::deque<std::string>& made_text);
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    const Event& event(std::size_t index) const { return tape_[index]; }
    std::string_view text(const Event& scalar) const { return tape_.text(scalar); }
    std::string_view tag(std::size_t index) const { return tape_.tag(index); }
    std::size_t end() const { return tape_.size(); }

    // The index just past the node at `index` (an alias is one event).
    std::size_t after(std::size_t index) const {
        const Event& e = tape_[index];
        return e.is_start() ? (e.ref() >= tape_.size() ? tape_.size() : e.ref() + 1) : index + 1;
    }

    // Follows an alias at `index` to its anchored node, counting the events
    // the alias replays: every event of that node, those of aliases inside it
    // being counted again when they are followed in turn. At the end of the
    // tape, fails with the error that cut the document short (or "EOF while
    // parsing a value").
    bool resolve(std::size_t& index);

    // Keeps a text made while reading for as long as the model lives.
    std::string_view keep(std::string text) {
        made_text_.push_back(std::move(text));
        return made_text_.back();
    }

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
    // the tape's end when the document was cut short after the key.
    template <class OnEntry>
    bool for_each_entry(std::size_t index, OnEntry&& on_entry) {
        std::size_t cursor = index + 1;
        while (true) {
            if (cursor >= end()) {
                return fail_at_end();
            }
            if (tape_[cursor].kind == EventKind::MappingEnd) {
                return true;
            }
            const std::size_t key = cursor;
            const std::size_t value = after(key);
            cursor = value < end() ? after(value) : end();
            if (!on_entry(key, value)) {
                return false;
            }
        }
    }

    // Calls `on_element(position, element_index)` for each element of the
    // sequence that starts at `index`; stops at the first false.
    template <class OnElement>
    bool for_each_element(std::size_t index, OnElement&& on_element) {
        std::size_t cursor = index + 1;
        for (std::size_t position = 0;; ++position) {
            if (cursor >= end()) {
                return fail_at_end();
            }
            if (tape_[cursor].kind == EventKind::SequenceEnd) {
                return true;
            }
            const std::size_t element = cursor;
            cursor = after(element);
            if (!on_element(position, element)) {
                return false;
            }
        }
    }

    // The number of elements of the sequence that starts at `index` (those
    // read so far when the document was cut short), counted up to `limit`.
    std::size_t count_elements(std::size_t index, std::size_t limit) const {
        std::size_t count = 0;
        for (std::size_t cursor = index + 1;
             count < limit && cursor < end() && tape_[cursor].kind != EventKind::SequenceEnd;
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
    const yaml::Tape& tape_;
    std::deque<std::string>& made_text_;
    std::uint64_t replayed_events_ = 0;
    std::uint64_t replay_limit_;
    // Checked again while reading: an alias can replay a node deeper than it
    // was written.
    std::size_t remaining_depth_ = yaml::max_nesting_depth;
    std::optional<ReadError> error_;
};

}  // namespace ombrix::read
