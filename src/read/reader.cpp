/*
 * Keeps the state of one read of a tape: it follows aliases, limits replayed events and nesting
 * depth, shares the values of anchored containers and records the first error. An alias can be
 * tried with `replay`, which hands out a remembered value, or followed with `resolve`, which moves
 * the index to the anchored node. `Nesting` and `Remembering` are scopes over the same depth
 * counters, from which a node's height is measured.
 */
#include "read/reader.hpp"

#include <algorithm>

namespace ombrix::read {

Reader::Reader(const yaml::Tape& tape, memory::TextArena& kept_text)
    : tape_(tape), kept_text_(kept_text) {}

Reader::Reader(const yaml::Tape& tape, memory::TextArena& kept_text, UpgradeReport* upgrade)
    : Reader(tape, kept_text) {
    upgrade_ = upgrade;
}

bool Reader::resolve(std::size_t& index) {
    if (!has(index)) {
        return fail_at_end();
    }
    if (tape_[index].kind == EventKind::Alias) {
        const std::size_t anchored = tape_[index].ref();
        // Bounds the whole expansion, not the number of aliases: a few
        // aliases of one large node cost as much as that node written out.
        replayed_events_ += after(anchored) - anchored;
        // For an anchored node of 2000 events without inner aliases, in a document of 3000, 150
        // replays reach 300000 and pass; the next one fails.
        if (over_replay_limit()) {
            return fail_unplaced("repetition limit exceeded", std::nullopt);
        }
        index = anchored;
    }
    return true;
}

Reader::Replay Reader::replay(std::size_t index, WholeRead rule, const void*& value) {
    // Returning `read` counts nothing, since `resolve` counts the events when the alias is
    // followed; counting here too would charge them twice.
    if (!has(index) || tape_[index].kind != EventKind::Alias || remembered_.empty())
        return Replay::read;
    const std::size_t anchored = tape_[index].ref();
    const auto found = remembered_.find(remembered_key(anchored, rule));
    if (found == remembered_.end())
        return Replay::read;
    const Remembered& node = found->second;
    if (node.height > remaining_depth_)
        return Replay::read;  // too deep here: reading it again says where
    // The span from `anchored` to its end counts each inner alias as one event, so the events
    // those aliases replayed are added separately.
    replayed_events_ += after(anchored) - anchored + node.inner_replays;
    if (over_replay_limit()) {
        fail_unplaced("repetition limit exceeded", std::nullopt);
        return Replay::failed;
    }
    // A shared value enters no `Nesting`, so its depth is noted here. With 10 levels left and a
    // height of 3 the mark falls to 7; without this, an enclosing remembered node would record too
    // small a height.
    lowest_remaining_depth_ = std::min(lowest_remaining_depth_, remaining_depth_ - node.height);
    value = node.value.get();
    return Replay::shared;
}

Reader::Remembering::Remembering(Reader& reader, std::size_t node, WholeRead rule)
    : reader_(reader), node_(node), rule_(rule) {
    const Event& e = reader.tape_[node];
    active_ = e.anchored && e.is_start();
    if (!active_)
        return;
    replayed_before_ = reader.replayed_events_;
    depth_before_ = reader.remaining_depth_;
    lowest_before_ = reader.lowest_remaining_depth_;
    // The mark restarts at the present depth to measure this node alone; the destructor merges it
    // with the saved one, also after a failed read.
    reader.lowest_remaining_depth_ = reader.remaining_depth_;
}

Reader::Remembering::~Remembering() {
    if (active_) {
        reader_.lowest_remaining_depth_ = std::min(lowest_before_, reader_.lowest_remaining_depth_);
    }
}

void Reader::Remembering::remember(std::shared_ptr<const void> value) {
    if (!active_)
        return;
    // Both figures are differences since the constructor: replayed events going from 40 to 55 give
    // 15, and depth falling from 12 to 7 gives a height of 5.
    reader_.remembered_.insert_or_assign(
        remembered_key(node_, rule_),
        Remembered{std::move(value), reader_.replayed_events_ - replayed_before_,
                   depth_before_ - reader_.lowest_remaining_depth_});
}

Reader::Nesting::Nesting(Reader& reader, const Event& container) : reader_(reader) {
    // Tested before the decrement, as the unsigned count would wrap at zero. `entered_` then stays
    // false, and the destructor gives no level back.
    if (reader_.remaining_depth_ == 0) {
        reader_.fail_unplaced("recursion limit exceeded", container.mark());
        return;
    }
    --reader_.remaining_depth_;
    reader_.lowest_remaining_depth_ =
        std::min(reader_.lowest_remaining_depth_, reader_.remaining_depth_);
    entered_ = true;
}

std::string Reader::describe(std::size_t index) const {
    const Event& e = tape_[index];
    switch (e.kind) {
        case EventKind::SequenceStart:
            return "sequence";
        case EventKind::MappingStart:
            return "map";
        default:
            return yaml::describe_scalar(text(e), e.plain);
    }
}

bool Reader::fail(std::string message, const Path& path, yaml::Mark mark) {
    // Later failures leave the first error alone. The path becomes text now, because its steps
    // live on the stack of the reading functions.
    if (!error_) {
        error_ = ReadError{std::move(message), path.text(), mark};
    }
    return false;
}

bool Reader::fail_unplaced(std::string message, std::optional<yaml::Mark> mark) {
    if (!error_) {
        error_ = ReadError{std::move(message), {}, mark};
    }
    return false;
}

bool Reader::fail_invalid_type(std::size_t index, std::string_view expected, const Path& path) {
    std::string message = "invalid type: " + describe(index) + ", expected ";
    message += expected;
    return fail(std::move(message), path, tape_[index].mark());
}

bool Reader::fail_invalid_value(std::string found, std::string_view expected, const Path& path,
                                yaml::Mark mark) {
    std::string message = "invalid value: " + std::move(found) + ", expected ";
    message += expected;
    return fail(std::move(message), path, mark);
}

bool Reader::fail_for_holder(std::string message) {
    if (!error_) {
        error_ = ReadError{std::move(message), {}, std::nullopt, true};
    }
    return false;
}

void Reader::place_in_holder(const Path& path, yaml::Mark mark) {
    if (error_ && error_->placed_by_holder) {
        error_->path = path.text();
        error_->mark = mark;
        // Cleared so that records further out, passing the same failure up, don't replace the
        // innermost record's place.
        error_->placed_by_holder = false;
    }
}

bool Reader::fail_at_end() {
    if (const auto& cut = tape_.error()) {
        fail_unplaced(cut->message, cut->mark);
        if (error_->mark_in_message == std::nullopt)
            error_->mark_in_message = cut->mark_in_message;
        return false;
    }
    return fail_unplaced("EOF while parsing a value", std::nullopt);
}

}  // namespace ombrix::read
