/*
 * Tests the command-line entry point by calling RunCli in-process with an argument list and
 * capturing its exit status, standard output and standard error. Argument-only tests check usage,
 * help and version handling. CliFilesTest cases run inside a temporary folder. They build DBF
 * tables with DbfTable or byte by byte, write small XML inputs, and check the exact CSV and JSON
 * that dump prints. They also check the report and notice-list files and the exit codes kCliOk,
 * kCliUsage, kCliError and kCliMissingInput. Several cases snapshot the folder to prove that a
 * refused run left every file unchanged.
 */
#include "app/cli.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/version.h"
#include "dbf/dbf_table.h"
#include "dbf/dbf_test_support.h"
#include "os/file.h"
#include "test_support.h"
#include "xml/xml_library.h"

namespace pasarela {
namespace {

// Everything one RunCli call produced, so a test can compare exact text and also assert that a
// stream stayed empty.
struct CliOutput {
    // Starts at -1 and holds a real code only after RunCommand stores RunCli's return value.
    int status = -1;
    std::string out;
    std::string err;
};

// String streams stand in for the console, so nothing is printed during the tests. The vector
// carries no program name: its first element is the command word, as the cases below show.
CliOutput RunCommand(const std::vector<std::string>& args)
{
    std::ostringstream out;
    std::ostringstream err;
    CliOutput result;
    result.status = RunCli(args, out, err);
    result.out = out.str();
    result.err = err.str();
    return result;
}

// Copies the path's UTF-8 code units into a std::string whether u8string yields std::string or
// std::u8string. This way non-ASCII paths keep their UTF-8 bytes and match the expected messages
// built from the same helper.
std::string Utf8(const fs::path& path)
{
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Each bad command line must give kCliUsage, nothing on standard output, and an error that starts
// with the specific message, then a blank line, then the full usage text.
TEST(CliTest, UsageErrorsExplainAndShowTheUsage)
{
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Options are accepted per command: export refuses --check, dump refuses --vtemp, and only
    // dump takes --json. An option placed before the command is read as the command, and restore
    // takes no file argument.
    const Case cases[] = {
        {{}, ""},
        {{"import"}, "pasarela-cli: falta el archivo\n"},
        {{"export", "a.xml", "--vtemp"}, "pasarela-cli: falta el valor de --vtemp\n"},
        {{"import", "a.xml", "--report"}, "pasarela-cli: falta el valor de --report\n"},
        {{"import", "a.xml", "b.xml"}, "pasarela-cli: sobra el argumento b.xml\n"},
        {{"export", "a.xml", "--check"}, "pasarela-cli: opción desconocida: --check\n"},
        {{"dump", "T.DBF", "--vtemp", "dir"}, "pasarela-cli: opción desconocida: --vtemp\n"},
        {{"import", "a.xml", "--json"}, "pasarela-cli: opción desconocida: --json\n"},
        {{"importar", "a.xml"}, "pasarela-cli: orden desconocida: importar\n"},
        {{"frobnicate"}, "pasarela-cli: orden desconocida: frobnicate\n"},
        {{"--vtemp", "dir", "import", "a.xml"}, "pasarela-cli: orden desconocida: --vtemp\n"},
        {{"restore", "a.xml"}, "pasarela-cli: sobra el argumento a.xml\n"},
        {{"restore", "--json"}, "pasarela-cli: opción desconocida: --json\n"},
    };
    for (const Case& c : cases) {
        // Prints the failing argument list with any failed expectation, since all cases share one
        // test.
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const CliOutput result = RunCommand(c.args);
        EXPECT_EQ(result.status, kCliUsage);
        EXPECT_THAT(result.out, IsEmpty());
        // The blank separator line appears only when there is a message. For no arguments the
        // error starts directly with "Uso:"; for {"import"} it is "pasarela-cli: falta el
        // archivo\n\nUso:\n".
        EXPECT_THAT(result.err, StartsWith(c.message + (c.message.empty() ? "" : "\n") + "Uso:\n"));
        // Checking the dump line proves the whole usage text is printed, not just its heading.
        EXPECT_THAT(result.err, HasSubstr("  pasarela-cli dump TABLA.DBF [--json]\n"));
    }
}

// Help and version are successful runs, so their text goes to standard output and standard error
// stays empty.
TEST(CliTest, HelpAndVersionGoToStandardOutput)
{
    struct Case {
        std::vector<std::string> args;
        std::string start;
    };
    // The version line joins the PASARELA_VERSION macro to the adjacent literals at compile time;
    // the XML library's version follows on its own line.
    const Case cases[] = {
        {{"--help"}, "Uso:\n  pasarela-cli import ARCHIVO.xml"},
        {{"-h"}, "Uso:\n  pasarela-cli import ARCHIVO.xml"},
        {{"--version"}, "pasarela-cli " PASARELA_VERSION "\n" + XmlLibraryVersion() + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const CliOutput result = RunCommand(c.args);
        EXPECT_EQ(result.status, kCliOk);
        EXPECT_THAT(result.out, StartsWith(c.start));
        EXPECT_THAT(result.err, IsEmpty());
    }
    // An exact comparison, unlike the prefix check in the loop, so nothing may follow the two
    // version lines.
    EXPECT_EQ(RunCommand({"--version"}).out, "pasarela-cli " PASARELA_VERSION "\n" + XmlLibraryVersion() + "\n");
}

// Adds path and listing helpers on top of the folder_ that TempFolderTest provides for each test.
class CliFilesTest : public test::TempFolderTest {
protected:
    fs::path Path(const char* name) const { return folder_ / name; }

    // Every file below the test's folder with its bytes, to show a refused run wrote nothing.
    std::map<std::string, std::string> Listing() const
    {
        // Keys are paths relative to the folder in generic form (forward slashes), so listings
        // compare equal on every platform. Only regular files are listed, with their full bytes.
        std::map<std::string, std::string> files;
        for (const auto& item : fs::recursive_directory_iterator(folder_))
            if (item.is_regular_file())
                files[item.path().lexically_relative(folder_).generic_string()] = test::ReadFileBytes(item.path());
        return files;
    }
};

// A missing input file has its own exit code. Its message is printed bare, without the program
// prefix that usage errors carry.
TEST_F(CliFilesTest, MissingInputExitsWithTwo)
{
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"import", Utf8(Path("nada.xml")), "--vtemp", Utf8(Path("VTEMP"))}, "No existe archivo\n"},
        {{"export", Utf8(Path("nada.xml")), "--vtemp", Utf8(Path("VTEMP"))}, "No existe archivo XML o Solución.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const CliOutput result = RunCommand(c.args);
        EXPECT_EQ(result.status, kCliMissingInput);
        EXPECT_THAT(result.out, IsEmpty());
        EXPECT_EQ(result.err, c.message);
    }
}

// A table file that is absent and one that is not a table both end with kCliError. The error is
// prefixed "pasarela-cli: error: " and names the file.
TEST_F(CliFilesTest, ErrorsExitWithOneAndAreNamed)
{
    // Plain text with no DBF header, so opening it must fail.
    test::WriteFileBytes(Path("ROTA.DBF"), "no es una tabla");
    const CliOutput missing = RunCommand({"dump", Utf8(Path("NADA.DBF"))});
    EXPECT_EQ(missing.status, kCliError);
    EXPECT_THAT(missing.err, AllOf(StartsWith("pasarela-cli: error: "), HasSubstr("NADA.DBF"), EndsWith("\n")));
    const CliOutput broken = RunCommand({"dump", Utf8(Path("ROTA.DBF"))});
    EXPECT_EQ(broken.status, kCliError);
    EXPECT_THAT(broken.err, AllOf(StartsWith("pasarela-cli: error: "), HasSubstr("ROTA.DBF")));
    EXPECT_THAT(broken.out, IsEmpty());
}

// A level-7 table as we write it, with a text to quote and empty cells of every kind.
void WriteLevel7Table(const fs::path& path)
{
    const FieldSpec fields[] = {
        {"NOMBRE", FieldKind::Character, 30},
        {"NUM", FieldKind::Integer, 0},
        {"PESO", FieldKind::Float, 0},
        {"ACTIVO", FieldKind::Logical, 0},
    };
    DbfTable::Create(path, fields);
    DbfTable table = DbfTable::Open(path, test::ReadWrite());
    // Row one fills every field, row two leaves NUM and PESO unset, and row three leaves NOMBRE
    // and ACTIVO unset, so each kind appears empty at least once.
    table.Append();
    // The comma and the quotes force CSV quoting with doubled quotes and JSON backslash escaping.
    table.SetString(0, "Ana, \"la de Física\"");
    table.SetInteger(1, 7);
    table.SetFloat(2, 2.5);
    table.SetLogical(3, true);
    table.Post();
    table.Append();
    table.SetString(0, "Luis");
    table.SetLogical(3, false);
    table.Post();
    table.Append();
    table.SetInteger(1, -3);
    table.SetFloat(2, 0.25);
    table.Post();
    // Closed before the CLI opens the same file for reading.
    table.Close();
}

// A dBase III table with a date, a two-decimal number, an unknown logical and a deleted
// record, laid out byte by byte since we never write that layout.
std::string DBase3Table()
{
    // Built from raw bytes: version 0x03 in the header, fields given as type letter, length and
    // decimal count.
    test::DbfBuilder dbf;
    dbf.version = 0x03;
    dbf.fields = {{"NOMBRE", 'C', 10}, {"ALTA", 'D', 8}, {"CUOTA", 'N', 6, 2}, {"SOCIO", 'L', 1}};
    // The first value of each row is the deletion flag. The '*' row never appears in the dumps, so
    // deleted records are skipped. Blank date and number cells and the '?' logical dump as empty
    // or null, and lower-case "n" reads as false.
    dbf.rows = {
        {' ', {"Ana", "20130315", " 12.50", "T"}},
        {'*', {"Borrada", "20130101", "  1.00", "F"}},
        {' ', {"Luis", "        ", "      ", "?"}},
        {' ', {"Eva", "19991231", "-00.25", "n"}},
    };
    return dbf.Build();
}

TEST_F(CliFilesTest, DumpWritesCsvAndJson)
{
    WriteLevel7Table(Path("NIVEL7.DBF"));
    test::WriteFileBytes(Path("DBASE3.DBF"), DBase3Table());
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string expected;
    };
    // CSV rows end in CRLF, start with a header of field names, and leave empty cells blank. JSON
    // gives the field metadata, then one record per line with null for empty cells. Dates 20130315
    // become 2013-03-15, and " 12.50" becomes 12.5. The last case shows --json may come before the
    // file.
    const Case cases[] = {
        {"level 7 as CSV",
         {"dump", Utf8(Path("NIVEL7.DBF"))},
         "NOMBRE,NUM,PESO,ACTIVO\r\n"
         "\"Ana, \"\"la de Física\"\"\",7,2.5,T\r\n"
         "Luis,,,F\r\n"
         ",-3,0.25,\r\n"},
        {"level 7 as JSON",
         {"dump", Utf8(Path("NIVEL7.DBF")), "--json"},
         "{\"fields\": [{\"name\": \"NOMBRE\", \"type\": \"C\", \"length\": 30, \"decimals\": 0}, "
         "{\"name\": \"NUM\", \"type\": \"I\", \"length\": 4, \"decimals\": 0}, "
         "{\"name\": \"PESO\", \"type\": \"O\", \"length\": 8, \"decimals\": 0}, "
         "{\"name\": \"ACTIVO\", \"type\": \"L\", \"length\": 1, \"decimals\": 0}], \"records\": [\n"
         "  [\"Ana, \\\"la de Física\\\"\", 7, 2.5, true],\n"
         "  [\"Luis\", null, null, false],\n"
         "  [\"\", -3, 0.25, null]\n"
         "]}\n"},
        {"dBase III as CSV",
         {"dump", Utf8(Path("DBASE3.DBF"))},
         "NOMBRE,ALTA,CUOTA,SOCIO\r\n"
         "Ana,2013-03-15,12.5,T\r\n"
         "Luis,,,\r\n"
         "Eva,1999-12-31,-0.25,F\r\n"},
        {"dBase III as JSON",
         {"dump", "--json", Utf8(Path("DBASE3.DBF"))},
         "{\"fields\": [{\"name\": \"NOMBRE\", \"type\": \"C\", \"length\": 10, \"decimals\": 0}, "
         "{\"name\": \"ALTA\", \"type\": \"D\", \"length\": 8, \"decimals\": 0}, "
         "{\"name\": \"CUOTA\", \"type\": \"N\", \"length\": 6, \"decimals\": 2}, "
         "{\"name\": \"SOCIO\", \"type\": \"L\", \"length\": 1, \"decimals\": 0}], \"records\": [\n"
         "  [\"Ana\", \"2013-03-15\", 12.5, true],\n"
         "  [\"Luis\", null, null, null],\n"
         "  [\"Eva\", \"1999-12-31\", -0.25, false]\n"
         "]}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliOutput result = RunCommand(c.args);
        // Streaming err into the failure message shows why a run did not succeed.
        EXPECT_EQ(result.status, kCliOk) << result.err;
        EXPECT_EQ(result.out, c.expected);
        EXPECT_THAT(result.err, IsEmpty());
    }
}

// With no records, CSV is just the header line and JSON closes an empty records array on the same
// line.
TEST_F(CliFilesTest, DumpOfATableWithoutRecords)
{
    const FieldSpec fields[] = {{"COD", FieldKind::Character, 10}};
    DbfTable::Create(Path("VACIA.DBF"), fields);
    EXPECT_EQ(RunCommand({"dump", Utf8(Path("VACIA.DBF"))}).out, "COD\r\n");
    EXPECT_EQ(RunCommand({"dump", Utf8(Path("VACIA.DBF")), "--json"}).out,
              "{\"fields\": [{\"name\": \"COD\", \"type\": \"C\", \"length\": 10, \"decimals\": 0}], \"records\": []}\n");
}

// Two entries in a section, so the import writes rows; the other sections are missing.
constexpr char kSmallSchool[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<centro>\n<aulas>\n"
    "<daula codigo=\"A1\" nombre=\"Aula 1\" capacidad_alumnos=\"30\" idaula=\"9001\"/>\n"
    "<daula codigo=\"\" nombre=\"Biblioteca\" capacidad_alumnos=\"40\" idaula=\"9002\"/>\n"
    "</aulas>\n</centro>\n";

TEST_F(CliFilesTest, ImportPrintsTheSummaryAndWritesTheFullReport)
{
    test::WriteFileBytes(Path("centro.xml"), kSmallSchool);
    fs::create_directory(Path("VTEMP"));
    // The report path is given, so the full report is written next to the printed summary.
    const CliOutput result = RunCommand({"import", Utf8(Path("centro.xml")), "--vtemp", Utf8(Path("VTEMP")), "--report",
                                  Utf8(Path("informe.txt"))});
    ASSERT_EQ(result.status, kCliOk) << result.err;
    EXPECT_THAT(result.err, IsEmpty());
    // ASSERT stops the test here if the ending is wrong, because the substr below assumes the
    // final line is there.
    ASSERT_THAT(result.out,
                AllOf(HasSubstr("AULAT: 2 filas (no había tabla antes)\n"), EndsWith("\nProceso finalizado\n")));
    // Strips only the final line. The summary keeps its trailing newline, since the output ends
    // with "\nProceso finalizado\n".
    const std::string summary = result.out.substr(0, result.out.size() - std::string("Proceso finalizado\n").size());
    // The report repeats the summary that was printed, then the notices by kind.
    const std::string report = test::ReadFileBytes(Path("informe.txt"));
    // The printed summary must appear verbatim after a blank line and the "Resumen" heading,
    // followed by a blank line and the notices heading. The AULAT line shows notices are grouped
    // by table.
    EXPECT_THAT(report, AllOf(HasSubstr("\n\nResumen\n" + summary + "\nAvisos ("), HasSubstr("\nAULAT: ")));
    // Only the prefix is checked, because the timestamp that follows differs on every run.
    EXPECT_THAT(report, StartsWith("Informe de Pasarela\nFecha y hora: "));
    EXPECT_THAT(report, HasSubstr("\nPrograma: pasarela-cli " PASARELA_VERSION "\n"
                                  "Trabajo: importación (de DASTENO a Orlavi)\n"
                                  "Archivo: " + Utf8(Path("centro.xml")) + "\n"
                                  "Carpeta de trabajo: " + Utf8(Path("VTEMP")) + "\n"
                                  "Resultado: Proceso finalizado\n\n"));
    // Confirms the import really wrote the table into the working folder.
    EXPECT_TRUE(fs::exists(Path("VTEMP") / "AULAT.DBF"));
}

TEST_F(CliFilesTest, NoticesOptionListsEveryNoticeAndTheReportSaysWhere)
{
    test::WriteFileBytes(Path("centro.xml"), kSmallSchool);
    fs::create_directory(Path("VTEMP"));
    const CliOutput result = RunCommand({"import", Utf8(Path("centro.xml")), "--vtemp", Utf8(Path("VTEMP")), "--report",
                                         Utf8(Path("informe.txt")), "--notices", Utf8(Path("avisos.csv"))});
    ASSERT_EQ(result.status, kCliOk) << result.err;
    const std::string list = test::ReadFileBytes(Path("avisos.csv"));
    // The list starts with the UTF-8 byte order mark, then a semicolon-separated header ending in
    // CRLF.
    EXPECT_THAT(list, StartsWith("\xEF\xBB\xBF"
                                 "Tabla;Motivo;N.º de entrada;Código;Nombre;Identificador;Valor;Entrada\r\n"));
    // At least one notice row for the imported table follows the header.
    EXPECT_THAT(list, HasSubstr("\r\nAULAT;"));
    EXPECT_THAT(test::ReadFileBytes(Path("informe.txt")),
                HasSubstr("La lista completa, un aviso por línea, está en '" + Utf8(Path("avisos.csv")) + "'."));
}

// --check prints the same summary as a real import but ends with a different closing line and
// writes no table.
TEST_F(CliFilesTest, CheckOnlyChangesNoTable)
{
    test::WriteFileBytes(Path("centro.xml"), kSmallSchool);
    fs::create_directory(Path("VTEMP"));
    const CliOutput result = RunCommand({"import", Utf8(Path("centro.xml")), "--vtemp", Utf8(Path("VTEMP")), "--check"});
    EXPECT_EQ(result.status, kCliOk) << result.err;
    EXPECT_THAT(result.out, AllOf(HasSubstr("AULAT: 2 filas (no había tabla antes)\n"),
                                  EndsWith("\nComprobación terminada: no se ha cambiado ninguna tabla\n")));
    // No entry in VTEMP may carry the .DBF extension after the check.
    for (const auto& item : fs::directory_iterator(Path("VTEMP")))
        EXPECT_NE(item.path().extension(), ".DBF") << item.path();
}

// The report destination is validated before the job starts, so a bad path changes nothing.
TEST_F(CliFilesTest, ReportDestinationThatCannotExistIsAUsageErrorBeforeAnythingChanges)
{
    test::WriteFileBytes(Path("centro.xml"), kSmallSchool);
    fs::create_directory(Path("VTEMP"));
    fs::create_directory(Path("informes"));
    struct Case {
        std::string name;
        std::string command;
        std::string report;
        std::string message;
    };
    // A missing parent folder and an existing folder used as the report path are both refused, for
    // import and for export.
    const Case cases[] = {
        {"import into a missing folder", "import", Utf8(Path("falta") / "informe.txt"),
         "no existe la carpeta del informe '" + Utf8(Path("falta")) + "'"},
        {"export into a missing folder", "export", Utf8(Path("falta") / "informe.txt"),
         "no existe la carpeta del informe '" + Utf8(Path("falta")) + "'"},
        {"a folder as the report", "import", Utf8(Path("informes")),
         "el informe '" + Utf8(Path("informes")) + "' es una carpeta"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliOutput result =
            RunCommand({c.command, Utf8(Path("centro.xml")), "--vtemp", Utf8(Path("VTEMP")), "--report", c.report});
        EXPECT_EQ(result.status, kCliUsage);
        // The message is followed by a blank line and the usage text, like the other usage errors.
        EXPECT_THAT(result.err, StartsWith("pasarela-cli: " + c.message + "\n\nUso:"));
        EXPECT_THAT(result.out, IsEmpty());
        // VTEMP stays empty, showing that no import work began. The next line shows the missing
        // report folder was not created.
        EXPECT_TRUE(fs::is_empty(Path("VTEMP")));
        EXPECT_FALSE(fs::exists(Path("falta")));
    }
}

// A report is written after any run that got past argument checks: a check, a failed import, a
// missing input and an export that stops early.
TEST_F(CliFilesTest, EveryRunWritesTheReportFailedOnesToo)
{
    fs::create_directory(Path("VTEMP"));
    struct Case {
        const char* name;
        std::string command;
        std::vector<std::string> options;
        std::string xml;  // empty: no file at all
        int status;
        std::string part;  // what the report says
    };
    // The unclosed "<centro><aulas>" must fail as invalid XML with kCliError. An empty xml deletes
    // the input, and VTEMP holds no SOLUC.DBF for the export.
    const Case cases[] = {
        {"a check", "import", {"--check"}, kSmallSchool, kCliOk,
         "Trabajo: comprobación del archivo de DASTENO (no cambia ninguna tabla)\n"},
        {"an import that fails", "import", {}, "<centro><aulas>", kCliError,
         "Resultado: Error: El archivo '" + Utf8(Path("centro.xml")) + "' no es un XML válido"},
        {"a missing file", "import", {}, "", kCliMissingInput, "Resultado: No existe archivo\n"},
        {"an export without SOLUC", "export", {}, kSmallSchool, kCliMissingInput,
         "Trabajo: exportación (de Orlavi a DASTENO)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset for each case; fs::remove of an absent file only returns false.
        fs::remove(Path("centro.xml"));
        if (!c.xml.empty())
            test::WriteFileBytes(Path("centro.xml"), c.xml);
        // Seeded with stale text, so a report header found afterwards proves this run overwrote
        // it.
        test::WriteFileBytes(Path("informe.txt"), "informe de otra ejecución");
        std::vector<std::string> args = {c.command, Utf8(Path("centro.xml")), "--vtemp", Utf8(Path("VTEMP")),
                                         "--report", Utf8(Path("informe.txt"))};
        // Case-specific options go after the report, so option order must not matter.
        args.insert(args.end(), c.options.begin(), c.options.end());

        const CliOutput result = RunCommand(args);

        EXPECT_EQ(result.status, c.status) << result.err;
        const std::string report = test::ReadFileBytes(Path("informe.txt"));
        EXPECT_THAT(report, AllOf(StartsWith("Informe de Pasarela\n"), HasSubstr(c.part)));
    }
}

TEST_F(CliFilesTest, ReportThatCannotBeWrittenAfterTheRunIsAWarningAndTheRunSucceeds)
{
    test::WriteFileBytes(Path("centro.xml"), kSmallSchool);
    fs::create_directory(Path("VTEMP"));
    test::WriteFileBytes(Path("informe.txt"), "informe anterior");
    // The report is held open for reading while the CLI runs; the expected warning shows the write
    // is refused as a file in use.
    File heldByAnEditor = File::Open(Path("informe.txt"), File::Mode::Read);

    const CliOutput result = RunCommand({"import", Utf8(Path("centro.xml")), "--vtemp", Utf8(Path("VTEMP")), "--report",
                                         Utf8(Path("informe.txt"))});

    // The import itself succeeds. Failing to write the report only adds a warning on standard
    // error, and the table is still written.
    EXPECT_EQ(result.status, kCliOk);
    EXPECT_EQ(result.err, "pasarela-cli: aviso: no se pudo escribir el informe: El archivo '" +
                              Utf8(Path("informe.txt")) + "' está en uso por otro programa\n");
    EXPECT_THAT(result.out, EndsWith("\nProceso finalizado\n"));
    EXPECT_TRUE(fs::exists(Path("VTEMP") / "AULAT.DBF"));
    heldByAnEditor.Close();  // Windows lets nobody read it before
    // The earlier text is intact, so the failed write did not truncate the file.
    EXPECT_EQ(test::ReadFileBytes(Path("informe.txt")), "informe anterior");
}

TEST_F(CliFilesTest, ReportNamingAFileTheRunReadsOrOwnsIsAUsageErrorAndChangesNothing)
{
    test::WriteFileBytes(Path("centro.xml"), kSmallSchool);
    const fs::path vtemp = Path("VTEMP");
    fs::create_directory(vtemp);
    // Two identical imports, then one of a changed file, create the kept-table folder. The ASSERT
    // below confirms generation 0000000001 holds PROFT.DBF before any case relies on it.
    ASSERT_EQ(RunCommand({"import", Utf8(Path("centro.xml")), "--vtemp", Utf8(vtemp)}).status, kCliOk);
    ASSERT_EQ(RunCommand({"import", Utf8(Path("centro.xml")), "--vtemp", Utf8(vtemp)}).status, kCliOk);
    // Files with these names must exist for the timetable and index cases to point at.
    test::WriteFileBytes(vtemp / "SOLUC.DBF", "el horario");
    test::WriteFileBytes(vtemp / "PROFT.MDX", "un índice");
    // A second kept set, so there is a generation to point into.
    std::string other = kSmallSchool;
    // Changes the four characters "A1" (with quotes) to "A9", so otro.xml differs from centro.xml.
    other.replace(other.find("\"A1\""), 4, "\"A9\"");
    test::WriteFileBytes(Path("otro.xml"), other);
    ASSERT_EQ(RunCommand({"import", Utf8(Path("otro.xml")), "--vtemp", Utf8(vtemp)}).status, kCliOk);
    const fs::path generation = vtemp / ".pasarela-guardadas" / "0000000001";
    ASSERT_TRUE(fs::exists(generation / "PROFT.DBF"));

    struct Case {
        std::string name;
        std::vector<std::string> command;  // before --vtemp and --report
        fs::path report;
        std::string what;
    };
    const std::string xml = Utf8(Path("centro.xml"));
    // Covers the imported, checked and exported inputs, tables matched in any letter case, an
    // index, the export's result, staging files, and kept-set paths. A file that does not yet
    // exist inside a kept set is refused too.
    const Case cases[] = {
        {"the file imported", {"import", xml}, Path("centro.xml"), "el archivo de DASTENO que se importa"},
        {"the file checked", {"import", xml, "--check"}, Path("centro.xml"), "el archivo de DASTENO que se importa"},
        {"a table", {"import", xml}, vtemp / "PROFT.DBF", "un archivo de las tablas de Orlavi"},
        {"a table, in other letters", {"import", xml}, vtemp / "proft.dbf", "un archivo de las tablas de Orlavi"},
        {"an index", {"import", xml}, vtemp / "PROFT.MDX", "un archivo de las tablas de Orlavi"},
        {"the school record", {"import", xml}, vtemp / "PASARELA-CENTRO.TXT", "un archivo de las tablas de Orlavi"},
        {"the timetable", {"export", xml}, vtemp / "SOLUC.DBF", "el horario de Orlavi"},
        {"the file exported", {"export", xml}, Path("centro.xml"), "el archivo de DASTENO que se exporta"},
        {"the export's result", {"export", xml}, Path("ResultadoOrlaviscentro.xml"), "el resultado de la exportación"},
        {"the timetable, by a restore", {"restore"}, vtemp / "SOLUC.DBF", "el horario de Orlavi"},
        {"a file in the staging folder", {"import", xml}, vtemp / ".pasarela-import" / "LOCK",
         "un archivo de la carpeta de trabajo de Pasarela"},
        {"a file in a kept set", {"restore", "--check"}, generation / "PROFT.DBF", "un archivo de las tablas guardadas"},
        {"a new file in a kept set", {"restore"}, generation / "informe.txt", "un archivo de las tablas guardadas"},
    };
    // Created only after the setup imports, so the staging case has a real file to point at.
    fs::create_directory(vtemp / ".pasarela-import");
    test::WriteFileBytes(vtemp / ".pasarela-import" / "LOCK", "");
    // Snapshot of every file's bytes. Each refused run must leave it identical: nothing written,
    // moved or removed.
    const auto before = Listing();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.command;
        args.insert(args.end(), {"--vtemp", Utf8(vtemp), "--report", Utf8(c.report)});
        const CliOutput result = RunCommand(args);
        EXPECT_EQ(result.status, kCliUsage);
        // The error names the report path and what that file would be; the next check requires the
        // advice to choose another name.
        EXPECT_THAT(result.err, StartsWith("pasarela-cli: el informe '" + Utf8(c.report) + "' sería " + c.what));
        EXPECT_THAT(result.err, HasSubstr("que se perdería al escribirlo: elija otro nombre para el informe\n"));
        EXPECT_EQ(Listing(), before);
    }
}

// The list of notices is guarded as the report is, and may not be the report either.
TEST_F(CliFilesTest, NoticeListNamingAFileTheRunReadsOrOwnsOrTheReportIsAUsageError)
{
    // No setup import runs, so the table, result and staging targets need not exist to be refused.
    test::WriteFileBytes(Path("centro.xml"), kSmallSchool);
    const fs::path vtemp = Path("VTEMP");
    fs::create_directory(vtemp);
    struct Case {
        std::string name;
        std::vector<std::string> command;  // before --vtemp and --notices
        fs::path list;
        std::string what;
    };
    const std::string xml = Utf8(Path("centro.xml"));
    const Case cases[] = {
        {"the file imported", {"import", xml}, Path("centro.xml"), "el archivo de DASTENO que se importa"},
        {"a table", {"import", xml}, vtemp / "PROFT.DBF", "un archivo de las tablas de Orlavi"},
        {"the export's result", {"export", xml}, Path("ResultadoOrlaviscentro.xml"), "el resultado de la exportación"},
        {"a file in the staging folder", {"import", xml}, vtemp / ".pasarela-import" / "avisos.csv",
         "un archivo de la carpeta de trabajo de Pasarela"},
        {"the report", {"import", xml, "--report", Utf8(Path("informe.txt"))}, Path("informe.txt"), "el informe"},
    };
    // Only the staging folder exists, not avisos.csv inside it: a path there is refused whether or
    // not the file exists.
    fs::create_directory(vtemp / ".pasarela-import");
    const auto before = Listing();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.command;
        args.insert(args.end(), {"--vtemp", Utf8(vtemp), "--notices", Utf8(c.list)});
        const CliOutput result = RunCommand(args);
        EXPECT_EQ(result.status, kCliUsage);
        EXPECT_THAT(result.err,
                    StartsWith("pasarela-cli: la lista de avisos '" + Utf8(c.list) + "' sería " + c.what));
        EXPECT_THAT(result.err,
                    HasSubstr("que se perdería al escribirla: elija otro nombre para la lista de avisos\n"));
        // As with the report, a refused notice list leaves every file in the folder unchanged.
        EXPECT_EQ(Listing(), before);
    }
}

}  // namespace
}  // namespace pasarela
