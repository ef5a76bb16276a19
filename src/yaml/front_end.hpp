// Front ends that are faster than libyaml on the texts they know: JSON, and
// the block style that ORT writes. Each writes the tape libyaml would write
// for the text, events, texts and flags alike, but no positions: every
// mark is 0:0. A fast front end never reports an error. On anything it
// does not take whole (a construct it does not know, a text libyaml might
// refuse or read otherwise, a second document) it declines, and libyaml
// reads the text. A reader that fails on a fast tape reads the text again
// through libyaml, whose tape has the positions the message needs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "yaml/tape.hpp"

namespace ombrix::yaml {

// A JSON text: an object, with nothing but whitespace around it.
std::optional<Tape> parse_json(std::string_view text);

// One block-style document of the subset ORT writes.
std::optional<Tape> parse_block_yaml(std::string_view text);

// The fast front end that fits the text, if one takes it.
std::optional<Tape> parse_fast(std::string_view text);

// Whether two tapes hold the same events with the same texts and flags, and
// the same outcome; marks aside. Otherwise `difference` says where they part.
bool same_events(const Tape& left, const Tape& right, std::string& difference);

}  // namespace ombrix::yaml
