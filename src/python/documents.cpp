#include "python/documents.hpp"

#include "models/ort/license_classifications.hpp"
#include "python/document_class.hpp"

namespace ombrix::python {

PyTypeObject* license_classifications_type() {
    return DocumentClass<models::ort::LicenseClassifications>::get_type();
}

}  // namespace ombrix::python
