// A tape read while it is written. The producer, any front end writing
// through a `TapeWriter` as ever, runs on a stack of its own and hands over
// to the reader each time it has written a window of events; the reader
// hands back when it asks for an event not yet written. Events the reader
// is done with go as it advances (`Tape::release_before`), and their
// memory serves the next window, so that a tape of any size takes a few
// windows at a time.
#pragma once

#include <ucontext.h>

#include <cstddef>
#include <exception>

#include "yaml/tape.hpp"

namespace ombrix::yaml {

class TapeStream {
  public:
    // What writes the tape: false when its front end declined the text.
    using Producer = bool (*)(void* context);

    // Starts nothing yet: the producer runs when the reader first asks for
    // an event. `window_events` is rounded down to a power of two.
    TapeStream(std::size_t window_events, Producer producer, void* context);
    // A producer that has not finished is unwound first, its resources
    // given back.
    ~TapeStream();
    TapeStream(const TapeStream&) = delete;
    TapeStream& operator=(const TapeStream&) = delete;

    const Tape& tape() const { return tape_; }
    bool finished() const { return finished_; }
    // Whether the producer finished with its front end declining the text.
    bool declined() const { return finished_ && !taken_; }
    // Says, as events go, how much of the source text no event views.
    void release_source_with(SourceRelease release) { tape_.source_release_ = release; }

  private:
    friend class Tape;
    friend class TapeWriter;

    // The reader's side: the producer writes one more window (or ends).
    // An exception the producer met is thrown here.
    void resume();
    // The producer's side: back to the reader, until it asks for more.
    void pause();
    void produce();
    static void enter(unsigned low, unsigned high);
    void switch_to_producer();
    void switch_to_reader(bool last);

    Tape tape_;
    std::size_t window_;
    Producer producer_;
    void* context_;
    ucontext_t reader_context_{};
    ucontext_t producer_context_{};
    char* stack_ = nullptr;
    std::size_t stack_size_ = 0;
    bool started_ = false;
    bool finished_ = false;
    bool taken_ = false;
    bool cancelled_ = false;
    std::exception_ptr failure_;
    // What the sanitizers need to follow the switches, in their builds.
    [[maybe_unused]] const void* reader_stack_bottom_ = nullptr;
    [[maybe_unused]] std::size_t reader_stack_size_ = 0;
    [[maybe_unused]] void* tsan_reader_ = nullptr;
    [[maybe_unused]] void* tsan_producer_ = nullptr;
};

}  // namespace ombrix::yaml
