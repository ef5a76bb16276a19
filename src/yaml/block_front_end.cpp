// The front end for the block style that ORT writes.
#include "yaml/front_end.hpp"

namespace ombrix::yaml {

std::optional<Tape> parse_block_yaml(std::string_view) {
    return std::nullopt;
}

}  // namespace ombrix::yaml
