// Where a value sits in the document. Paths live on the stack of the reading
// functions, each linked to its parent, and become text only for an error.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ombrix::read {

class Path {
  public:
    static Path root() { return Path(nullptr, Kind::Root, {}, 0); }
    Path key(std::string_view key) const { return Path(this, Kind::Key, key, 0); }
    Path index(std::size_t index) const { return Path(this, Kind::Index, {}, index); }

    bool is_root() const { return kind_ == Kind::Root; }

    // "." for the root alone; "a.b[2].c" below it.
    std::string text() const {
        std::string out;
        append_to(out);
        return out;
    }

  private:
    enum class Kind { Root, Key, Index };
    Path(const Path* parent, Kind kind, std::string_view key, std::size_t index)
        : parent_(parent), kind_(kind), key_(key), index_(index) {}

    void append_to(std::string& out) const {
        switch (kind_) {
            case Kind::Root:
                out += '.';
                break;
            case Kind::Key:
                if (!parent_->is_root()) {
                    parent_->append_to(out);
                    out += '.';
                }
                out += key_;
                break;
            case Kind::Index:
                parent_->append_to(out);
                out += '[';
                out += std::to_string(index_);
                out += ']';
                break;
        }
    }

    const Path* parent_;
    Kind kind_;
    std::string_view key_;
    std::size_t index_;
};

}  // namespace ombrix::read
