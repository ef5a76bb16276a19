// Loading: text to a validated document, or the one-line error message.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "describe/record.hpp"
#include "memory/big_buffer.hpp"
#include "models/model.hpp"
#include "read/error.hpp"
#include "read/reader.hpp"
#include "yaml/front_end.hpp"
#include "yaml/scalar.hpp"
#include "yaml/tape.hpp"
#include "yaml/tape_stream.hpp"

namespace ombrix::read {

// A loaded document: its root record and the texts the record views.
template <class Root>
struct Document {
    memory::TextArena text;
    Root root{};
    std::size_t source_size = 0;  // of the text read: a guide to the size of outputs
};

// Which front ends a load may use: the fast ones first, libyaml where they
// decline or the load fails; or libyaml alone (tests compare the two).
enum class FrontEnd : std::uint8_t { fast_first, libyaml_only };

// The way a load went, for tests and benchmarks.
enum class Route : std::uint8_t {
    libyaml,   // libyaml read the text: no fast front end took it
    fast,      // a fast front end read it, and the load succeeded
    fallback,  // a fast front end took it, the load failed, libyaml read it again
};

// Where the element `index` of the list under the root's key `key` is
// written in the tape, when the tape has positions and holds it. Found
// only to report a failure of validation.
std::optional<yaml::Mark> element_mark(const yaml::Tape& tape, std::string_view key,
                                       std::size_t index);

// Reads the root record from a tape; then the document must stand alone and
// pass its root's validation. On failure returns null and sets `error`;
// nothing of the document survives. Every message is one line: the control
// characters of document text in it (keys, values, names) are escaped
// here, where every failure passes, and so are those of the path.
//
// With an upgrade report, the read is in upgrade mode (read/upgrade_report.hpp).
template <class Root>
std::unique_ptr<Document<Root>> read_and_validate(const yaml::Tape& tape, LoadError& error,
                                                  UpgradeReport* upgrade = nullptr) {
    const auto fail = [&](LoadError failed) {
        error = std::move(failed);
        error.message = yaml::escape_controls(error.message);
        error.path = yaml::escape_controls(error.path);
        return nullptr;
    };
    auto document = std::make_unique<Document<Root>>();
    {
        Reader reader(tape, document->text, upgrade);
        if (!describe::Codec<Root>::read(reader, 0, Path::root(), document->root)) {
            return fail(LoadError::from(reader.error()));
        }
    }
    tape.settle();  // a tape still being written: what follows the root
    if (const auto& cut = tape.error()) {
        return fail(LoadError::from(ReadError{cut->message, {}, cut->mark, false,
                                              cut->mark_in_message}));
    }
    if (tape.has_more_documents()) {
        return fail(LoadError::text_only(
            "deserializing from YAML containing more than one document is not supported"));
    }
    if (auto invalid = models::Model<Root>::validate(document->root)) {
        LoadError failed = LoadError::text_only(invalid->message());
        if (invalid->element) {
            failed.path = Path::root().key(invalid->field).index(*invalid->element).text();
            failed.mark = element_mark(tape, invalid->field, *invalid->element);
        }
        return fail(std::move(failed));
    }
    return document;
}

// A text of the caller's own, which a windowed load may give back as its
// reader advances (`release`), and makes whole again (`refill`) before
// reading it a second time; `refill` fails with the operating system's
// error.
struct GivenBackSource {
    yaml::SourceRelease release;
    bool (*refill)(void* context, LoadError& error) = nullptr;
    void* context = nullptr;
};

// How a load reads its tapes: as they are written, a window of `events`
// at a time, the events read going as the reader advances; or whole, when
// `events` is 0 or the text is shorter than `least_text` (a small tape
// takes less than the stack and the windows of a stream). `missed` (for
// tests) is set when a windowed read asked for an event that had gone,
// which the load then reads again from whole tapes.
struct Windowing {
    std::size_t events = yaml::default_window_events;
    std::size_t least_text = std::size_t{1} << 20;
    bool* missed = nullptr;
    const GivenBackSource* source = nullptr;
};

// Parses one YAML document and reads it, as `read_and_validate`, from whole
// tapes. Whatever the front end, the outcome is libyaml's: a load that
// fails on a fast tape is read again through libyaml, whose tape has the
// positions and whose errors are the ones reported. `route` gets the way
// the load went; when the fast front ends declined the text, `decline` gets
// why (`describe` puts it in words).
template <class Root>
std::unique_ptr<Document<Root>> parse_whole(std::string_view text, LoadError& error,
                                            FrontEnd front_end, Route* route,
                                            yaml::Decline* decline) {
    const auto went = [&](Route way) {
        if (route)
            *route = way;
    };
    went(Route::libyaml);
    if (front_end == FrontEnd::fast_first) {
        if (auto fast = yaml::parse_fast(text, decline)) {
            if (auto document = read_and_validate<Root>(*fast, error)) {
                went(Route::fast);
                document->source_size = text.size();
                return document;
            }
            went(Route::fallback);
            error = {};
        }
    }
    auto document = read_and_validate<Root>(yaml::Tape::parse(text), error);
    if (document)
        document->source_size = text.size();
    return document;
}

// A read of the tape that `produce` writes, as it is written. The document
// only when the read succeeds, trusted, on a tape the front end took whole;
// `declined` when its front end declined the text (which may be known only
// where the read got that far).
template <class Root>
struct WindowedRead {
    std::unique_ptr<Document<Root>> document;
    bool declined = false;
};

template <class Root, class Produce>
WindowedRead<Root> read_windowed(const Windowing& windowing, Produce& produce) {
    yaml::TapeStream stream(
        windowing.events, [](void* context) { return (*static_cast<Produce*>(context))(); },
        &produce);
    if (windowing.source)
        stream.release_source_with(windowing.source->release);
    LoadError error;
    WindowedRead<Root> read;
    read.document = read_and_validate<Root>(stream.tape(), error);
    read.declined = stream.declined();
    // A failed read is read again whole for its message, whatever it asked
    // for: the position of an element that failed validation, say.
    if (read.document && stream.tape().missed()) {
        if (windowing.missed)
            *windowing.missed = true;
        read.document.reset();
    }
    if (read.declined)
        read.document.reset();
    return read;
}

// Parses one YAML document and reads it, as `parse_whole`, with the same
// outcome, but reading the tapes as they are written, so that the events
// of a large document are never all in memory. A load that fails reads
// whole tapes again for its message.
template <class Root>
std::unique_ptr<Document<Root>> parse_and_validate(std::string_view text, LoadError& error,
                                                   FrontEnd front_end = FrontEnd::fast_first,
                                                   Route* route = nullptr,
                                                   yaml::Decline* decline = nullptr,
                                                   const Windowing& windowing = {}) {
    if (windowing.events == 0 || text.size() < windowing.least_text)
        return parse_whole<Root>(text, error, front_end, route, decline);
    const auto took = [&](std::unique_ptr<Document<Root>> document, Route way) {
        if (route)
            *route = way;
        document->source_size = text.size();
        return document;
    };
    const auto refilled = [&] {
        return !windowing.source || windowing.source->refill(windowing.source->context, error);
    };
    if (front_end == FrontEnd::fast_first) {
        auto fast = [&] { return yaml::parse_fast(text, decline).has_value(); };
        WindowedRead<Root> read = read_windowed<Root>(windowing, fast);
        if (read.document)
            return took(std::move(read.document), Route::fast);
        if (!refilled())
            return nullptr;
        if (!read.declined)
            return parse_whole<Root>(text, error, front_end, route, decline);
    }
    auto libyaml = [&] {
        (void)yaml::Tape::parse(text);
        return true;
    };
    WindowedRead<Root> read = read_windowed<Root>(windowing, libyaml);
    if (read.document)
        return took(std::move(read.document), Route::libyaml);
    if (!refilled())
        return nullptr;
    return parse_whole<Root>(text, error, FrontEnd::libyaml_only, route, nullptr);
}

// The same, for callers that want the message alone.
template <class Root>
std::unique_ptr<Document<Root>> parse_and_validate(std::string_view text, std::string& error,
                                                   FrontEnd front_end = FrontEnd::fast_first,
                                                   Route* route = nullptr) {
    LoadError failed;
    auto document = parse_and_validate<Root>(text, failed, front_end, route);
    if (!document)
        error = std::move(failed.message);
    return document;
}

// Reads an older form of a document in upgrade mode, through libyaml (the
// report gives positions), as `read_and_validate` reads.
template <class Root>
std::unique_ptr<Document<Root>> parse_upgrading(std::string_view text, std::string& error,
                                                UpgradeReport& report) {
    LoadError failed;
    auto document = read_and_validate<Root>(yaml::Tape::parse(text), failed, &report);
    if (document)
        document->source_size = text.size();
    else
        error = std::move(failed.message);
    return document;
}

bool is_valid_utf8(std::string_view text);

// Asked each time a signal interrupts opening or reading a file (a FIFO or a
// device may wait for long), and after every read (a device may never end):
// true to go on, false to give up. The caller may run its signal handlers
// here.
// The callback with the context it needs (the caller's thread state, say).
struct GoOnAfterSignal {
    bool (*call)(void* context) = nullptr;
    void* context = nullptr;

    explicit operator bool() const { return call != nullptr; }
    bool operator()() const { return call(context); }
};

enum class FileRead {
    done,
    failed,   // `error` holds the operating system's error
    stopped,  // the caller's GoOnAfterSignal said to give up
};

// Owns an open file, closed with it.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~FileDescriptor();
    int get() const { return fd_; }

  private:
    int fd_;
};

// Reads a whole file. On an error of the operating system, `error` gets its
// description and error number, as "No such file or directory (os error
// 2)", and the number as data. Without `go_on`, interrupted calls are
// always tried again. A read that fails or stops releases what it had read.
FileRead read_file(const std::string& path, memory::ByteBuffer& out, LoadError& error,
                   GoOnAfterSignal go_on = {});
// The same, keeping the file open in `kept` when it is a regular file.
FileRead read_file(const std::string& path, memory::ByteBuffer& out, LoadError& error,
                   GoOnAfterSignal go_on, FileDescriptor& kept);

// Reads the bytes that `text` gave back again from the file it was read
// from (`file`, open). False, with the operating system's error, when that
// fails or the file is shorter now.
bool refill(memory::ByteBuffer& text, const FileDescriptor& file, LoadError& error);

}  // namespace ombrix::read
