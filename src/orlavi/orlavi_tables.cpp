/*
 * Holds the registry of tables an import rebuilds, with each table's fields, code, identifier and
 * naming fields, and derives from it the lists of file names that the import, its journal and its
 * index cleanup need. Every list walks kTables in its declared order, so names come back in build
 * order, and ImportedTableNamed looks a table up by name, throwing when none matches.
 */
#include "orlavi/orlavi_tables.h"

#include "os/error.h"
#include "workfolder/school_record.h"

namespace pasarela {
namespace {

// Shorthand for the character kind; in the entries below the third value is the field width, 0 for
// logical, integer and float fields.
constexpr auto C = FieldKind::Character;

// DIASHORAST keeps no DASTENO identifier fields and ASIGT has no naming fields, so those lists are
// empty.
const ImportedTable kTables[] = {
    {kSubjectsTable,
     {{"COD", C, 10}, {"CODLARGO", C, 10}, {"NOMBRE", C, 80}, {"CODTAREA", C, 10}, {"ESTAREA", FieldKind::Logical, 0},
      {"IDASIG", C, 10}},
     {"COD"},
     {"IDASIG"},
     {"NOMBRE"}},
    {kTeachersTable,
     {{"ABREV", C, 10}, {"NOMBRE", C, 80}, {"DEPART", C, 40}, {"EMAIL", C, 100}, {"DNI", C, 14}, {"IDPROF", C, 10}},
     {"ABREV"},
     {"IDPROF"},
     {"NOMBRE"}},
    {kRoomsTable,
     {{"ABREV", C, 10}, {"NOMBRE", C, 80}, {"EDIFICIO", C, 1}, {"MAXALUM", FieldKind::Integer, 0}, {"IDAULA", C, 20}},
     {"ABREV"},
     {"IDAULA"},
     {"NOMBRE"}},
    {kGroupsTable,
     {{"ABREV", C, 10}, {"TURNO", C, 1}, {"NIVEL", C, 5}, {"CURSO", C, 3}, {"GRUPO", C, 2}, {"MARCO", C, 1},
      {"IDGRUPO", C, 10}, {"IDCURSO", C, 10}, {"DESCRIP", C, 80}, {"TUTOR", C, 10}},
     {"ABREV"},
     {"IDGRUPO", "IDCURSO"},
     {"DESCRIP"}},
    {kTimeSlotsTable,
     {{"DIHO", C, 10}, {"CODDIHO", C, 10}, {"DIA", C, 20}, {"TEXTODIA", C, 20}, {"HORA", C, 8}, {"TEXTOHOR", C, 15},
      {"HORADESDE", C, 8}, {"HORAHASTA", C, 8}, {"MINUTOS", C, 8}, {"MARCO", C, 1}, {"MARCOXML", C, 10},
      {"SESION_ORDEN", FieldKind::Integer, 0}, {"PLANTILLA", C, 20}},
     {"DIHO"},
     {},
     {"TEXTODIA", "TEXTOHOR"}},
    {kAssignmentsTable,
     {{"CASIG", C, 10}, {"CPROF", C, 10}, {"CGRUP", C, 10}, {"CAULA", C, 10}, {"TURNO", C, 1}, {"NIVEL", C, 5},
      {"CURSO", C, 3}, {"GRUPO", C, 2}, {"HORAS", FieldKind::Float, 0}, {"SESIONES", C, kSessionsWidth},
      {"CTAREA", C, 10}, {"NCONEX", C, 4}, {"IDCURSO", C, 10}, {"IDGRUP", C, 10}, {"IDASIG", C, 10},
      {"IDPROF", C, 10}},
     // An assignment has no code of its own: it is a subject and an activity given by a
     // teacher to a group, which its code names already.
     {"CASIG", "CTAREA", "CPROF", "CGRUP"},
     {"IDCURSO", "IDGRUP", "IDASIG", "IDPROF"},
     {}},
};

}  // namespace

const std::span<const ImportedTable> kImportedTables = kTables;

// An empty extension yields the bare table names, such as "ASIGNOMT", in registry order.
std::vector<std::string> ImportedTableNames() { return TableFileNames(""); }

const ImportedTable& ImportedTableNamed(std::string_view name)
{
    for (const ImportedTable& table : kImportedTables)
        if (table.name == name)
            return table;
    throw Error("La importación no construye la tabla '" + std::string(name) + "'");
}

// Two files per table, its .DBF and .MDX, then the school record: twelve table files and thirteen
// names in all for the six tables.
std::vector<std::string> JournalFileNames()
{
    std::vector<std::string> names;
    for (const ImportedTable& table : kImportedTables) {
        names.push_back(std::string(table.name) + ".DBF");
        names.push_back(std::string(table.name) + ".MDX");
    }
    names.push_back(kSchoolRecordName);
    return names;
}

std::vector<std::string> TableFileNames(std::string_view extension)
{
    std::vector<std::string> names;
    for (const ImportedTable& table : kImportedTables)
        names.push_back(std::string(table.name) + std::string(extension));
    return names;
}

std::vector<std::string> StaleIndexNames()
{
    std::vector<std::string> names;
    for (const ImportedTable& table : kImportedTables)
        if (table.name != kTimeSlotsTable)
            names.push_back(std::string(table.name) + ".MDX");
    return names;
}

}  // namespace pasarela
