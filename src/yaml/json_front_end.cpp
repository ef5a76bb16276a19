// The JSON front end.
#include "yaml/front_end.hpp"

namespace ombrix::yaml {

std::optional<Tape> parse_json(std::string_view) {
    return std::nullopt;
}

}  // namespace ombrix::yaml
