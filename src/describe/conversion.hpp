// Reading a value from something already read: a buffered generic value
// (merged keys, tried forms) or a text (identifiers, hash algorithms). Such
// a conversion has no place of its own in the document; it reports what is
// wrong as a message, and the caller places it.
#pragma once

#include <string>
#include <utility>

#include "describe/yaml_value.hpp"

namespace ombrix::describe {

class Conversion {
  public:
    explicit Conversion(Reader& reader) : reader_(reader) {}

    // Records the message of a failure; always false.
    bool fail(std::string message) {
        error_ = std::move(message);
        return false;
    }
    // "invalid type: <what the value is>, expected <expecting>".
    bool fail_invalid_type(const YamlValue& value, std::string_view expecting) {
        std::string message = "invalid type: " + describe_found(value) + ", expected ";
        message += expecting;
        return fail(std::move(message));
    }
    const std::string& error() const { return error_; }
    std::string take_error() { return std::move(error_); }

    // Keeps a text for as long as the model lives (see Reader::keep).
    Text keep(std::string_view text) { return reader_.keep(text); }
    Reader& reader() { return reader_; }

    // In upgrade mode, the buffered keys of a run's embedded record are
    // read with the rules of their records, which report where they fire:
    // under `path`, the text of the path of the value being read.
    void upgrade_under(std::string path) {
        upgrade_path_ = std::move(path);
        upgrading_ = true;
    }
    bool upgrading() const { return upgrading_; }
    std::string& upgrade_path() { return upgrade_path_; }

  private:
    Reader& reader_;
    std::string error_;
    std::string upgrade_path_;
    bool upgrading_ = false;
};

}  // namespace ombrix::describe
