// Prints the type stub of ombrix.ort, made from the record descriptions of
// the three documents:
//
//   ombrix_stubs [-o FILE]    the stub (to FILE, replaced in one step)
//   ombrix_stubs --classes    each record's type name and its stub class
//
// The hand-written parts are read from the templates beside this file.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "models/ort/license_classifications.hpp"
#include "models/ort/ort_result.hpp"
#include "models/ort/repository_configuration.hpp"
#include "stubs/stub_model.hpp"
#include "stubs/stub_text.hpp"

#ifndef OMBRIX_STUB_TEMPLATES
#error "OMBRIX_STUB_TEMPLATES names the folder of the templates"
#endif

namespace {

using namespace ombrix;

stubs::StubModel ort_model() {
    return stubs::reach({&describe::record_table<models::ort::OrtResult>(),
                         &describe::record_table<models::ort::RepositoryConfiguration>(),
                         &describe::record_table<models::ort::LicenseClassifications>()});
}

// Returns nothing when the file cannot be opened, which differs from an empty template. Binary
// mode keeps line ends as they are.
std::optional<std::string> read_template(std::string_view name) {
    const std::filesystem::path path = std::filesystem::path(OMBRIX_STUB_TEMPLATES) / name;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::cerr << "ombrix_stubs: cannot read " << path.string() << "\n";
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool write_file(const std::string& path, const std::string& text) {
    // The partial file sits beside the target, as `out.pyi.new` for `out.pyi`, so the rename stays
    // within one folder and the target keeps its old content until then.
    const std::string partial = path + ".new";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << text;
        // Flushing here brings a write error to light; the destructor would drop it. The block
        // then closes the stream before the rename.
        if (!out.flush()) {
            std::cerr << "ombrix_stubs: cannot write " << partial << "\n";
            return false;
        }
    }
    std::error_code error;
    // This overload reports through `error` instead of throwing.
    std::filesystem::rename(partial, path, error);
    if (error)
        std::cerr << "ombrix_stubs: cannot write " << path << ": " << error.message() << "\n";
    return !error;
}

int print_classes(const stubs::StubModel& model) {
    for (const describe::RecordTable* record : model.records)
        std::cout << record->name << " " << stubs::class_name(model, *record) << "\n";
    return 0;
}

int print_stub(const stubs::StubModel& model, const char* output) {
    const auto module = read_template("module.pyi.in");
    // A missing first template skips the second, so one failure prints one message and an empty
    // `document` covers both; past the check, both hold a value.
    const auto document = module ? read_template("document.pyi.in") : std::nullopt;
    if (!document)
        return 1;
    const std::string text = stubs::stub_module(model, *module, *document);
    if (output)
        return write_file(output, text) ? 0 : 1;
    std::cout << text;
    // Flushing before the exit code is chosen turns a failed write to standard output into 1.
    return std::cout.flush() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const stubs::StubModel model = ort_model();
    // Clashes are reported before the arguments are looked at, so they give 1 even for a wrong
    // command line, which otherwise gives 2.
    if (!model.clashes.empty()) {
        for (const std::string& clash : model.clashes)
            std::cerr << "ombrix_stubs: " << clash << "\n";
        return 1;
    }
    const std::string_view first = argc > 1 ? argv[1] : "";
    if (argc == 2 && first == "--classes")
        return print_classes(model);
    // `-o` without a file has an argc of 2 and falls through to the usage text.
    if (argc == 1 || (argc == 3 && first == "-o"))
        return print_stub(model, argc == 3 ? argv[2] : nullptr);
    std::cerr << "usage: ombrix_stubs [-o FILE] | --classes\n";
    return 2;
}
