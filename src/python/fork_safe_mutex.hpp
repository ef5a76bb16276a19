// A mutex that a child process can take whatever the threads of its parent
// were doing at the fork. A child inherits every mutex as it was, but only
// the thread that forked: a mutex that another thread held then would stay
// held for good, and the child's first wait for it would never end. The
// mutexes here note the fork generation they belong to; the first use in a
// newer generation (a child) resets a mutex first, unless the thread that
// forked is the one that holds it, and so holds it in the child too.
#pragma once

#include <Python.h>
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "python/backports.hpp"
#include "python/detached.hpp"

namespace ombrix::python {

// The forks of this process and its ancestors: advanced in each child,
// before anything runs there. Counting starts with the first mutex taken;
// no mutex has been taken before that.
struct ForkCount {
    std::atomic<std::uint64_t> generation{0};
    std::atomic<unsigned long> forking_thread{0};  // the thread that made the last fork

    static void in_child() {
        counter.forking_thread.store(PyThread_get_thread_ident(), std::memory_order_relaxed);
        counter.generation.fetch_add(1, std::memory_order_release);
    }

    // The current generation, counting forks from the first call on.
    static std::uint64_t current() {
        [[maybe_unused]] static const bool counting = [] {
            return pthread_atfork(nullptr, nullptr, in_child) == 0;
        }();
        return counter.generation.load(std::memory_order_acquire);
    }

    static ForkCount counter;
};

inline ForkCount ForkCount::counter;

class ForkSafeMutex {
  public:
    constexpr ForkSafeMutex() = default;
    ForkSafeMutex(const ForkSafeMutex&) = delete;
    ForkSafeMutex& operator=(const ForkSafeMutex&) = delete;

    // Takes the mutex, waiting detached (attached, a waiter would hold up
    // the holder's stop-the-world pauses).
    void lock() {
        renew_if_inherited();
        lock_detached(mutex_);
        holder_.store(PyThread_get_thread_ident(), std::memory_order_relaxed);
    }

    void unlock() {
        holder_.store(0, std::memory_order_relaxed);
        PyMutex_Unlock(&mutex_);
    }

    bool held_by_this_thread() {
        renew_if_inherited();
        return holder_.load(std::memory_order_relaxed) == PyThread_get_thread_ident();
    }

  private:
    static constexpr std::uint64_t renewing = std::uint64_t{1} << 63;

    // In a child, the first thread here resets the mutex to what the child
    // has of it; threads that meet it meanwhile wait for the moment that
    // takes. A reset left half done by a thread of the parent is done again.
    void renew_if_inherited() {
        const std::uint64_t now = ForkCount::current();
        std::uint64_t seen = generation_.load(std::memory_order_acquire);
        while (seen != now) {
            if (seen == (now | renewing)) {
                std::this_thread::yield();
                seen = generation_.load(std::memory_order_acquire);
                continue;
            }
            if (generation_.compare_exchange_weak(seen, now | renewing,
                                                  std::memory_order_acquire)) {
                const unsigned long forker =
                    ForkCount::counter.forking_thread.load(std::memory_order_relaxed);
                if (holder_.load(std::memory_order_relaxed) != forker) {
                    holder_.store(0, std::memory_order_relaxed);
                    mutex_ = PyMutex{};
                }
                generation_.store(now, std::memory_order_release);
                return;
            }
        }
    }

    PyMutex mutex_{};
    std::atomic<unsigned long> holder_{0};
    std::atomic<std::uint64_t> generation_{0};
};

}  // namespace ombrix::python
