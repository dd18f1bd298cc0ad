/*
 * Checks the export run end to end. Each fixture test writes the lookup tables and a SOLUC table
 * into a temporary working folder, writes a school XML file beside that folder, calls RunExport
 * through the fixture's Options, and then compares the saved bytes and the run report with what it
 * expects. Records are lists of field-name and value pairs. They are stored either through
 * DbfTable (create, reopen read-write, append, set, post, close) or as raw bytes from DbfBuilder.
 * The clock is fixed through options.now and formatDate, so every output can be compared byte for
 * byte. The standalone tests at the end cover how the output path is named and how the date stamps
 * read.
 */
#include "export/export_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dbf/dbf_table.h"
#include "dbf/dbf_test_support.h"
#include "orlavi/orlavi_tables.h"
#include "os/date_stamp.h"
#include "os/error.h"
#include "test_support.h"
#include "os/error_message.h"
#include "os/local_moment.h"
#include "workfolder/run_report.h"
#include "workfolder/school_record.h"
#include "xml/xml_reader.h"
#include "xml/xml_test_support.h"

namespace pasarela {
namespace {

using test::ReadFileBytes;
using test::WriteFileBytes;

// Every table the export opens. ExpectTablesReleased and the failure tests reopen each of them to
// show that the run let go of it, and the in-use test holds each one in turn.
const char* const kTables[] = {"SOLUC", "GRUPOST", "PROFT", "AULAT", "ASIGNOMT", "ASIGT"};

// abrev is the key that SOLUC's CODGRUPO is matched against. idgrupo becomes cgrupo and idcurso
// becomes idcurso in the written element; in the sample these are "7001" and "300".
struct Group {
    std::string abrev, idgrupo, idcurso;
};

// A record of ASIGNOMT, PROFT or AULAT: its short code and the DASTENO identifier.
struct Code {
    // WriteLookups stores code as COD for subjects and as ABREV for teachers and rooms, and stores
    // id in that table's own identifier field.
    std::string code, id;
};

// What the import left in the lookup tables, reduced to the fields the export reads.
struct Lookups {
    std::vector<Group> groups;
    // subjects holds activity codes as well as subjects: the sample's LECTIVA record is where
    // cactiv="9001" comes from when TAREA is LECT.
    std::vector<Code> subjects, teachers, rooms;
};

// Holds one record per table, plus the LECTIVA activity. The default SolutionRow finds every one
// of them and so yields kSampleRow. Tests copy the result and change it, relying on subjects[0]
// being MAT and on subjects.back() being LECTIVA.
Lookups SampleLookups()
{
    // The braces follow the order of the members of Lookups: groups, then subjects, then teachers,
    // then rooms.
    return {{{"1ESOA", "7001", "300"}}, {{"MAT", "5101"}, {"LECTIVA", "9001"}}, {{"GARJ", "4410"}}, {{"A12", "88"}}};
}

// One row of SOLUC as Orlavi writes it; the default is a lesson every lookup finds.
struct SolutionRow {
    // The numbers are kept as text so that each writer can lay them out its own way: as an integer
    // or double field, as right-aligned N text, or with one decimal. An empty string gives an
    // empty cell.
    std::string dia = "2", hora = "3", sesiones = "1";
    // tarea "LECT" is not a record of its own. The export looks it up as LECTIVA, which is how the
    // default row gets cactiv="9001".
    std::string codgrupo = "1ESOA", asig = "MAT", tarea = "LECT", prof = "GARJ", aula = "A12";
};

// The element the default row gives.
constexpr char kSampleRow[] =
    R"(<dsolucion casig="5101" cgrupo="7001" cprofe="4410" caula="88" cactiv="9001" dia="2" hora="3" sesiones="1" idcurso="300"/>)";

using Record = std::vector<std::pair<std::string, std::string>>;

// Fields are set by name, so a Record may list them in any order and may leave some out. Values
// always go in as text through SetString, so numeric fields are filled from strings such as "2.5".
void WriteTable(const fs::path& path, std::span<const FieldSpec> fields, const std::vector<Record>& records)
{
    // Create only lays out the file. The table is opened separately, read-write, to add the
    // records.
    DbfTable::Create(path, fields);
    DbfTable table = DbfTable::Open(path, test::ReadWrite());
    for (const Record& record : records) {
        // Append starts a new record and Post stores it, so each record is written whole before
        // the next one begins.
        table.Append();
        for (const auto& [field, value] : record)
            table.SetString(table.FieldIndex(field), value);
        table.Post();
    }
    // The table is closed before returning. The export opens the tables itself and fails on one
    // that is still in use.
    table.Close();
}

// SOLUC in our own level-7 layout: DIA and SESIONES as 4-byte integers, HORA as a double,
// and a leading field the export has no use for.
void WriteLevel7Solution(const fs::path& path, const std::vector<SolutionRow>& rows)
{
    // IDSOL comes before the fields the export reads, so a passing run shows that the columns are
    // found by name and not by their position.
    const FieldSpec fields[] = {
        {"IDSOL", FieldKind::Integer, 0},    {"DIA", FieldKind::Integer, 0},
        {"HORA", FieldKind::Float, 0},       {"SESIONES", FieldKind::Integer, 0},
        {"CODGRUPO", FieldKind::Character, 10}, {"ASIG", FieldKind::Character, 10},
        {"TAREA", FieldKind::Character, 10}, {"PROF", FieldKind::Character, 10},
        {"AULA", FieldKind::Character, 10},
    };
    std::vector<Record> records;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const SolutionRow& r = rows[i];
        // IDSOL gets 100, 101 and so on, one distinct value per row, and none of them ever shows
        // up in the output.
        records.push_back({{"IDSOL", std::to_string(i + 100)}, {"DIA", r.dia}, {"HORA", r.hora},
                           {"SESIONES", r.sesiones}, {"CODGRUPO", r.codgrupo}, {"ASIG", r.asig},
                           {"TAREA", r.tarea}, {"PROF", r.prof}, {"AULA", r.aula}});
    }
    // WriteTable creates the file anew, so each call replaces any SOLUC written before it.
    WriteTable(path, fields, records);
}

// A numeric cell as dBase writes it: right-aligned in its width.
std::string RightAligned(const std::string& text, std::size_t width)
{
    // For example, "3" at width 2 becomes " 3". Text that is already as wide as the field or
    // wider, such as "12" or "**", is returned unchanged and is never cut.
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// SOLUC as a dBase III file with numeric (N) fields, the layout of Orlavi's own engine.
// With `decimalHour`, HORA is N(4,1) holding "3.0", the field names are in lower case and a
// deleted record (that would give a row of its own) sits between the live ones.
std::string DBase3Solution(const std::vector<SolutionRow>& rows, bool decimalHour = false)
{
    test::DbfBuilder dbf;
    // A version byte of 0x03 selects the older layout, in which numbers are stored as text fields
    // of type N and not as binary integers.
    dbf.version = 0x03;
    // NOTA is filled with "ignorado" in every row. It is a column that the export has to pass
    // over.
    dbf.fields = {{"DIA", 'N', 2}, {"HORA", 'N', decimalHour ? 4 : 2, decimalHour ? 1 : 0}, {"SESIONES", 'N', 2},
                  {"CODGRUPO", 'C', 10}, {"ASIG", 'C', 10}, {"TAREA", 'C', 10}, {"PROF", 'C', 10},
                  {"AULA", 'C', 10}, {"NOTA", 'C', 20}};
    // c - 'A' + 'a' lowers only capital letters. Every name listed above is made of capital
    // letters alone, so each name comes out fully in lower case, and the export then has to match
    // the names without regard to case.
    if (decimalHour)
        for (auto& field : dbf.fields)
            for (char& c : field.name)
                c = static_cast<char>(c - 'A' + 'a');
    for (const SolutionRow& r : rows) {
        // "3" becomes "3.0", which is then right-aligned to " 3.0" in the N(4,1) field. An empty
        // HORA stays empty, so the empty-cell cases still hold in this layout.
        const std::string hora = decimalHour && !r.hora.empty() ? r.hora + ".0" : r.hora;
        const test::RowBytes row{' ',
                                 {RightAligned(r.dia, 2), RightAligned(hora, decimalHour ? 4 : 2),
                                  RightAligned(r.sesiones, 2), r.codgrupo, r.asig, r.tarea, r.prof, r.aula,
                                  "ignorado"}};
        // A deleted record is placed before every row except the first. Its values would make a
        // complete, valid lesson, so any extra element in the output would show that deleted
        // records were being read.
        if (decimalHour && !dbf.rows.empty())
            dbf.rows.push_back({'*', {" 9", " 9.0", " 9", "1ESOA", "MAT", "LECT", "GARJ", "A12", "borrado"}});
        dbf.rows.push_back(row);
    }
    return dbf.Build();
}

// A DASTENO file: a declaration, a comment before and after the root, and sections and an
// earlier timetable that the export drops.
std::string SchoolXml(std::string_view rootAttributes =
                          R"(codigo_interno="37001234" nombre="IES Ejemplo" curso="2012/2013" version="1.4")")
{
    // The comments before and after the root, and the materias and old solucion_horario sections,
    // are all there to be checked against ExpectedOutput. It keeps both comments but drops both
    // sections.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!-- Exportación de DASTENO -->\n"
           "<centro " + std::string(rootAttributes) + ">\n"
           "  <materias>\n"
           "    <dmateria codigo=\"MAT\" nombre=\"Matemáticas\" codigo_actividad=\"LECTIVA\" idmateria=\"5101\"/>\n"
           "  </materias>\n"
           "  <solucion_horario><dsolucion casig=\"1\" cgrupo=\"2\"/></solucion_horario>\n"
           "</centro>\n"
           "<!-- fin -->\n";
}

// The text that formatDate returns. It appears verbatim as the fecha_exportacion attribute.
constexpr char kStamp[] = "15/03/2013 09:05:07";

// The bytes the export saves for SchoolXml() with these rows.
std::string ExpectedOutput(std::string_view rows)
{
    // The saved file has no line breaks or indentation. Both comments come ahead of the root,
    // including the one that followed it in the input. fecha_exportacion sits between curso and
    // version, and none of the input's child sections remains.
    const std::string head =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<!-- Exportación de DASTENO --><!-- fin -->"
        "<centro codigo_interno=\"37001234\" nombre=\"IES Ejemplo\" curso=\"2012/2013\" fecha_exportacion=\"" +
        std::string(kStamp) + "\" version=\"1.4\">";
    // With no rows, the timetable is written as the self-closing element <solucion_horario/>.
    if (rows.empty())
        return head + "<solucion_horario/></centro>";
    return head + "<solucion_horario>" + std::string(rows) + "</solucion_horario></centro>";
}

// folder_ comes from TempFolderTest. The tables live in its VTEMP subfolder, while the chosen XML
// file and the output sit in folder_ itself.
class ExportRunTest : public test::TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        // workDir_ is created fresh for each test, so WriteSample always starts without tables
        // from an earlier test.
        workDir_ = folder_ / "VTEMP";
        fs::create_directory(workDir_);
        xmlFile_ = folder_ / "escuela.xml";
    }

