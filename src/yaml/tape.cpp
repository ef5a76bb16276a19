#include "yaml/tape.hpp"

#include <yaml.h>

#include <new>
#include <string>

namespace ombrix::yaml {
namespace {

// Owns one libyaml event and frees it on every path.
class ParserEvent {
  public:
    ParserEvent() = default;
    ParserEvent(const ParserEvent&) = delete;
    ParserEvent& operator=(const ParserEvent&) = delete;
    ~ParserEvent() { clear(); }

    yaml_event_t* get() {
        clear();
        filled_ = true;
        return &event_;
    }
    const yaml_event_t& operator*() const { return event_; }
    const yaml_event_t* operator->() const { return &event_; }
    void clear() {
        if (filled_) {
            yaml_event_delete(&event_);
            filled_ = false;
        }
    }

  private:
    yaml_event_t event_{};
    bool filled_ = false;
};

class Parser {
  public:
    explicit Parser(std::string_view text) {
        if (!yaml_parser_initialize(&parser_)) {
            throw std::bad_alloc();  // it cleans up after itself
        }
        yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()),
                                     text.size());
    }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;
    ~Parser() { yaml_parser_delete(&parser_); }

    // Parses the next event into `event`; false on a syntax error. libyaml
    // running out of memory is no syntax error: it throws std::bad_alloc,
    // like the tape's own allocations.
    bool next(ParserEvent& event) {
        if (yaml_parser_parse(&parser_, event.get())) {
            return true;
        }
        event.clear();
        if (parser_.error == YAML_MEMORY_ERROR) {
            throw std::bad_alloc();
        }
        return false;
    }

    std::string error_text() const;

  private:
    yaml_parser_t parser_;
};

bool is_set(const yaml_mark_t& mark) {
    return mark.line != 0 || mark.column != 0;
}

std::string mark_text(const yaml_mark_t& mark) {
    return "line " + std::to_string(mark.line + 1) + " column " + std::to_string(mark.column + 1);
}

// libyaml's problem with its position (or offset) when known, then its
// context with the context's position when that differs from the problem's.
std::string Parser::error_text() const {
    std::string text =
        parser_.problem ? parser_.problem : "libyaml parser failed but there is no error";
    if (is_set(parser_.problem_mark)) {
        text += " at " + mark_text(parser_.problem_mark);
    } else if (parser_.problem_offset != 0) {
        text += " at position " + std::to_string(parser_.problem_offset);
    }
    if (parser_.context) {
        text += ", ";
        text += parser_.context;
        const bool same_place = parser_.context_mark.line == parser_.problem_mark.line &&
                                parser_.context_mark.column == parser_.problem_mark.column;
        if (!same_place) {
            text += " at " + mark_text(parser_.context_mark);
        }
    }
    return text;
}

Mark to_mark(const yaml_mark_t& mark) {
    return {static_cast<std::uint32_t>(mark.line), static_cast<std::uint32_t>(mark.column)};
}

const char* anchor_of(const yaml_event_t& event) {
    switch (event.type) {
        case YAML_SCALAR_EVENT:
            return reinterpret_cast<const char*>(event.data.scalar.anchor);
        case YAML_SEQUENCE_START_EVENT:
            return reinterpret_cast<const char*>(event.data.sequence_start.anchor);
        case YAML_MAPPING_START_EVENT:
            return reinterpret_cast<const char*>(event.data.mapping_start.anchor);
        default:
            return nullptr;
    }
}

const char* tag_of(const yaml_event_t& event) {
    switch (event.type) {
        case YAML_SCALAR_EVENT:
            return reinterpret_cast<const char*>(event.data.scalar.tag);
        case YAML_SEQUENCE_START_EVENT:
            return reinterpret_cast<const char*>(event.data.sequence_start.tag);
        case YAML_MAPPING_START_EVENT:
            return reinterpret_cast<const char*>(event.data.mapping_start.tag);
        default:
            return nullptr;
    }
}

}  // namespace

class Tape::Builder {
  public:
    explicit Builder(Tape& tape) : tape_(tape) {}

