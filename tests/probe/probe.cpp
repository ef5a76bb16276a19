// Reads a YAML document from stdin into the probe record and prints its
// JSON, or "error: " and the message.
#include <iostream>
#include <iterator>
#include <string>

#include "read/load.hpp"
#include "records.hpp"
#include "write/json_writer.hpp"

int main() {
    std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    std::string error;
    auto document = ombrix::read::parse_and_validate<probe::Probe>(text, error);
    if (!document) {
        std::cout << "error: " << error;
        return 1;
    }
    ombrix::write::JsonBytes json;
    ombrix::write::JsonWriter writer(json);
    writer.write_record(ombrix::describe::record_table<probe::Probe>(), &document->root);
    std::cout << writer.text();
    return 0;
}