    fs::path TablePath(std::string_view table) const { return workDir_ / (std::string(table) + ".DBF"); }
    // The output sits in the chosen file's folder and takes the chosen file's name with a prefix
    // added (see ExportOutputPathTest).
    fs::path OutputFile() const { return folder_ / "ResultadoOrlavisescuela.xml"; }

    // `table` with the fields the import gives it.
    void WriteImportedTable(std::string_view table, const std::vector<Record>& records) const
    {
        // ImportedTableNamed supplies the import's own layout for the table, so these lookup
        // tables have the fields a real import would give them.
        WriteTable(TablePath(table), ImportedTableNamed(table).fields, records);
    }

    void WriteLookups(const Lookups& lookups) const
    {
        // DESCRIP, NOMBRE and MAXALUM are filled with constant filler values. The export reads
        // only the code and identifier fields.
        std::vector<Record> groups, subjects, teachers, rooms;
        for (const Group& g : lookups.groups)
            groups.push_back({{"ABREV", g.abrev}, {"IDGRUPO", g.idgrupo}, {"IDCURSO", g.idcurso}, {"DESCRIP", "grupo"}});
        for (const Code& c : lookups.subjects)
            subjects.push_back({{"COD", c.code}, {"NOMBRE", "materia"}, {"IDASIG", c.id}});
        for (const Code& c : lookups.teachers)
            teachers.push_back({{"ABREV", c.code}, {"NOMBRE", "profesor"}, {"IDPROF", c.id}});
        for (const Code& c : lookups.rooms)
            rooms.push_back({{"ABREV", c.code}, {"NOMBRE", "aula"}, {"MAXALUM", "30"}, {"IDAULA", c.id}});
        WriteImportedTable("GRUPOST", groups);
        WriteImportedTable("ASIGNOMT", subjects);
        WriteImportedTable("PROFT", teachers);
        WriteImportedTable("AULAT", rooms);
        // ASIGT holds a single fixed record. The tests only need the table to be present, since a
        // missing ASIGT stops the run.
        WriteImportedTable("ASIGT", {{{"CASIG", "MAT"}, {"IDASIG", "5101"}}});
    }

    // The sample tables, SOLUC holding `rows`, and the DASTENO file.
    void WriteSample(const std::vector<SolutionRow>& rows = {SolutionRow{}})
    {
        // The lookup tables are written first, then SOLUC, then the XML file. Each step replaces
        // its files, so calling this again resets the sample.
        WriteLookups(SampleLookups());
        WriteLevel7Solution(TablePath("SOLUC"), rows);
        WriteFileBytes(xmlFile_, SchoolXml());
    }