    // Appends one node event; false when the event ends the document.
    bool add(const yaml_event_t& event) {
        const bool starts_container =
            event.type == YAML_SEQUENCE_START_EVENT || event.type == YAML_MAPPING_START_EVENT;
        // Cut while parsing, not after: libyaml takes time quadratic in the
        // depth of flow collections, and the rest of the text is not needed.
        if (starts_container && open_.size() == max_nesting_depth) {
            tape_.error_ = TapeError{"recursion limit exceeded", to_mark(event.start_mark)};
            return false;
        }
        const std::size_t index = tape_.events_.size();
        if (const char* anchor = anchor_of(event)) {
            anchors_[anchor] = index;
        }
        if (const char* tag = tag_of(event)) {
            tape_.tags_.emplace(index, tag);
        }
        Event out{};
        out.mark = to_mark(event.start_mark);
        out.tagged = tag_of(event) != nullptr;
        out.anchored = anchor_of(event) != nullptr;
        switch (event.type) {
            case YAML_SCALAR_EVENT:
                out.kind = EventKind::Scalar;
                out.plain = event.data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
                out.empty = event.data.scalar.length == 0;
                out.set_ref(tape_.text_.size());
                append_text(reinterpret_cast<const char*>(event.data.scalar.value),
                            event.data.scalar.length);
                break;
            case YAML_ALIAS_EVENT: {
                auto found = anchors_.find(reinterpret_cast<const char*>(event.data.alias.anchor));
                if (found == anchors_.end()) {
                    tape_.error_ = TapeError{"unknown anchor", out.mark};
                    return false;
                }
                out.kind = EventKind::Alias;
                out.set_ref(found->second);
                break;
            }
            case YAML_SEQUENCE_START_EVENT:
            case YAML_MAPPING_START_EVENT:
                out.kind = event.type == YAML_SEQUENCE_START_EVENT ? EventKind::SequenceStart
                                                                   : EventKind::MappingStart;
                open_.push_back(index);
                break;
            case YAML_SEQUENCE_END_EVENT:
            case YAML_MAPPING_END_EVENT:
                out.kind = event.type == YAML_SEQUENCE_END_EVENT ? EventKind::SequenceEnd
                                                                 : EventKind::MappingEnd;
                tape_.events_[open_.back()].set_ref(index);
                open_.pop_back();
                break;
            default:
                return false;
        }
        tape_.events_.push_back(out);
        return true;
    }

    // The length as a variable-length count (7 bits a byte), then the text.
    void append_text(const char* text, std::size_t length) {
        std::size_t rest = length;
        do {
            const auto low = static_cast<char>(rest & 0x7F);
            rest >>= 7;
            tape_.text_.push_back(static_cast<char>(low | (rest ? 0x80 : 0)));
        } while (rest);
        tape_.text_.insert(tape_.text_.end(), text, text + length);
    }

    // Containers still open when the document was cut short end at the
    // tape's end, where a reader meets the stored error.
    void close_open_containers() {
        for (std::size_t index : open_) {
            tape_.events_[index].set_ref(tape_.events_.size());
        }
        open_.clear();
    }

  private:
    Tape& tape_;
    std::unordered_map<std::string, std::size_t> anchors_;
    std::vector<std::size_t> open_;
};

std::string_view Tape::tag(std::size_t index) const {
    auto found = tags_.find(index);
    return found == tags_.end() ? std::string_view{} : std::string_view{found->second};
}

Tape Tape::parse(std::string_view text) {
    Tape tape;
    // Generous first sizes: pages never written cost nothing, while growing
    // a buffer of this size means copying it. Documents hold an event every
    // 6 to 20 bytes, and their scalar texts are shorter than the document.
    tape.events_.reserve(text.size() / 6 + 16);
    tape.text_.reserve(text.size() + 16);
    Parser parser(text);
    Builder builder(tape);
    ParserEvent event;
    bool document_done = false;
    while (true) {
        if (!parser.next(event)) {
            if (document_done) {
                tape.more_documents_ = true;  // something follows, if only broken text
            } else {
                tape.error_ = TapeError{parser.error_text(), std::nullopt};
            }
            break;
        }
        const yaml_event_type_t type = event->type;
        if (type == YAML_STREAM_START_EVENT) {
            continue;
        }
        if (type == YAML_STREAM_END_EVENT) {
            break;
        }
        if (type == YAML_DOCUMENT_START_EVENT) {
            if (document_done) {
                tape.more_documents_ = true;
                break;
            }
            continue;
        }
        if (type == YAML_DOCUMENT_END_EVENT) {
            document_done = true;
            continue;
        }
        if (!builder.add(*event)) {
            break;
        }
    }
    builder.close_open_containers();
    return tape;
}

}  // namespace ombrix::yaml
