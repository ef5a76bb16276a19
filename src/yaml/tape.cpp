#include "yaml/tape.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "yaml/tape_stream.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define OMBRIX_ASAN_FIBERS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OMBRIX_ASAN_FIBERS 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define OMBRIX_TSAN_FIBERS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define OMBRIX_TSAN_FIBERS 1
#endif
#endif
#ifdef OMBRIX_ASAN_FIBERS
#include <dlfcn.h>
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif
#ifdef OMBRIX_TSAN_FIBERS
#include <sanitizer/tsan_interface.h>
#endif

namespace ombrix::yaml {
namespace {

// The tape of the stream whose producer is starting on this thread: the
// first writer made there writes it. Set only while no writer has claimed
// it, which is before the producer first hands over.
thread_local Tape* stream_tape = nullptr;

Tape& claim_tape(Tape& own) {
    Tape* stream = std::exchange(stream_tape, nullptr);
    return stream ? *stream : own;
}

// Unwinds a producer whose reader stopped early.
struct Cancelled {};

// Enough for the deepest nesting a front end takes, sanitizers included;
// pages never touched cost nothing.
constexpr std::size_t producer_stack_size = std::size_t{8} << 20;
constexpr std::size_t guard_size = 1 << 16;

// The C library's swapcontext. AddressSanitizer's stand-in warns on
// stderr at its first call, which a program's output must not hold; the
// switches are annotated here instead, and the stacks' shadow cleared.
int switch_context(ucontext_t* from, const ucontext_t* to) {
#ifdef OMBRIX_ASAN_FIBERS
    using Swap = int (*)(ucontext_t*, const ucontext_t*);
    static const Swap swap = [] {
        void* libc = ::dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD);
        void* found = libc ? ::dlsym(libc, "swapcontext") : nullptr;
        return found ? reinterpret_cast<Swap>(found) : &::swapcontext;
    }();
    return swap(from, to);
#else
    return ::swapcontext(from, to);
#endif
}

unsigned log2_floor(std::size_t value) {
    unsigned bits = 0;
    while (value >>= 1)
        ++bits;
    return bits;
}

}  // namespace

// --- The tape's storage.

const Event& Tape::dropped_event(std::size_t index) const {
    const auto found = std::lower_bound(
        kept_starts_.begin(), kept_starts_.end(), index,
        [](const std::pair<std::size_t, Event>& kept, std::size_t at) { return kept.first < at; });
    if (found != kept_starts_.end() && found->first == index)
        return found->second;
    missed_ = true;
    static const Event gone{};
    return gone;
}

Event& Tape::event_at(std::size_t index) {
    if (index >= dropped_)
        return chunks_[(index >> shift_) - first_chunk_].get()[index & (chunk_events() - 1)];
    return const_cast<Event&>(dropped_event(index));
}

void Tape::add_chunk() {
    if (!spare_chunks_.empty()) {
        chunks_.push_back(std::move(spare_chunks_.back()));
        spare_chunks_.pop_back();
    } else {
        chunks_.emplace_back(static_cast<Event*>(::operator new(chunk_events() * sizeof(Event))));
    }
}

// A variable-length count (7 bits a byte), then the text, in the last text
// chunk when it has room; a text longer than a chunk takes one of its own.
std::uint64_t Tape::store_text(std::string_view text, std::size_t event) {
    unsigned char count[10];
    std::size_t count_size = 0;
    std::size_t rest = text.size();
    do {
        const auto low = static_cast<unsigned char>(rest & 0x7F);
        rest >>= 7;
        count[count_size++] = static_cast<unsigned char>(low | (rest ? 0x80 : 0));
    } while (rest);
    const std::size_t need = count_size + text.size();
    if (text_chunks_.empty() || text_chunks_.back().capacity - text_chunks_.back().used < need) {
        const std::size_t standard = text_chunk_bytes();
        TextChunk chunk;
        chunk.capacity = std::max(standard, need);
        if (chunk.capacity == standard && !spare_text_chunks_.empty()) {
            chunk.bytes = std::move(spare_text_chunks_.back());
            spare_text_chunks_.pop_back();
        } else {
            chunk.bytes = std::make_unique_for_overwrite<char[]>(chunk.capacity);
        }
        text_chunks_.push_back(std::move(chunk));
    }
    TextChunk& chunk = text_chunks_.back();
    const std::uint64_t ref =
        (static_cast<std::uint64_t>(first_text_chunk_ + text_chunks_.size() - 1) << text_shift_) |
        chunk.used;
    std::memcpy(chunk.bytes.get() + chunk.used, count, count_size);
    if (!text.empty())
        std::memcpy(chunk.bytes.get() + chunk.used + count_size, text.data(), text.size());
    // A chunk of one long text takes no other: its offsets stay within the
    // bits of a standard chunk.
    chunk.used = chunk.capacity > text_chunk_bytes() ? chunk.capacity : chunk.used + need;
    chunk.last_event = event;
    return ref;
}