    ExportOptions Options(const fs::path& xmlFile) const
    {
        ExportOptions options;
        // Each test passes the path it wants here, which may be empty, a folder, or an earlier
        // output.
        options.xmlFile = xmlFile;
        options.workingDir = workDir_;
        // The run's clock always returns kMoment, so the stamp and the file name do not depend on
        // when the test runs.
        options.now = [] { return kMoment; };
        options.formatDate = [](std::chrono::system_clock::time_point when) {
            // Failing inside the lambda shows that the stamp is taken from options.now and not
            // from the system clock.
            EXPECT_EQ(when, kMoment) << "the date stamp is not the run's clock";
            return std::string(kStamp);
        };
        return options;
    }

    ExportResult Export() const { return Export(xmlFile_); }
    // Each call builds fresh options, so a second Export runs exactly as the first one did.
    ExportResult Export(const fs::path& xmlFile) const { return RunExport(Options(xmlFile)); }

    // After any run, failed ones included, every table can be opened for exclusive use.
    void ExpectTablesReleased() const
    {
        for (const char* table : kTables) {
            SCOPED_TRACE(table);
            // Open without ReadWrite still fails on a table that another handle holds, as the
            // in-use test shows. It therefore succeeds here only if the run has closed that table.
            EXPECT_NO_THROW(DbfTable::Open(TablePath(table)));
        }
    }

    // The fixed moment that the run's clock returns and that formatDate expects to receive.
    static constexpr auto kMoment = std::chrono::system_clock::time_point(std::chrono::seconds(1363334707));

    fs::path workDir_;
    fs::path xmlFile_;
};

TEST_F(ExportRunTest, RowTranslatedThroughEveryTableAndTheFileAroundTheRootKept)
{
    WriteSample();
    const ExportResult result = Export();

    // The output path is reported back, and it is folder_ plus the prefixed name of the chosen
    // file.
    EXPECT_EQ(result.outputFile, OutputFile());
    EXPECT_EQ(ReadFileBytes(OutputFile()), ExpectedOutput(kSampleRow));
    // The output is written to a new file, so the chosen file keeps its original bytes.
    EXPECT_EQ(ReadFileBytes(xmlFile_), SchoolXml()) << "the chosen file is only read";
    // Only the output is added to the folder: no temporary or side files are left beside it.
    EXPECT_THAT(FolderContents(), ElementsAre("ResultadoOrlavisescuela.xml", "VTEMP", "escuela.xml"));
    EXPECT_FALSE(result.report.HasNotices());
    // Rows("SOLUC") counts the live records that were read, and Rows("dsolucion") counts the
    // elements that were written. The two differ when rows are left out.
    EXPECT_EQ(result.report.Rows("SOLUC"), 1u);
    EXPECT_EQ(result.report.Rows("dsolucion"), 1u);
    ExpectTablesReleased();
}

