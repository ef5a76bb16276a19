// The libyaml front end: libyaml's events for one document, written to a
// tape. It keeps the tape's contract by definition: the others are held to
// what it writes.
#include <yaml.h>

#include <new>
#include <string>

#include "yaml/tape.hpp"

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
    // Where the problem is, for callers that report it as data (the text
    // says it already); unknown when libyaml gives only a byte offset.
    std::optional<Mark> problem_mark() const;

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

// A reader error (bad encoding, say) has an offset only; every other error
// has its problem's line and column, 0:0 included.
std::optional<Mark> Parser::problem_mark() const {
    if (parser_.error == YAML_READER_ERROR)
        return std::nullopt;
    return to_mark(parser_.problem_mark);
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

NodeProperties properties_of(const yaml_event_t& event) {
    NodeProperties properties;
    if (const char* anchor = anchor_of(event))
        properties.anchor = anchor;
    if (const char* tag = tag_of(event))
        properties.tag = tag;
    return properties;
}

// Writes one node event; false when the writer refuses it or the event ends
// the document.
bool write_event(TapeWriter& writer, const yaml_event_t& event) {
    const Mark mark = to_mark(event.start_mark);
    switch (event.type) {
        case YAML_SCALAR_EVENT:
            writer.scalar(
                {reinterpret_cast<const char*>(event.data.scalar.value), event.data.scalar.length},
                event.data.scalar.style == YAML_PLAIN_SCALAR_STYLE, mark, properties_of(event));
            return true;
        case YAML_ALIAS_EVENT:
            return writer.alias(reinterpret_cast<const char*>(event.data.alias.anchor), mark);
        case YAML_SEQUENCE_START_EVENT:
            return writer.start(EventKind::SequenceStart, mark, properties_of(event));
        case YAML_MAPPING_START_EVENT:
            return writer.start(EventKind::MappingStart, mark, properties_of(event));
        case YAML_SEQUENCE_END_EVENT:
        case YAML_MAPPING_END_EVENT:
            writer.end(mark);
            return true;
        default:
            return false;
    }
}

}  // namespace

Tape Tape::parse(std::string_view text) {
    TapeWriter writer(text.size());
    Parser parser(text);
    ParserEvent event;
    bool document_done = false;
    while (true) {
        if (!parser.next(event)) {
            if (document_done) {
                writer.more_documents();  // something follows, if only broken text
            } else {
                writer.fail(TapeError{parser.error_text(), std::nullopt, parser.problem_mark()});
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
                writer.more_documents();
                break;
            }
            continue;
        }
        if (type == YAML_DOCUMENT_END_EVENT) {
            document_done = true;
            continue;
        }
        if (!write_event(writer, *event)) {
            break;
        }
    }
    return writer.finish();
}

}  // namespace ombrix::yaml
