// Reading a node whole (a buffered value, a free-form value, or only a
// check), with what aliases replay shared rather than read again (see
// Reader::replay). Reading goes down once per level of the node, so the
// step taken at every level stays small: sharing and remembering, needed
// only at aliases and anchors, are out of line.
#pragma once

#include <cstddef>
#include <memory>

#include "read/reader.hpp"

namespace ombrix::describe {

using read::Path;
using read::Reader;

// Reads the resolved node at `index` into `out` (only checks it when `out`
// is null).
template <class Value>
using ReadNode = bool (*)(Reader& reader, std::size_t index, const Path& path, Value* out);

// An alias of a node remembered before: its value shared into `out`.
template <class Value>
[[gnu::noinline]] Reader::Replay replay_shared(Reader& reader, std::size_t index,
                                               Reader::WholeRead rule, Value* out) {
    const void* shared = nullptr;
    const Reader::Replay replay = reader.replay(index, rule, shared);
    if (replay == Reader::Replay::shared && out)
        *out = *static_cast<const Value*>(shared);
    return replay;
}

// A node that aliases may replay, read and remembered for them.
template <class Value, ReadNode<Value> read_node>
[[gnu::noinline]] bool read_remembered(Reader& reader, std::size_t index, const Path& path,
                                       Reader::WholeRead rule, Value* out) {
    Reader::Remembering remembering(reader, index, rule);
    if (!read_node(reader, index, path, out))
        return false;
    if (remembering)
        remembering.remember(out ? std::make_shared<const Value>(*out) : nullptr);
    return true;
}

template <class Value, ReadNode<Value> read_node>
bool read_whole(Reader& reader, std::size_t index, const Path& path, Reader::WholeRead rule,
                Value* out) {
    // A buffered value views the tape's texts: no event goes while it is
    // read, nor before the next element or entry of what holds it.
    Reader::Holding holding(reader);
    if (reader.has(index) && reader.event(index).kind == yaml::EventKind::Alias) {
        const Reader::Replay replay = replay_shared(reader, index, rule, out);
        if (replay != Reader::Replay::read)
            return replay == Reader::Replay::shared;
    }
    if (!reader.resolve(index))
        return false;
    if (reader.event(index).anchored)
        return read_remembered<Value, read_node>(reader, index, path, rule, out);
    return read_node(reader, index, path, out);
}

}  // namespace ombrix::describe