TEST_F(ExportRunTest, FileOfAnotherSchoolThanTheTablesIsRefusedAndNothingIsWritten)
{
    struct Case {
        const char* name;
        std::optional<SchoolIdentity> recorded;  // nothing: tables written before the record
        bool refused;
    };
    // The school is compared by its code and its year only. A name written another way is still
    // accepted, and with no record at all the run goes ahead.
    const Case cases[] = {
        {"another school", SchoolIdentity{"29000002", "IES Otro", "2012/2013"}, true},
        {"another year of the same school", SchoolIdentity{"37001234", "IES Ejemplo", "2011/2012"}, true},
        {"the same school, its name written otherwise", SchoolIdentity{"37001234", "I.E.S. Ejemplo", "2012/2013"},
         false},
        {"no record", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the output first lets a refused case show that nothing new was written.
        fs::remove(OutputFile());
        WriteSample();
        // The record is removed so that the no-record case runs without one. The other cases then
        // write their own.
        fs::remove(workDir_ / kSchoolRecordName);
        if (c.recorded)
            WriteFileBytes(workDir_ / kSchoolRecordName,
                           SchoolRecordText({*c.recorded, kMoment, folder_ / "escuela.xml"}));
        if (!c.refused) {
            Export();
            EXPECT_EQ(ReadFileBytes(OutputFile()), ExpectedOutput(kSampleRow));
            continue;
        }
        // The message names the school in the file and the school in the tables, and asks for the
        // file of the tables' school.
        EXPECT_EQ(test::ErrorMessageOf([&] { Export(); }),
                  "El archivo '" + DisplayPath(xmlFile_) + "' es del centro 37001234 (IES Ejemplo, 2012/2013), pero "
                  "las tablas de Orlavi son del centro " + SchoolText(c.recorded) +
                  ": no se ha exportado nada. Elija el archivo de DASTENO del centro " + SchoolText(c.recorded) +
                  ", el que importó");
        // A refused run leaves the folder exactly as it was before the call.
        EXPECT_THAT(FolderContents(), ElementsAre("VTEMP", "escuela.xml"));
        ExpectTablesReleased();
    }
}

TEST_F(ExportRunTest, TimetableOlderThanTheTablesIsExportedWithANoticeFirst)
{
    WriteSample();
    // The import is recorded an hour before now, and SOLUC's write time is then set a day before
    // that.
    const auto imported = std::chrono::system_clock::now() - std::chrono::hours(1);
    WriteFileBytes(workDir_ / kSchoolRecordName,
                   SchoolRecordText({{"37001234", "IES Ejemplo", "2012/2013"}, imported, xmlFile_}));
    // Computed the day before the tables were imported.
    const auto computed = std::chrono::time_point_cast<std::chrono::seconds>(imported - std::chrono::hours(24));
    // Only SOLUC's write time changes between the two runs in this test, so the notice depends on
    // that time compared with the recorded import moment.
    fs::last_write_time(TablePath("SOLUC"), std::chrono::file_clock::from_sys(computed));

    const ExportResult result = Export();
    EXPECT_EQ(ReadFileBytes(OutputFile()), ExpectedOutput(kSampleRow));
    EXPECT_THAT(result.report.Headlines(),
                ElementsAre("ATENCIÓN: el horario (SOLUC.DBF, del " + UserDateTimeText(computed) +
                            ") es anterior a las tablas importadas el " + UserDateTimeText(imported) +
                            ": puede que algunas filas hayan perdido profesores, grupos o asignaturas. Vuelva a "
                            "calcular el horario en Orlavi y exporte de nuevo."));
    // The summary opens with this notice, so it is the first thing the user reads.
    EXPECT_THAT(result.report.Summary(), StartsWith("ATENCIÓN: el horario (SOLUC.DBF"));

    // Computed again after the import: no notice.
    fs::last_write_time(TablePath("SOLUC"), std::chrono::file_clock::from_sys(imported + std::chrono::minutes(5)));
    EXPECT_THAT(Export().report.Headlines(), IsEmpty());
}

TEST_F(ExportRunTest, VariationsOfTheSampleRow)
{
    struct Case {
        const char* name;
        SolutionRow row;
        std::function<void(Lookups&)> adjust;  // changes to the sample tables
        std::string expected;                  // the element written, or "" for none
    };
    // The rules shown below: an unknown group blanks both cgrupo and idcurso. An unknown activity
    // is written as its code. GUAR is looked up as GUARDIA and LECT as LECTIVA. A TAREA equal to
    // the first four characters of casig gives casig, unless an activity record exists for it, and
    // the comparison is case-sensitive. An unknown subject, or a DIA or HORA that is 0 or empty,
    // drops the row.
    const Case cases[] = {
        {"every code found", {}, {}, kSampleRow},
        {"unknown teacher", {.prof = "XYZ"}, {},
         R"(<dsolucion casig="5101" cgrupo="7001" cprofe="" caula="88" cactiv="9001" dia="2" hora="3" sesiones="1" idcurso="300"/>)"},
        {"unknown group", {.codgrupo = "9Z"}, {},
         R"(<dsolucion casig="5101" cgrupo="" cprofe="4410" caula="88" cactiv="9001" dia="2" hora="3" sesiones="1" idcurso=""/>)"},
        {"unknown room", {.aula = "B7"}, {},
         R"(<dsolucion casig="5101" cgrupo="7001" cprofe="4410" caula="" cactiv="9001" dia="2" hora="3" sesiones="1" idcurso="300"/>)"},
        {"empty group, teacher and room", {.codgrupo = "", .prof = "", .aula = ""}, {},
         R"(<dsolucion casig="5101" cgrupo="" cprofe="" caula="" cactiv="9001" dia="2" hora="3" sesiones="1" idcurso=""/>)"},
        {"unknown activity is written as it is", {.tarea = "REUN"}, {},
         R"(<dsolucion casig="5101" cgrupo="7001" cprofe="4410" caula="88" cactiv="REUN" dia="2" hora="3" sesiones="1" idcurso="300"/>)"},
        {"GUAR is looked up as GUARDIA", {.tarea = "GUAR"}, [](Lookups& l) { l.subjects.push_back({"GUARDIA", "9002"}); },
         R"(<dsolucion casig="5101" cgrupo="7001" cprofe="4410" caula="88" cactiv="9002" dia="2" hora="3" sesiones="1" idcurso="300"/>)"},
        {"LECTIVA in TAREA is looked up as it is", {.tarea = "LECTIVA"}, {},
         R"(<dsolucion casig="5101" cgrupo="7001" cprofe="4410" caula="88" cactiv="9001" dia="2" hora="3" sesiones="1" idcurso="300"/>)"},
        {"lower-case lect is not replaced", {.tarea = "lect"}, [](Lookups& l) { l.subjects.push_back({"lect", "9003"}); },
         R"(<dsolucion casig="5101" cgrupo="7001" cprofe="4410" caula="88" cactiv="9003" dia="2" hora="3" sesiones="1" idcurso="300"/>)"},
        {"lower-case lect unknown stays lect", {.tarea = "lect"}, {},
         R"(<dsolucion casig="5101" cgrupo="7001" cprofe="4410" caula="88" cactiv="lect" dia="2" hora="3" sesiones="1" idcurso="300"/>)"},
        {"LECT without a LECTIVA record gives LECTIVA", {}, [](Lookups& l) { l.subjects.pop_back(); },
         R"(<dsolucion casig="5101" cgrupo="7001" cprofe="4410" caula="88" cactiv="LECTIVA" dia="2" hora="3" sesiones="1" idcurso="300"/>)"},
        {"activity equal to the first four characters of casig", {.tarea = "5101"},
         [](Lookups& l) { l.subjects[0].id = "510177"; },
         R"(<dsolucion casig="510177" cgrupo="7001" cprofe="4410" caula="88" cactiv="510177" dia="2" hora="3" sesiones="1" idcurso="300"/>)"},
        {"an activity record wins over the four-character rule", {.tarea = "5101"},
         [](Lookups& l) { l.subjects[0].id = "510177"; l.subjects.push_back({"5101", "7777"}); },
         R"(<dsolucion casig="510177" cgrupo="7001" cprofe="4410" caula="88" cactiv="7777" dia="2" hora="3" sesiones="1" idcurso="300"/>)"},
        {"casig shorter than four characters compared whole", {.tarea = "51"}, [](Lookups& l) { l.subjects[0].id = "51"; },
         R"(<dsolucion casig="51" cgrupo="7001" cprofe="4410" caula="88" cactiv="51" dia="2" hora="3" sesiones="1" idcurso="300"/>)"},
        {"activity longer than a short casig", {.tarea = "510"}, [](Lookups& l) { l.subjects[0].id = "51"; },
         R"(<dsolucion casig="51" cgrupo="7001" cprofe="4410" caula="88" cactiv="510" dia="2" hora="3" sesiones="1" idcurso="300"/>)"},
        {"four characters of casig but a different case", {.tarea = "abcd"}, [](Lookups& l) { l.subjects[0].id = "ABCDEF"; },
         R"(<dsolucion casig="ABCDEF" cgrupo="7001" cprofe="4410" caula="88" cactiv="abcd" dia="2" hora="3" sesiones="1" idcurso="300"/>)"},
        {"search is exact: no partial or case-blind match", {.codgrupo = "1ESO", .asig = "MAT", .prof = "garj", .aula = "A1"}, {},
         R"(<dsolucion casig="5101" cgrupo="" cprofe="" caula="" cactiv="9001" dia="2" hora="3" sesiones="1" idcurso=""/>)"},
        {"an empty code finds a record stored without one", {.aula = ""}, [](Lookups& l) { l.rooms.push_back({"", "8815"}); },
         R"(<dsolucion casig="5101" cgrupo="7001" cprofe="4410" caula="8815" cactiv="9001" dia="2" hora="3" sesiones="1" idcurso="300"/>)"},
        {"fractional hour and other numbers", {.dia = "7", .hora = "2.5", .sesiones = "12"}, {},
         R"(<dsolucion casig="5101" cgrupo="7001" cprofe="4410" caula="88" cactiv="9001" dia="7" hora="2.5" sesiones="12" idcurso="300"/>)"},
        {"empty SESIONES", {.sesiones = ""}, {},
         R"(<dsolucion casig="5101" cgrupo="7001" cprofe="4410" caula="88" cactiv="9001" dia="2" hora="3" sesiones="" idcurso="300"/>)"},
        {"identifiers escaped, and a code written as it is", {.tarea = "I+D & <x>"},
         [](Lookups& l) { l.subjects[0].id = "51\"0&1"; l.groups[0].idcurso = "3<0\t"; },
         R"(<dsolucion casig="51&quot;0&amp;1" cgrupo="7001" cprofe="4410" caula="88" cactiv="I+D &amp; &lt;x>" dia="2" hora="3" sesiones="1" idcurso="3&lt;0&#09;"/>)"},
        {"the four-character rule on an identifier that is escaped", {.tarea = "A&B<"},
         [](Lookups& l) { l.subjects[0].id = "A&B<C"; },
         R"(<dsolucion casig="A&amp;B&lt;C" cgrupo="7001" cprofe="4410" caula="88" cactiv="A&amp;B&lt;C" dia="2" hora="3" sesiones="1" idcurso="300"/>)"},
        {"codes beyond ASCII found", {.codgrupo = "1ºESO", .prof = "MUÑOZ"},
         [](Lookups& l) { l.groups[0].abrev = "1ºESO"; l.teachers[0] = {"MUÑOZ", "Ñ&1"}; },
         R"(<dsolucion casig="5101" cgrupo="7001" cprofe="Ñ&amp;1" caula="88" cactiv="9001" dia="2" hora="3" sesiones="1" idcurso="300"/>)"},
        {"unknown subject", {.asig = "FIS"}, {}, ""},
        {"unknown subject, whatever else is found", {.asig = "LECTIVX"}, {}, ""},
        {"DIA 0", {.dia = "0"}, {}, ""},
        {"HORA 0", {.hora = "0"}, {}, ""},
        {"empty DIA", {.dia = ""}, {}, ""},
        {"empty HORA", {.hora = ""}, {}, ""},
    };
    // Each case rewrites every table and the XML file, so one case's changes never carry over into
    // the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lookups lookups = SampleLookups();
        if (c.adjust)
            c.adjust(lookups);
        WriteLookups(lookups);
        WriteLevel7Solution(TablePath("SOLUC"), {c.row});
        WriteFileBytes(xmlFile_, SchoolXml());

        const ExportResult result = Export();
        EXPECT_EQ(ReadFileBytes(OutputFile()), ExpectedOutput(c.expected));
        // Every case has one SOLUC row, so zero or one element is written.
        EXPECT_EQ(result.report.Rows("dsolucion"), c.expected.empty() ? 0u : 1u);
    }
}

TEST_F(ExportRunTest, SolutionTablesInOrlavisLayoutsGiveTheSameRows)
{
    // The second row has DIA 0 and is dropped. The third has an empty group, an unknown room X,
    // and GUAR with no GUARDIA record, so cactiv is "GUARDIA". The fourth writes "04" and "07",
    // which are expected back as dia="4" and hora="7".
    const std::vector<SolutionRow> rows = {
        {},
        {.dia = "0"},
        {.dia = "5", .hora = "6", .sesiones = "2", .codgrupo = "", .tarea = "GUAR", .aula = "X"},
        {.dia = "04", .hora = "07"},
    };
    const std::string expected =
        std::string(kSampleRow) +
        R"(<dsolucion casig="5101" cgrupo="" cprofe="4410" caula="" cactiv="GUARDIA" dia="5" hora="6" sesiones="2" idcurso=""/>)"
        R"(<dsolucion casig="5101" cgrupo="7001" cprofe="4410" caula="88" cactiv="9001" dia="4" hora="7" sesiones="1" idcurso="300"/>)";
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> write;
    };
    const Case cases[] = {
        {"level 7 with integer and double fields", [&](const fs::path& p) { WriteLevel7Solution(p, rows); }},
        {"dBase III with numeric fields", [&](const fs::path& p) { WriteFileBytes(p, DBase3Solution(rows)); }},
        {"dBase III, one decimal in HORA, lower-case names, a deleted record",
         [&](const fs::path& p) { WriteFileBytes(p, DBase3Solution(rows, true)); }},
    };
    // The lookup tables and the XML file are written once. Each case replaces only SOLUC, in its
    // own layout.
    WriteSample();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.write(TablePath("SOLUC"));
        const ExportResult result = Export();
        EXPECT_EQ(ReadFileBytes(OutputFile()), ExpectedOutput(expected));
        // There are four rows even in the layout with deleted records between them, so deleted
        // records are not counted. Three elements are written because the DIA 0 row is left out.
        EXPECT_EQ(result.report.Rows("SOLUC"), 4u);
        EXPECT_EQ(result.report.Rows("dsolucion"), 3u);
    }
}

