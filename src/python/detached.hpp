// Native work done detached from the interpreter, as Py_BEGIN_ALLOW_THREADS
// does: reading a file, parsing and validating touch no Python object, and
// a thread that stayed attached through them would hold up the others (the
// GIL on the default build, every stop-the-world pause of the collector on
// the free-threaded one).
//
// Attaching again is where CPython 3.13 ends a thread while the interpreter
// finalizes: it calls pthread_exit(), a forced unwind that would run the
// destructors of the C++ frames above (Python references dropped with no
// interpreter to drop them in) and end in std::terminate at the first
// noexcept frame. Every attach of this module goes through attach(), which
// parks such a thread for good instead, as CPython 3.14 does itself: the
// process is ending, and ends it.
#pragma once

#include <Python.h>
#include <cxxabi.h>
#include <unistd.h>

#include "python/backports.hpp"

namespace ombrix::python {

// What becomes of a thread that the interpreter ended: it waits, touching
// nothing, until the process exits.
[[noreturn]] inline void park_for_good() {
    for (;;)
        ::pause();
}

// Runs `call`, a call into the interpreter that may attach the thread (or
// wait detached and attach again) and may so meet the end of the
// interpreter; the thread then parks here rather than unwind the frames
// above. `call` itself must hold nothing that a destructor releases.
template <class Call>
auto parking_if_ended(Call&& call) -> decltype(call()) {
    try {
        return call();
    } catch (abi::__forced_unwind&) {
        park_for_good();
    }
}

inline void attach(PyThreadState* state) {
    parking_if_ended([state] { PyEval_RestoreThread(state); });
}

class Detached {
  public:
    Detached() : state_(PyEval_SaveThread()) {}
    ~Detached() { attach(state_); }
    Detached(const Detached&) = delete;
    Detached& operator=(const Detached&) = delete;

    // Runs `call` attached to the interpreter, then detaches again, also
    // when `call` throws.
    template <class Call>
    auto attached(Call&& call) -> decltype(call()) {
        attach(state_);
        struct DetachAgain {
            Detached& scope;
            ~DetachAgain() { scope.state_ = PyEval_SaveThread(); }
        } again{*this};
        return call();
    }

  private:
    PyThreadState* state_;
};

// Takes `mutex`, waiting for it detached. PyMutex_Lock would detach while it
// waits too, but attach again inside the interpreter, where a thread ended
// unwinds the caller's frames; with no thread state attached it waits
// plainly.
inline void lock_detached(PyMutex& mutex) {
    Detached detached;
    PyMutex_Lock(&mutex);
}

}  // namespace ombrix::python
