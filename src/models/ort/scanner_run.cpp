/*
 * Turns the older layout of scan results, a mapping from package to results, into the flat sets of
 * a ScannerRun. The mapping is read whole into a local first, so a failed read leaves the run
 * untouched. Each package then yields one provenance entry and one set of scanner names, while its
 * results join a set shared by all packages.
 */
#include "models/ort/scanner_run.hpp"

#include <utility>
#include <variant>

#include "describe/record_table.hpp"

namespace ombrix::models::ort {

bool read_scan_results_by_package(read::Reader& reader, std::size_t value, const read::Path& path,
                                  void* record) {
    auto& run = *static_cast<ScannerRun*>(record);
    Map<Identifier, std::vector<ScanResult>> by_package;
    if (!describe::Codec<decltype(by_package)>::read(reader, value, path, by_package))
        return false;
    Set<ScanResult> results;
    // Spans all packages, unlike `seen_scanners`: a result with the same provenance and scanner
    // under two packages is stored once, the first one met.
    describe::SeenKeys<describe::IdentityKey<ScanResult>> seen;
    for (auto& [id, package_results] : by_package.entries) {
        ProvenanceResolutionResult resolved{};
        resolved.id = id;
        Set<Text> scanners;
        describe::SeenKeys<describe::IdentityKey<Text>> seen_scanners;
        for (ScanResult& result : package_results) {
            if (!seen_scanners.find_or_add(describe::identity_of(result.scanner.name),
                                           scanners.items.size())) {
                scanners.items.push_back(result.scanner.name);
            }
        }
        // A package with no results still gets its entry, with no provenance and an empty scanner
        // set.
        if (!package_results.empty()) {
            const Provenance& first = package_results.front().provenance;
            if (!std::holds_alternative<describe::NullForm>(first.form))
                resolved.package_provenance = first;
            for (const ScanResult& result : package_results) {
                if (describe::identity_of(result.provenance) != describe::identity_of(first)) {
                    reader.upgrade()->add("scan-results-by-package", path.text(),
                                          reader.event(value).mark(),
                                          std::string("several provenances for ")
                                              .append(id.text())
                                              .append(", the first one kept"));
                    // One notice per package is enough: provenances A, A, B, C report once, at B,
                    // and the results of B and C are still kept.
                    break;
                }
            }
        }
        // Moves the results away, so it must come after the loops that read their scanners and
        // provenances.
        for (ScanResult& result : package_results) {
            if (!seen.find_or_add(describe::identity_of(result), results.items.size()))
                results.items.push_back(std::move(result));
        }
        run.provenances.items.push_back(std::move(resolved));
        run.scanners.entries.emplace_back(id, std::move(scanners));
    }
    // Set even when no result was found, since absent differs from empty.
    run.scan_results = std::move(results);
    run.files = {};
    return true;
}

}  // namespace ombrix::models::ort

namespace ombrix::describe {

template const RecordTable& record_table<models::ort::ScannerDetails>();
template const RecordTable& record_table<models::ort::ScanSummary>();
template const RecordTable& record_table<models::ort::ScanResult>();
template const RecordTable& record_table<models::ort::ScannerRun>();

}  // namespace ombrix::describe