TEST_F(ExportRunTest, EmptySolutionGivesAnEmptyTimetable)
{
    // SOLUC is created with its fields but has no records.
    WriteSample({});
    const ExportResult result = Export();
    EXPECT_EQ(ReadFileBytes(OutputFile()), ExpectedOutput(""));
    EXPECT_EQ(result.report.Rows("dsolucion"), 0u);
}

TEST_F(ExportRunTest, RowsLeftOutAndCodesNotFoundAreReportedAndTheRowsAroundThemKept)
{
    // In order: a full lesson; DIA 0 and an empty HORA, both dropped; the unknown subject FIS,
    // dropped; unknown group, teacher and room, kept with blanks; all three codes empty, kept; and
    // three sessions.
    WriteSample({
        {.sesiones = "1"},
        {.dia = "0"},
        {.hora = ""},
        {.asig = "FIS"},
        {.codgrupo = "9Z", .prof = "XYZ", .aula = "B7"},
        {.codgrupo = "", .prof = "", .aula = ""},
        {.sesiones = "3"},
    });
    const ExportResult result = Export();

    // The four elements come from the first, fifth, sixth and seventh records. The fifth and sixth
    // look alike, but only the fifth is noted, because its codes were not found.
    EXPECT_EQ(
        ReadFileBytes(OutputFile()),
        ExpectedOutput(
            std::string(kSampleRow) +
            R"(<dsolucion casig="5101" cgrupo="" cprofe="" caula="" cactiv="9001" dia="2" hora="3" sesiones="1" idcurso=""/>)"
            R"(<dsolucion casig="5101" cgrupo="" cprofe="" caula="" cactiv="9001" dia="2" hora="3" sesiones="1" idcurso=""/>)"
            R"(<dsolucion casig="5101" cgrupo="7001" cprofe="4410" caula="88" cactiv="9001" dia="2" hora="3" sesiones="3" idcurso="300"/>)"));

    const RunReport& report = result.report;
    EXPECT_EQ(report.Rows("SOLUC"), 7u);
    EXPECT_EQ(report.Rows("dsolucion"), 4u);
    // Count tallies the notices of one table that share a reason, here records 2 and 3.
    EXPECT_EQ(report.Count("SOLUC", "DIA u HORA 0 o vacío: fila omitida"), 2u);
    EXPECT_EQ(report.Count("SOLUC", "asignatura desconocida en ASIGNOMT: fila omitida"), 1u);
    std::vector<std::string> entries;
    // Each entry names the record by its number within SOLUC, counting from 1. Failed lookups also
    // give the field and the value that was searched.
    for (const RunReport::Notice& notice : report.Notices())
        entries.push_back(notice.table + " | " + notice.reason + " | " + notice.entry);
    // An empty code is no lookup that failed: nothing is noted for the sixth row.
    EXPECT_THAT(entries, ElementsAre("SOLUC | DIA u HORA 0 o vacío: fila omitida | registro 2",
                                     "SOLUC | DIA u HORA 0 o vacío: fila omitida | registro 3",
                                     "SOLUC | asignatura desconocida en ASIGNOMT: fila omitida | registro 4 (ASIG='FIS')",
                                     "SOLUC | grupo no encontrado en GRUPOST | registro 5 (CODGRUPO='9Z')",
                                     "SOLUC | profesor no encontrado en PROFT | registro 5 (PROF='XYZ')",
                                     "SOLUC | aula no encontrada en AULAT | registro 5 (AULA='B7')"));
}