void Tape::drop_below(std::size_t index, std::span<const std::size_t> kept_text_chunks) {
    const std::size_t limit = std::min({index, first_anchored_, size_});
    const std::size_t keep_from = limit >> shift_;  // the first chunk that stays
    if (keep_from > first_chunk_) {
        for (std::size_t chunk = first_chunk_; chunk < keep_from; ++chunk) {
            Event* events = chunks_[chunk - first_chunk_].get();
            const std::size_t base = chunk << shift_;
            for (std::size_t k = 0; k < chunk_events(); ++k) {
                const Event& e = events[k];
                if (e.is_start() && (e.ref() == 0 || e.ref() >= limit))
                    kept_starts_.emplace_back(base + k, e);
            }
            // A few spares are enough: the window moves by a chunk or two.
            if (spare_chunks_.size() < 4)
                spare_chunks_.push_back(std::move(chunks_[chunk - first_chunk_]));
        }
        chunks_.erase(chunks_.begin(),
                      chunks_.begin() + static_cast<std::ptrdiff_t>(keep_from - first_chunk_));
        first_chunk_ = keep_from;
        dropped_ = keep_from << shift_;
        std::erase_if(kept_starts_, [&](const std::pair<std::size_t, Event>& kept) {
            const std::uint64_t end = kept.second.ref();
            return end != 0 && end < dropped_;
        });
        if (source_release_.call)
            release_source();
    }
    // Text chunks go once their events have, but for the last (being
    // written) and those still viewed, which are looked at again each time
    // until they go too; a chunk kept at the front holds up only the
    // removal of the entries after it.
    const auto viewed = [&](std::size_t number) {
        return std::ranges::find(kept_text_chunks, number) != kept_text_chunks.end();
    };
    std::erase_if(held_text_chunks_, [&](std::size_t number) {
        if (viewed(number))
            return false;
        free_text_chunk(text_chunks_[number - first_text_chunk_]);
        return true;
    });
    std::size_t k = std::max(text_checked_, first_text_chunk_) - first_text_chunk_;
    for (; k + 1 < text_chunks_.size() && text_chunks_[k].last_event < dropped_; ++k) {
        const std::size_t number = first_text_chunk_ + k;
        if (viewed(number))
            held_text_chunks_.push_back(number);
        else
            free_text_chunk(text_chunks_[k]);
    }
    text_checked_ = first_text_chunk_ + k;
    std::size_t gone = 0;
    while (gone + 1 < text_chunks_.size() && !text_chunks_[gone].bytes)
        ++gone;
    if (gone) {
        text_chunks_.erase(text_chunks_.begin(),
                           text_chunks_.begin() + static_cast<std::ptrdiff_t>(gone));
        first_text_chunk_ += gone;
    }
}

void Tape::free_text_chunk(TextChunk& chunk) {
    if (chunk.capacity == text_chunk_bytes() && spare_text_chunks_.size() < 4)
        spare_text_chunks_.push_back(std::move(chunk.bytes));
    chunk.bytes.reset();
}

// The source before the first scalar that a kept event views goes, but
// for a margin: a front end may read a little behind the last text it gave.
void Tape::release_source() {
    constexpr std::size_t margin = std::size_t{64} << 10;
    std::size_t needed = last_source_offset_;
    for (std::size_t index = dropped_; index < size_; ++index) {
        const Event& e = event_at(index);
        if (e.kind == EventKind::Scalar && e.in_source) {
            needed = std::min<std::size_t>(needed, e.ref());
            break;
        }
    }
    if (needed > margin && needed - margin > source_released_) {
        source_released_ = needed - margin;
        source_release_.call(source_release_.context, source_released_);
    }
}

void Tape::release_before(std::size_t index,
                          std::span<const std::size_t> kept_text_chunks) const {
    if (stream_ && (std::min(index, first_anchored_) >> shift_) > first_chunk_)
        stream_->tape_.drop_below(index, kept_text_chunks);
}

bool Tape::pull(std::size_t index) const {
    while (index >= size_ && !stream_->finished())
        stream_->resume();
    return index < size_;
}

void Tape::pull_end(std::size_t index) const {
    while ((*this)[index].ref() == 0 && !stream_->finished())
        stream_->resume();
}

void Tape::settle() const {
    if (!stream_)
        return;
    while (!stream_->finished()) {
        stream_->tape_.drop_below(size_);
        stream_->resume();
    }
    stream_->tape_.drop_below(size_);
}

