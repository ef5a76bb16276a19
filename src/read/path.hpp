// Where a value sits in the document. Paths live on the stack of the reading
// functions, each linked to its parent, and become text only for an error.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ombrix::read {

class Path {
  public:
    static Path root() { return Path(nullptr, Kind::Root, {}, 0); }
    Path key(std::string_view key) const { return Path(this, Kind::Key, key, 0); }
    Path index(std::size_t index) const { return Path(this, Kind::Index, {}, index); }

    bool is_root() const { return kind_ == Kind::Root; }

    // "." for the root alone; "a.b[2].c" below it. Made without recursion:
    // an error is made at the deepest point of the reading, where the stack
    // has the least room left.
    std::string text() const {
        if (is_root())
            return ".";
        std::vector<const Path*> chain;
        for (const Path* step = this; !step->is_root(); step = step->parent_)
            chain.push_back(step);
        std::string out;
        for (auto step = chain.rbegin(); step != chain.rend(); ++step)
            (*step)->append_step(out);
        return out;
    }

  private:
    enum class Kind { Root, Key, Index };
    Path(const Path* parent, Kind kind, std::string_view key, std::size_t index)
        : parent_(parent), kind_(kind), key_(key), index_(index) {}

    // This step's part of the text, after its parent's.
    void append_step(std::string& out) const {
        if (kind_ == Kind::Key) {
            if (!parent_->is_root())
                out += '.';
            out += key_;
        } else {
            out += '[';
            out += std::to_string(index_);
            out += ']';
        }
    }

    const Path* parent_;
    Kind kind_;
    std::string_view key_;
    std::size_t index_;
};

}  // namespace ombrix::read