TEST_F(ExportRunTest, DuplicateKeysUseTheRecordStoredFirst)
{
    Lookups lookups = SampleLookups();
    // Each of these repeats a key that the sample already holds, but with another identifier. The
    // output still shows only the sample's identifiers.
    lookups.groups.push_back({"1ESOA", "7999", "399"});
    lookups.subjects.push_back({"MAT", "5999"});
    lookups.subjects.push_back({"LECTIVA", "9999"});
    lookups.teachers.push_back({"GARJ", "4999"});
    lookups.rooms.push_back({"A12", "99"});
    // The first records moved behind a decoy with another key, so "first" means stored
    // order, not the first record of the table.
    lookups.teachers.insert(lookups.teachers.begin(), {"OTRO", "4000"});
    WriteLookups(lookups);
    // Two identical rows show that the second lookup of a key gives the same record as the first.
    WriteLevel7Solution(TablePath("SOLUC"), {{}, {}});
    WriteFileBytes(xmlFile_, SchoolXml());

    Export();
    EXPECT_EQ(ReadFileBytes(OutputFile()), ExpectedOutput(std::string(kSampleRow) + kSampleRow));
}

TEST_F(ExportRunTest, HeaderIsTrimmedAndOnlyItsFourAttributesAreKept)
{
    struct Case {
        const char* name;
        std::string attributes;
        std::string expectedRoot;
        std::vector<std::string> missing;  // attributes noted as absent, in order
    };
    // Values are trimmed of blanks and of tabs and line breaks given as character references.
    // Escaped quotes and ampersands stay escaped. Attributes other than the four are dropped and
    // the four come in a fixed order. A missing attribute is written empty and noted once.
    const Case cases[] = {
        {"blanks, tab and line break around the values",
         R"(codigo_interno="  37001234 " nombre="&#9;IES &quot;Ejemplo&quot; &amp; Co&#10;" curso=" 2012/2013" version="1.4  ")",
         R"(<centro codigo_interno="37001234" nombre="IES &quot;Ejemplo&quot; &amp; Co" curso="2012/2013" fecha_exportacion="15/03/2013 09:05:07" version="1.4">)",
         {}},
        {"other attributes dropped and the order fixed",
         R"(version="1.4" localidad="Villa" curso="2012/2013" nombre="IES" codigo_interno="1" provincia="Soria")",
         R"(<centro codigo_interno="1" nombre="IES" curso="2012/2013" fecha_exportacion="15/03/2013 09:05:07" version="1.4">)",
         {}},
        {"missing attributes written empty", R"(nombre="IES")",
         R"(<centro codigo_interno="" nombre="IES" curso="" fecha_exportacion="15/03/2013 09:05:07" version="">)",
         {"codigo_interno", "curso", "version"}},
        {"no attributes at all", "",
         R"(<centro codigo_interno="" nombre="" curso="" fecha_exportacion="15/03/2013 09:05:07" version="">)",
         {"codigo_interno", "nombre", "curso", "version"}},
    };
    WriteSample();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This input has no solucion_horario at all and has a profesores section. The output drops
        // the section and adds the timetable.
        WriteFileBytes(xmlFile_, "<?xml version=\"1.0\"?><centro " + c.attributes +
                                     "><profesores><profesor codigo=\"A\"/></profesores></centro>");
        const ExportResult result = Export();
        // The declaration is kept as it was written, here without any encoding.
        EXPECT_EQ(ReadFileBytes(OutputFile()), "<?xml version=\"1.0\"?>" + c.expectedRoot + "<solucion_horario>" +
                                                   kSampleRow + "</solucion_horario></centro>");
        std::vector<std::string> noted;
        // Header notices are filed under the table name "centro", one for each missing attribute,
        // in the order of the four attributes.
        for (const RunReport::Notice& notice : result.report.Notices()) {
            EXPECT_EQ(notice.table, "centro");
            EXPECT_EQ(notice.reason, "atributo de cabecera ausente: se escribe vacío");
            noted.push_back(notice.entry);
        }
        EXPECT_EQ(noted, c.missing);
    }
}