void Tape::pull_all() const {
    while (stream_ && !stream_->finished())
        stream_->resume();
}

std::string_view Tape::tag(std::size_t index) const {
    auto found = tags_.find(index);
    return found == tags_.end() ? std::string_view{} : std::string_view{found->second};
}

// --- The writer.

// A whole tape's chunks grow with its text up to their full size, so that
// a small document takes little: it holds an event every 6 to 20 bytes,
// and fewer bytes of scalar text than it has.
TapeWriter::TapeWriter(std::size_t size) : tape_(claim_tape(own_)) {
    if (&tape_ == &own_) {
        own_.shift_ = std::clamp(log2_floor(size / 6 + 16) + 1, 6u, 13u);
        own_.text_shift_ = std::clamp(log2_floor(size + 16) + 1, 8u, 18u);
    }
}

TapeWriter::TapeWriter(std::string_view source) : TapeWriter(source.size()) {
    source_ = source;
    tape_.source_ = source.data();
}

bool TapeWriter::in_source(std::string_view text) const {
    // Compared as addresses: a view of the source lies within it.
    const auto begin = reinterpret_cast<std::uintptr_t>(source_.data());
    const auto at = reinterpret_cast<std::uintptr_t>(text.data());
    return !source_.empty() && at >= begin && at - begin <= source_.size() &&
           text.size() <= source_.size() - (at - begin);
}

void TapeWriter::pause_when_full() {
    if (tape_.size_ >= tape_.pause_at_) [[unlikely]]
        tape_.stream_->pause();
}

// Each event is made in its place on the tape, field by field: made on the
// stack and copied, GCC reads it back whole over the bytes just written
// there, a stalled store on every event.
Event& TapeWriter::add(EventKind kind, Mark mark, const NodeProperties& properties) {
    const std::size_t index = tape_.size_;
    Event& event = tape_.emplace();
    event.place = mark;
    event.kind = kind;
    if (!properties.anchor.empty()) {
        anchors_[std::string(properties.anchor)] = index;
        tape_.first_anchored_ = std::min(tape_.first_anchored_, index);
        event.anchored = true;
    }
    if (properties.tag) {
        tape_.tags_.emplace(index, *properties.tag);
        event.tagged = true;
    }
    return event;
}

bool TapeWriter::start(EventKind kind, Mark mark, const NodeProperties& properties) {
    // Cut while parsing, not after: libyaml takes time quadratic in the
    // depth of flow collections, and the rest of the text is not needed.
    if (open_.size() == max_nesting_depth) {
        fail(TapeError{"recursion limit exceeded", mark});
        return false;
    }
    open_.push_back(tape_.size_);
    add(kind, mark, properties);
    pause_when_full();
    return true;
}

void TapeWriter::end(Mark mark) {
    Event& start = tape_.event_at(open_.back());
    const EventKind kind =
        start.kind == EventKind::SequenceStart ? EventKind::SequenceEnd : EventKind::MappingEnd;
    start.set_ref(tape_.size_);
    open_.pop_back();
    Event& event = tape_.emplace();
    event.place = mark;
    event.kind = kind;
    pause_when_full();
}

void TapeWriter::scalar(std::string_view text, bool plain, Mark mark,
                        const NodeProperties& properties) {
    const std::size_t index = tape_.size_;
    const bool viewed = !text.empty() && in_source(text);
    const std::uint64_t stored = viewed ? 0 : tape_.store_text(text, index);
    Event& event = add(EventKind::Scalar, mark, properties);
    event.plain = plain;
    event.empty = text.empty();
    if (viewed) {
        event.in_source = true;
        tape_.last_source_offset_ = static_cast<std::size_t>(text.data() - source_.data());
        event.set_ref(tape_.last_source_offset_);
        event.place = Mark{static_cast<std::uint32_t>(text.size()),
                           static_cast<std::uint32_t>(text.size() >> 32)};
    } else {
        event.set_ref(stored);
    }
    pause_when_full();
}

bool TapeWriter::alias(std::string_view anchor, Mark mark) {
    const auto found = anchors_.find(std::string(anchor));
    if (found == anchors_.end()) {
        fail(TapeError{"unknown anchor", mark});
        return false;
    }
    Event& event = tape_.emplace();
    event.place = mark;
    event.kind = EventKind::Alias;
    event.set_ref(found->second);
    pause_when_full();
    return true;
}

// Containers still open when the document was cut short end at the tape's
// end, where a reader meets the stored error. A stream's tape stays with
// its reader: the writer hands over an empty one.
Tape TapeWriter::finish() {
    for (std::size_t index : open_)
        tape_.event_at(index).set_ref(tape_.size_);
    open_.clear();
    return std::move(own_);
}

// --- The stream.

