/*
 * Dispatches each imported table, by its name, to the function that starts its building step,
 * passing each the part of the assignment links it fills or reads.
 */
#include "import/table_registry.h"

#include <string>

#include "import/table_steps.h"
#include "os/error.h"

namespace pasarela {

std::unique_ptr<SectionStep> BuildStep(ImportContext& context, const ImportedTable& table, AssignmentLinks& links)
{
    if (table.name == kSubjectsTable)
        return BuildSubjectsTable(context, table, links.subjects);
    if (table.name == kTeachersTable)
        return BuildTeachersTable(context, table, links.teachers);
    if (table.name == kRoomsTable)
        return BuildRoomsTable(context, table);
    if (table.name == kGroupsTable)
        return BuildGroupsTable(context, table, links.groups);
    if (table.name == kTimeSlotsTable)
        return BuildTimeSlotsTable(context, table);
    // The assignments step gets all the links, read-only, since it looks up rows that the
    // subjects, teachers and groups steps fill.
    if (table.name == kAssignmentsTable)
        return BuildAssignmentsTable(context, table, links);
    throw Error("La importación no construye la tabla '" + std::string(table.name) + "'");
}

}  // namespace pasarela