TEST_F(ExportRunTest, OutputKeepsTheEncodingOfTheChosenFile)
{
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
    };
    // TAREA comes from SOLUC in Windows-1252; the euro sign has no place in ISO-8859-1.
    const Case cases[] = {
        {"ISO-8859-1",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<centro codigo_interno=\"1\" nombre=\"IES Ram\xF3n y "
         "Cajal\" curso=\"2012/2013\" version=\"1\"><aulas/></centro>\n",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><centro codigo_interno=\"1\" nombre=\"IES Ram\xF3n y "
         "Cajal\" curso=\"2012/2013\" fecha_exportacion=\"15/03/2013 09:05:07\" version=\"1\"><solucion_horario>"
         "<dsolucion casig=\"5101\" cgrupo=\"7001\" cprofe=\"4410\" caula=\"88\" cactiv=\"REUNI\xD3N&#8364;\" "
         "dia=\"2\" hora=\"3\" sesiones=\"1\" idcurso=\"300\"/></solucion_horario></centro>"},
        {"UTF-8",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<centro codigo_interno=\"1\" nombre=\"IES Ram\xC3\xB3n y "
         "Cajal\" curso=\"2012/2013\" version=\"1\"><aulas/></centro>\n",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><centro codigo_interno=\"1\" nombre=\"IES Ram\xC3\xB3n y "
         "Cajal\" curso=\"2012/2013\" fecha_exportacion=\"15/03/2013 09:05:07\" version=\"1\"><solucion_horario>"
         "<dsolucion casig=\"5101\" cgrupo=\"7001\" cprofe=\"4410\" caula=\"88\" cactiv=\"REUNI\xC3\x93N\xE2\x82\xAC\" "
         "dia=\"2\" hora=\"3\" sesiones=\"1\" idcurso=\"300\"/></solucion_horario></centro>"},
        {"ISO-8859-15, which holds the euro sign",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?>\n<centro codigo_interno=\"1\" nombre=\"IES Ram\xF3n y "
         "Cajal\" curso=\"2012/2013\" version=\"1\"><aulas/></centro>\n",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?><centro codigo_interno=\"1\" nombre=\"IES Ram\xF3n y "
         "Cajal\" curso=\"2012/2013\" fecha_exportacion=\"15/03/2013 09:05:07\" version=\"1\"><solucion_horario>"
         "<dsolucion casig=\"5101\" cgrupo=\"7001\" cprofe=\"4410\" caula=\"88\" cactiv=\"REUNI\xD3N\xA4\" "
         "dia=\"2\" hora=\"3\" sesiones=\"1\" idcurso=\"300\"/></solucion_horario></centro>"},
        {"US-ASCII",
         "<?xml version=\"1.0\" encoding=\"US-ASCII\"?>\n<centro codigo_interno=\"1\" nombre=\"IES Ram&#243;n y "
         "Cajal\" curso=\"2012/2013\" version=\"1\"><aulas/></centro>\n",
         "<?xml version=\"1.0\" encoding=\"US-ASCII\"?><centro codigo_interno=\"1\" nombre=\"IES Ram&#243;n y "
         "Cajal\" curso=\"2012/2013\" fecha_exportacion=\"15/03/2013 09:05:07\" version=\"1\"><solucion_horario>"
         "<dsolucion casig=\"5101\" cgrupo=\"7001\" cprofe=\"4410\" caula=\"88\" cactiv=\"REUNI&#211;N&#8364;\" "
         "dia=\"2\" hora=\"3\" sesiones=\"1\" idcurso=\"300\"/></solucion_horario></centro>"},
    };
    // "REUNIÓN€" is no activity record, so it passes into cactiv as written and carries characters
    // beyond ASCII into every case.
    WriteSample({{.tarea = "REUNIÓN€"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(xmlFile_, c.input);
        Export();
        EXPECT_EQ(ReadFileBytes(OutputFile()), c.expected);
    }
}

TEST_F(ExportRunTest, FileThatIsNotWellFormedIsRefusedAndTheEarlierOutputKept)
{
    WriteSample();
    // A first, successful run leaves the output that the refused files must not touch.
    Export();
    const std::string earlier = ReadFileBytes(OutputFile());
    struct Case {
        const char* name;
        std::string xml;
        std::string where;
    };
    // Both files are rejected as XML that is not well formed, reported with their position. The
    // duplicate attribute is caught in parsing, not by the check of the root's name.
    const Case cases[] = {
        {"'--' in a comment after the root", SchoolXml() + "<!-- a -- b -->", "(línea 10, columna 10)"},
        {"a header that is not there",
         "<?xml version=\"1.0\"?>\n<otro a=\"1\" a=\"2\"/>", "(línea 2, columna 13)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(xmlFile_, c.xml);
        EXPECT_THAT([&] { Export(); }, ThrowsMessage<XmlParseError>(HasSubstr(c.where)));
        // A parse failure leaves the earlier output's bytes in place.
        EXPECT_EQ(ReadFileBytes(OutputFile()), earlier);
    }
}

TEST_F(ExportRunTest, DayOrHourFilledWithAsterisksIsReadEmptyAndReported)
{
    WriteSample();
    // "**" fills the width-2 field, as an N field holds a value too wide for it. Here it is in DIA
    // on record 2 and in HORA on record 3.
    WriteFileBytes(TablePath("SOLUC"), DBase3Solution({{}, {.dia = "**"}, {.hora = "**"}}));
    const ExportResult result = Export();
    EXPECT_EQ(result.report.Rows("SOLUC"), 3u);
    EXPECT_EQ(result.report.Rows("dsolucion"), 1u);
    // Each of the two rows gets two notices: one because the field is read empty, and one because
    // the row is then dropped for an empty DIA or HORA.
    EXPECT_EQ(result.report.Count("SOLUC", "DIA u HORA lleno de asteriscos (un valor que no cabía): se lee vacío"), 2u);
    EXPECT_EQ(result.report.Count("SOLUC", "DIA u HORA 0 o vacío: fila omitida"), 2u);
}

TEST_F(ExportRunTest, EarlierOutputChosenAgainGetsTheNameTwiceAndOnlyTheNewRows)
{
    WriteSample();
    Export();
    const std::string firstOutput = ReadFileBytes(OutputFile());

    // A different row makes the second output tell apart from the first.
    WriteLevel7Solution(TablePath("SOLUC"), {{.dia = "4", .hora = "1"}});
    // The earlier output itself is chosen as the school file.
    const ExportResult result = Export(OutputFile());

    // The prefix is added again to the chosen name, which already carries one.
    EXPECT_EQ(result.outputFile, folder_ / "ResultadoOrlavisResultadoOrlavisescuela.xml");
    EXPECT_EQ(
        ReadFileBytes(result.outputFile),
        ExpectedOutput(
            R"(<dsolucion casig="5101" cgrupo="7001" cprofe="4410" caula="88" cactiv="9001" dia="4" hora="1" sesiones="1" idcurso="300"/>)"));
    // The chosen earlier output is only read, so its bytes stay the same.
    EXPECT_EQ(ReadFileBytes(OutputFile()), firstOutput);
}

TEST_F(ExportRunTest, SecondRunReplacesTheFirstOutput)
{
    // Two rows first, then one: the second output must hold no trace of the first run's rows.
    WriteSample({{}, {.dia = "3"}});
    Export();
    WriteLevel7Solution(TablePath("SOLUC"), {{.dia = "5", .hora = "6"}});
    Export();

    EXPECT_EQ(
        ReadFileBytes(OutputFile()),
        ExpectedOutput(
            R"(<dsolucion casig="5101" cgrupo="7001" cprofe="4410" caula="88" cactiv="9001" dia="5" hora="6" sesiones="1" idcurso="300"/>)"));
    // The second output replaces the first under the same name, and no other file is added.
    EXPECT_THAT(FolderContents(), ElementsAre("ResultadoOrlavisescuela.xml", "VTEMP", "escuela.xml"));
}

TEST_F(ExportRunTest, MissingFileOrSolutionStopsBeforeAnyTable)
{
    struct Case {
        const char* name;
        fs::path xmlFile;
        bool removeSolution;
    };
    // An empty path, a path that does not exist, a folder, and a missing SOLUC.DBF all give the
    // same single message.
    const Case cases[] = {
        {"no file chosen", {}, false},
        {"a file that does not exist", folder_ / "nada.xml", false},
        {"a folder", workDir_, false},
        {"no SOLUC.DBF", folder_ / "escuela.xml", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteSample();
        if (c.removeSolution)
            fs::remove(TablePath("SOLUC"));
        // A table held by another program shows that no table was even opened.
        const DbfTable held = DbfTable::Open(TablePath("GRUPOST"));
        EXPECT_THAT([&] { Export(c.xmlFile); },
                    ThrowsMessage<MissingInputError>(StrEq("No existe archivo XML o Solución.")));
        // No output is created, since none existed before this test's first run.
        EXPECT_FALSE(fs::exists(OutputFile()));
    }
}

TEST_F(ExportRunTest, FailedRunSavesNothingKeepsTheEarlierOutputAndReleasesTheTables)
{
    struct Case {
        const char* name;
        std::function<void()> spoil;
        std::string message;
    };
    // The numeric cases read DIA or HORA from N text. The message gives the record number, the
    // field and the value as read, so ".5" appears as '0.5'. Missing tables and tables in another
    // layout are named by file and field.
    const Case cases[] = {
        {"DIA that is not a number",
         [&] { WriteFileBytes(TablePath("SOLUC"), DBase3Solution({{}, {.dia = "x"}})); },
         "SOLUC.DBF, registro 2, campo DIA: 'x' no es un número válido"},
        {"DIA that is not a whole number",
         [&] { WriteFileBytes(TablePath("SOLUC"), DBase3Solution({{}, {.dia = ".5"}})); },
         "SOLUC.DBF, registro 2, campo DIA: '0.5' no es un número entero válido"},
        {"HORA that is not a number",
         [&] { WriteFileBytes(TablePath("SOLUC"), DBase3Solution({{}, {}, {.hora = "3a"}})); },
         "SOLUC.DBF, registro 3, campo HORA: '3a' no es un número válido"},
        {"a file that is not XML", [&] { WriteFileBytes(xmlFile_, "<centro>\n<aulas>\n</centro>\n"); },
         "no es un XML válido (línea 3, columna 3)"},
        {"a root other than centro", [&] { WriteFileBytes(xmlFile_, "<?xml version=\"1.0\"?><escuela/>"); },
         "su elemento raíz es 'escuela' y debería ser 'centro'"},
        {"a lookup table missing", [&] { fs::remove(TablePath("AULAT")); }, "AULAT.DBF"},
        {"ASIGT missing", [&] { fs::remove(TablePath("ASIGT")); }, "ASIGT.DBF"},
        {"SOLUC of another layout",
         [&] { WriteTable(TablePath("SOLUC"), ImportedTableNamed("AULAT").fields, {}); },
         "La tabla SOLUC.DBF no tiene el campo 'DIA'"},
        {"GRUPOST of another layout", [&] { WriteTable(TablePath("GRUPOST"), ImportedTableNamed("AULAT").fields, {}); },
         "La tabla GRUPOST.DBF no tiene el campo 'IDGRUPO'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteSample();
        Export();
        const std::string earlier = ReadFileBytes(OutputFile());
        WriteLevel7Solution(TablePath("SOLUC"), {{.dia = "5"}});  // would change the output
        // The table or file is spoiled after the new SOLUC is in place. Had the run gone through,
        // the output would have changed.
        c.spoil();

        // Every failure is raised as Error, or a type derived from it, with its text naming what
        // went wrong.
        EXPECT_THAT([&] { Export(); }, ThrowsMessage<Error>(HasSubstr(c.message)));
        EXPECT_EQ(ReadFileBytes(OutputFile()), earlier);
        EXPECT_THAT(FolderContents(), ElementsAre("ResultadoOrlavisescuela.xml", "VTEMP", "escuela.xml"));
        // Some cases remove a table. Only the tables that remain are reopened.
        for (const char* table : kTables) {
            if (fs::exists(TablePath(table))) {
                EXPECT_NO_THROW(DbfTable::Open(TablePath(table))) << table;
            }
        }
    }
}

TEST_F(ExportRunTest, TableInUseStopsTheRunAndKeepsTheEarlierOutput)
{
    WriteSample();
    Export();
    const std::string earlier = ReadFileBytes(OutputFile());
    WriteLevel7Solution(TablePath("SOLUC"), {{.dia = "5"}});
    // Each of the six tables blocks the run in turn, and each message names that table's file.
    for (const char* table : kTables) {
        SCOPED_TRACE(table);
        {
            // Holding the table in an inner scope releases it before the checks that follow, which
            // need every table free.
            const DbfTable held = DbfTable::Open(TablePath(table));
            EXPECT_THAT([&] { Export(); },
                        ThrowsMessage<Error>(AllOf(HasSubstr(std::string(table) + ".DBF"), HasSubstr("en uso"))));
        }
        EXPECT_EQ(ReadFileBytes(OutputFile()), earlier);
        EXPECT_THAT(FolderContents(), ElementsAre("ResultadoOrlavisescuela.xml", "VTEMP", "escuela.xml"));
        ExpectTablesReleased();
    }
}

TEST(ExportOutputPathTest, PrefixesTheFileNameInItsFolder)
{
    struct Case {
        const char* name;
        fs::path chosen;
        fs::path expected;
    };
    const fs::path folder = fs::path("datos") / "horarios";
    // The prefix goes before the name exactly as written: the case of the extension, accented
    // letters and any earlier prefix are kept.
    const Case cases[] = {
        {"in a folder", folder / "centro.xml", folder / "ResultadoOrlaviscentro.xml"},
        {"no folder", "centro.xml", "ResultadoOrlaviscentro.xml"},
        {"extension kept as it is", folder / "Centro.XML", folder / "ResultadoOrlavisCentro.XML"},
        {"accented name", folder / fs::path(u8"curso 2013 año.xml"), folder / fs::path(u8"ResultadoOrlaviscurso 2013 año.xml")},
        {"an earlier output", folder / "ResultadoOrlaviscentro.xml", folder / "ResultadoOrlavisResultadoOrlaviscentro.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ExportOutputPath(c.chosen), c.expected);
    }
}

TEST(ExportDateStampTest, PlainFormIsDayMonthYearAndTwentyFourHourTime)
{
    // tm_year counts years from 1900 and tm_mon counts months from zero, so 2 prints as "03".
    // Fields left at zero by the braces play no part in the text.
    std::tm local{};
    local.tm_year = 2013 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 15;
    local.tm_hour = 9;
    local.tm_min = 5;
    local.tm_sec = 7;
    EXPECT_EQ(PlainDateTimeText(local), "15/03/2013 09:05:07");
    // Hour 21 stays 21, so the form is 24-hour. Day 1 and month 11 become "01" and "12", padded to
    // two digits.
    local.tm_hour = 21;
    local.tm_mday = 1;
    local.tm_mon = 11;
    EXPECT_EQ(PlainDateTimeText(local), "01/12/2013 21:05:07");
}

TEST(ExportDateStampTest, UserFormShowsTheFullYearAndTheTime)
{
    // test::LocalMoment builds the moment from local fields. LocalTime reads them back, checking
    // that the two agree before the text is tested.
    const auto moment = test::LocalMoment(2013, 3, 15, 9, 5, 7);
    const std::tm local = LocalTime(moment);
    EXPECT_EQ(local.tm_hour, 9);
    EXPECT_EQ(local.tm_mday, 15);
    const std::string text = UserDateTimeText(moment);
    // Only the four-digit year and "05:07" are required. The rest of this form is left unchecked.
    EXPECT_THAT(text, AllOf(HasSubstr("2013"), HasSubstr("05:07")));
}

}  // namespace
}  // namespace pasarela