TapeStream::TapeStream(std::size_t window_events, Producer producer, void* context)
    : window_(std::size_t{1} << log2_floor(std::max<std::size_t>(window_events, 2))),
      producer_(producer),
      context_(context) {
    tape_.stream_ = this;
    tape_.shift_ = log2_floor(window_);
    tape_.text_shift_ = tape_.shift_ + 4;  // 16 bytes of text an event
}

TapeStream::~TapeStream() {
    if (started_ && !finished_) {
        cancelled_ = true;
        switch_to_producer();  // it unwinds and ends
    }
    if (stack_) {
#ifdef OMBRIX_ASAN_FIBERS
        __asan_unpoison_memory_region(stack_, stack_size_);  // what frames left
#endif
        ::munmap(stack_, stack_size_);
    }
#ifdef OMBRIX_TSAN_FIBERS
    if (tsan_producer_)
        __tsan_destroy_fiber(tsan_producer_);
#endif
}

void TapeStream::resume() {
    if (finished_)
        return;
    if (!started_) {
        stack_size_ = producer_stack_size + guard_size;
        void* stack = ::mmap(nullptr, stack_size_, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
        if (stack == MAP_FAILED)
            throw std::bad_alloc();
        stack_ = static_cast<char*>(stack);
#ifdef OMBRIX_ASAN_FIBERS
        __asan_unpoison_memory_region(stack_, stack_size_);
#endif
        ::mprotect(stack_, guard_size, PROT_NONE);  // an overflow faults
        ::getcontext(&producer_context_);
        producer_context_.uc_stack.ss_sp = stack_ + guard_size;
        producer_context_.uc_stack.ss_size = producer_stack_size;
        producer_context_.uc_link = nullptr;
        const auto self = reinterpret_cast<std::uintptr_t>(this);
        ::makecontext(&producer_context_, reinterpret_cast<void (*)()>(&TapeStream::enter), 2,
                      static_cast<unsigned>(self), static_cast<unsigned>(self >> 32));
#ifdef OMBRIX_TSAN_FIBERS
        tsan_producer_ = __tsan_create_fiber(0);
#endif
        started_ = true;
    }
    tape_.pause_at_ = tape_.size_ + window_;
    switch_to_producer();
    if (failure_)
        std::rethrow_exception(std::exchange(failure_, nullptr));
}

void TapeStream::pause() {
    switch_to_reader(false);
    if (cancelled_)
        throw Cancelled{};
}

void TapeStream::enter(unsigned low, unsigned high) {
    auto* self = reinterpret_cast<TapeStream*>(static_cast<std::uintptr_t>(low) |
                                               (static_cast<std::uintptr_t>(high) << 32));
#ifdef OMBRIX_ASAN_FIBERS
    __sanitizer_finish_switch_fiber(nullptr, &self->reader_stack_bottom_,
                                    &self->reader_stack_size_);
#endif
    self->produce();
    self->switch_to_reader(true);  // never comes back
}

// Nothing leaves the producer's stack: an exception is carried over to the
// reader's.
void TapeStream::produce() {
    try {
        stream_tape = &tape_;
        taken_ = producer_(context_);
    } catch (const Cancelled&) {
    } catch (...) {
        failure_ = std::current_exception();
    }
    stream_tape = nullptr;
    finished_ = true;
    tape_.pause_at_ = static_cast<std::size_t>(-1);
}

void TapeStream::switch_to_producer() {
#ifdef OMBRIX_ASAN_FIBERS
    void* fake_stack = nullptr;
    __sanitizer_start_switch_fiber(&fake_stack, stack_ + guard_size, producer_stack_size);
#endif
#ifdef OMBRIX_TSAN_FIBERS
    tsan_reader_ = __tsan_get_current_fiber();
    __tsan_switch_to_fiber(tsan_producer_, 0);
#endif
    switch_context(&reader_context_, &producer_context_);
#ifdef OMBRIX_ASAN_FIBERS
    __sanitizer_finish_switch_fiber(fake_stack, nullptr, nullptr);
#endif
}

void TapeStream::switch_to_reader(bool last) {
#ifdef OMBRIX_ASAN_FIBERS
    void* fake_stack = nullptr;
    __sanitizer_start_switch_fiber(last ? nullptr : &fake_stack, reader_stack_bottom_,
                                   reader_stack_size_);
#else
    (void)last;
#endif
#ifdef OMBRIX_TSAN_FIBERS
    __tsan_switch_to_fiber(tsan_reader_, 0);
#endif
    switch_context(&producer_context_, &reader_context_);
#ifdef OMBRIX_ASAN_FIBERS
    __sanitizer_finish_switch_fiber(fake_stack, &reader_stack_bottom_, &reader_stack_size_);
#endif
}

}  // namespace ombrix::yaml
