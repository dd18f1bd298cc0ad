#pragma once

#include <cstddef>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "import/links.h"
#include "import/section_step.h"
#include "import/table_registry.h"

namespace pasarela {

// The steps of an import, one per table (kImportedTables gives their order, BuildStep which
// builds which). Each creates `table` with its fields; the run then hands it its entries as
// the file is read, and finishes the steps in this order once the file has been read. The
// subjects, teachers and groups fill what the assignments link to; the assignments read it.
std::unique_ptr<SectionStep> BuildSubjectsTable(ImportContext& context, const ImportedTable& table,
                                                LinkedTable& subjects);  // ASIGNOMT
std::unique_ptr<SectionStep> BuildTeachersTable(ImportContext& context, const ImportedTable& table,
                                                LinkedTable& teachers);  // PROFT
std::unique_ptr<SectionStep> BuildRoomsTable(ImportContext& context, const ImportedTable& table);  // AULAT
std::unique_ptr<SectionStep> BuildGroupsTable(ImportContext& context, const ImportedTable& table,
                                              LinkedTable& groups);  // GRUPOST
std::unique_ptr<SectionStep> BuildTimeSlotsTable(ImportContext& context, const ImportedTable& table);  // DIASHORAST
std::unique_ptr<SectionStep> BuildAssignmentsTable(ImportContext& context, const ImportedTable& table,
                                                   const AssignmentLinks& links);  // ASIGT

// What the assignments step's Finish throws when an assignment was written by a row or
// name that the finished tables do not give as it was expected: the run then reads the file
// again with `waitForLinks`. It never reaches the user.
class LinksNotAsExpected final : public std::exception {
public:
    const char* what() const noexcept override { return "Las asignaciones esperaban otras filas"; }
};

// The SESIONES text of an assignment of `hours` weekly hours.
std::string SessionsText(double hours);

}  // namespace pasarela
