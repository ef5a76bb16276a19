// Native work done detached from the interpreter, as Py_BEGIN_ALLOW_THREADS
// does: reading a file, parsing and validating touch no Python object, and
// a thread that stayed attached through them would hold up the others (the
// GIL on the default build, every stop-the-world pause of the collector on
// the free-threaded one).
#pragma once

#include <Python.h>

namespace ombrix::python {

class Detached {
  public:
    Detached() : state_(PyEval_SaveThread()) {}
    ~Detached() { PyEval_RestoreThread(state_); }
    Detached(const Detached&) = delete;
    Detached& operator=(const Detached&) = delete;

    // Runs `call` attached to the interpreter, then detaches again, also
    // when `call` throws.
    template <class Call>
    auto attached(Call&& call) -> decltype(call()) {
        PyEval_RestoreThread(state_);
        struct DetachAgain {
            Detached& scope;
            ~DetachAgain() { scope.state_ = PyEval_SaveThread(); }
        } again{*this};
        return call();
    }

  private:
    PyThreadState* state_;
};

}  // namespace ombrix::python
