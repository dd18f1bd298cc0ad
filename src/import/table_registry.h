#pragma once

#include <memory>

#include "orlavi/orlavi_tables.h"

namespace pasarela {

struct AssignmentLinks;
struct ImportContext;
class SectionStep;

// Starts the step that builds `table` from the DASTENO file into the context's folder, handing
// it what it fills, or only reads, of `links`; throws Error for a table no step builds.
std::unique_ptr<SectionStep> BuildStep(ImportContext& context, const ImportedTable& table, AssignmentLinks& links);

}  // namespace pasarela
