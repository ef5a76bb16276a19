// JSON that YAML reads back as the same text: the characters YAML does not
// take raw in a document (DEL, the C1 controls, U+FEFF, U+FFFE, U+FFFF)
// or fold in a quoted scalar (U+2028, U+2029), which the JSON writer leaves
// as their UTF-8 bytes, written as escapes.
#pragma once

#include <string>
#include <string_view>

namespace ombrix::write {

std::string yaml_safe_json(std::string_view json);

}  // namespace ombrix::write
