/*
 * Instantiates the record tables of the four provenance records once, matching the extern
 * declarations that keep other files from doing so.
 */
#include "models/ort/provenance.hpp"

#include "describe/record_table.hpp"

namespace ombrix::describe {

template const RecordTable& record_table<models::ort::RepositoryProvenance>();
template const RecordTable& record_table<models::ort::ArtifactProvenance>();
template const RecordTable& record_table<models::ort::ProvenanceResolutionResult>();
template const RecordTable& record_table<models::ort::SnippetProvenance>();

}  // namespace ombrix::describe
