#include "read/reader.hpp"

namespace ombrix::read {

Reader::Reader(const yaml::Tape& tape, std::deque<std::string>& made_text)
    : tape_(tape),
      made_text_(made_text),
      replay_limit_(static_cast<std::uint64_t>(tape.size()) * 100) {}

bool Reader::resolve(std::size_t& index) {
    if (index >= end()) {
        return fail_at_end();
    }
    if (tape_[index].kind == EventKind::Alias) {
        const std::size_t anchored = tape_[index].ref();
        // Bounds the whole expansion, not the number of aliases: a few
        // aliases of one large node cost as much as that node written out.
        replayed_events_ += after(anchored) - anchored;
        if (replayed_events_ > replay_limit_) {
            return fail_unplaced("repetition limit exceeded", std::nullopt);
        }
        index = anchored;
    }
    return true;
}

Reader::Nesting::Nesting(Reader& reader, const Event& container) : reader_(reader) {
    if (reader_.remaining_depth_ == 0) {
        reader_.fail_unplaced("recursion limit exceeded", container.mark);
        return;
    }
    --reader_.remaining_depth_;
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
    return fail(std::move(message), path, tape_[index].mark);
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
        error_->placed_by_holder = false;
    }
}

bool Reader::fail_at_end() {
    if (const auto& cut = tape_.error()) {
        return fail_unplaced(cut->message, cut->mark);
    }
    return fail_unplaced("EOF while parsing a value", std::nullopt);
}

}  // namespace ombrix::read
