// The text of to_json, written straight into the buffer of a new str. The
// writer runs detached from the interpreter, so that it holds up no other
// thread (on the free-threaded build, no stop-the-world pause either).
#pragma once

#include <Python.h>

#include <cstddef>

#include "python/detached.hpp"
#include "write/json_output.hpp"

namespace ombrix::python {

class StrOutput final : public write::JsonOutput {
  public:
    // An ASCII str with room for `capacity` bytes; made attached. Throws
    // std::bad_alloc when memory runs out.
    explicit StrOutput(std::size_t capacity);
    // Attached: drops the str unless finish() took it.
    ~StrOutput();

    // Leaves the interpreter for its lifetime. grow() attaches again for
    // the reallocation, and leaves again.
    class Detached {
      public:
        explicit Detached(StrOutput& out) : out_(out) { out_.scope_ = &scope_; }
        ~Detached() { out_.scope_ = nullptr; }
        Detached(const Detached&) = delete;
        Detached& operator=(const Detached&) = delete;

      private:
        StrOutput& out_;
        python::Detached scope_;
    };

    void grow(std::size_t used, std::size_t capacity) override;

    // Attached: the str of the first `size` bytes. ASCII text is the buffer
    // itself, shrunk in place; other text is decoded from UTF-8 (a copy).
    // New reference, or null with an exception.
    PyObject* finish(std::size_t size, bool ascii);

  private:
    void take(PyObject* str);

    PyObject* str_ = nullptr;
    python::Detached* scope_ = nullptr;  // while detached
};

// The room to make at first for the JSON of a document read from
// `source_size` bytes: pretty JSON is seldom more than twice its YAML.
inline std::size_t json_capacity_for(std::size_t source_size) {
    return 2 * source_size + 256;
}

}  // namespace ombrix::python
