/*
 * Tests that an import or export whose working folder is missing, read only or full, whose output
 * folder is full or read only, or whose timetable is damaged, stops with a message naming the
 * folder or file and the reason. Each test first imports a small generated school into the
 * fixture's `workDir_`, then takes a `Snapshot` of the tables and a `TreeListing` of the folder,
 * and compares both after the failed run. Full and read-only folders come from `ScopedMount`,
 * which needs Linux and root; otherwise the test is skipped with the reason `Mount` gives.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "export/export_run.h"
#include "import/import_run.h"
#include "os/error.h"
#include "os/file.h"
#include "robustness/robustness_test_support.h"
#include "test_support.h"

namespace pasarela {
namespace {

using test::ScopedMount;

// Orlavi's folder or the user's folder missing, read only or full: the run stops with a
// message that says which and why, and every table and earlier output stays as it was.
class WorkingFolderTest : public test::ImportTest {
protected:
    // The example-sized school every test starts from, and the timetable of it.
    static constexpr int kEntries = 5;

    // Tagged "primero"; later schools use other tags, so their tables differ in bytes from these.
    void ImportFirstSchool() { Import(test::GeneratedSchool(kEntries, "primero")); }

    ExportOptions ExportOptionsFor(const std::filesystem::path& xml) const
    {
        return test::ExportOptionsFor(xml, workDir_);
    }

    // Gives the message of the `Error` the import throws, or "<no error>" when it succeeds, so
    // `EXPECT_EQ` prints what actually happened; exceptions of other types still escape and fail
    // the test.
    std::string ImportError(const ImportOptions& options) const
    {
        try {
            RunImport(options);
        } catch (const Error& e) {
            return e.what();
        }
        return "<no error>";
    }

    std::string ExportError(const ExportOptions& options) const
    {
        try {
            RunExport(options);
        } catch (const Error& e) {
            return e.what();
        }
        return "<no error>";
    }
};

// Neither run may create the missing folder to get past the problem.
TEST_F(WorkingFolderTest, MissingWorkingFolderIsNamedAndNotCreated)
{
    const auto missing = folder_ / "NOEXISTE";
    ImportOptions import = OptionsFor(test::GeneratedSchool(kEntries, "x"));
    import.workingDir = missing;
    EXPECT_EQ(ImportError(import), "No existe la carpeta de trabajo de Orlavi '" + DisplayPath(missing) + "'");

    // The school's own XML serves as the DASTENO file, so only the missing folder can stop the
    // export.
    ExportOptions exportOptions = ExportOptionsFor(import.xmlFile);
    exportOptions.workingDir = missing;
    // Orlavi's own words when its timetable is not there.
    EXPECT_THROW(RunExport(exportOptions), MissingInputError);
    EXPECT_EQ(ExportError(exportOptions), "No existe archivo XML o Solución.");

    // A run that made the folder, or wrote an output, before failing would be caught here.
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_FALSE(std::filesystem::exists(ExportOutputPath(import.xmlFile)));
}

TEST_F(WorkingFolderTest, ReadOnlyWorkingFolderStopsTheImportAndStillAllowsTheExport)
{
    ImportFirstSchool();
    test::WriteSolution(workDir_ / "SOLUC.DBF", 50, kEntries);
    struct Case {
        std::string name;
        bool stagingFolderLeft;  // an import stopped by a crash left its folder and lock file
        std::string message;
    };
    // With a LOCK left behind, the import's first failure is opening that file; without it, the
    // failure is writing into the working folder itself.
    const Case cases[] = {
        {"after an interrupted import", true,
         "No hay permiso para abrir el archivo '" + DisplayPath(workDir_ / ".pasarela-import" / "LOCK") + "'"},
        {"before any import", false,
         "No hay permiso para escribir en la carpeta de trabajo de Orlavi '" + DisplayPath(workDir_) + "'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Done while the folder is still writable: the previous case's mount is gone by now,
        // because `readOnly` is destroyed at the end of each pass.
        std::filesystem::remove_all(workDir_ / ".pasarela-import");
        if (c.stagingFolderLeft) {
            std::filesystem::create_directory(workDir_ / ".pasarela-import");
            test::WriteBytes(workDir_ / ".pasarela-import" / "LOCK", "");
        }
        // Taken before the mount; a read-only bind shows the same entries, so any change made
        // through it would differ from this.
        const auto before = test::TreeListing(workDir_);
        const auto tables = Snapshot();
        std::string whyNot;
        std::optional<ScopedMount> readOnly =
            ScopedMount::Mount(workDir_, ScopedMount::Kind::ReadOnlyBind, 0, whyNot);
        // `GTEST_SKIP` returns from the whole test, so the remaining case is skipped as well.
        if (!readOnly)
            GTEST_SKIP() << whyNot;

        const ImportOptions second =
            test::ImportOptionsFor(WriteXml(test::GeneratedSchool(kEntries + 3, "segundo"), "segundo.xml"), workDir_);
        EXPECT_EQ(ImportError(second), c.message);
        EXPECT_EQ(test::TreeListing(workDir_), before);
        EXPECT_EQ(Snapshot(), tables);

        // The export only reads Orlavi's folder and writes beside the DASTENO file.
        const ExportResult result = RunExport(ExportOptionsFor(folder_ / "dasteno.xml"));
        // The export writes beside `folder_ / "dasteno.xml"`, outside the read-only mount, so it
        // succeeds.
        EXPECT_THAT(test::ReadBytes(result.outputFile), HasSubstr("<dsolucion "));
        // Removed so that the next case does not find this output already there.
        std::filesystem::remove(result.outputFile);
    }
}

TEST_F(WorkingFolderTest, FullDiskStopsTheImportWithTheEarlierTablesIntact)
{
    std::string whyNot;
    // Room for a small school's tables and the copies an import builds of them, not for a
    // school of a thousand teachers.
    std::optional<ScopedMount> small = ScopedMount::Mount(workDir_, ScopedMount::Kind::SmallTmpfs, 128, whyNot);
    // The mount comes before the first import because a new tmpfs hides whatever the folder held.
    if (!small)
        GTEST_SKIP() << whyNot;
    ImportFirstSchool();
    const auto tables = Snapshot();

    // 1000 teachers, rooms and groups and 4000 assignments: far more than 128 KiB holds.
    const std::string message = ImportError(OptionsFor(test::GeneratedSchool(1000, "grande")));
    // The copies are built in the staging folder, so that is the folder the message names.
    EXPECT_THAT(message, AllOf(HasSubstr(DisplayPath(workDir_ / ".pasarela-import")), HasSubstr("el disco está lleno")));
    EXPECT_EQ(Snapshot(), tables);
    // No half-built tables, temporary files or journals may remain on the full disk.
    EXPECT_THAT(test::Leftovers(workDir_), IsEmpty());

    // Space once freed, the same folder takes an import again.
    Import(test::GeneratedSchool(kEntries + 1, "tercero"));
    // Six teachers where the first school had five, so the new tables replaced the old ones.
    EXPECT_EQ(ReadColumn("PROFT", "ABREV").size(), static_cast<std::size_t>(kEntries + 1));
}

TEST_F(WorkingFolderTest, FullOrReadOnlyOutputFolderStopsTheExportAndKeepsTheEarlierOutput)
{
    ImportFirstSchool();
    // 5000 sessions, so the export's output cannot fit in the 64 KiB tmpfs.
    test::WriteSolution(workDir_ / "SOLUC.DBF", 5000, kEntries);
    const auto tables = Snapshot();
    struct Case {
        std::string name;
        ScopedMount::Kind kind;
        std::string reason;
    };
    const Case cases[] = {
        {"full", ScopedMount::Kind::SmallTmpfs, "el disco está lleno"},
        {"read only", ScopedMount::Kind::ReadOnlyBind, "No hay permiso"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One folder per case, so the read-only case does not see what the full case left.
        const auto folder = folder_ / ("salida " + c.name);
        std::filesystem::create_directory(folder);
        const auto xml = folder / "dasteno.xml";
        const auto output = ExportOutputPath(xml);
        const auto populate = [&] {
            std::filesystem::copy_file(folder_ / "dasteno.xml", xml);
            test::WriteBytes(output, "la exportación anterior");
        };
        // A read-only mount shows what the folder held; a new tmpfs starts empty.
        if (c.kind == ScopedMount::Kind::ReadOnlyBind)
            populate();
        std::string whyNot;
        // The 64 KiB size applies only to `SmallTmpfs`; `ReadOnlyBind` ignores it.
        std::optional<ScopedMount> mount = ScopedMount::Mount(folder, c.kind, 64, whyNot);
        if (!mount)
            GTEST_SKIP() << whyNot;
        // Populated only after a tmpfs mount, since the tmpfs would hide files written before it;
        // the read-only case had to be populated before its mount.
        if (c.kind == ScopedMount::Kind::SmallTmpfs)
            populate();
        const auto before = test::TreeListing(folder);

        // The message must name the output folder, not the working folder, and give the reason.
        EXPECT_THAT(ExportError(ExportOptionsFor(xml)), AllOf(HasSubstr(DisplayPath(folder)), HasSubstr(c.reason)));
        // The earlier output must be left untouched: it is neither truncated nor replaced.
        EXPECT_EQ(test::ReadBytes(output), "la exportación anterior");
        EXPECT_EQ(test::TreeListing(folder), before);
        EXPECT_EQ(Snapshot(), tables);
    }
}

TEST_F(WorkingFolderTest, TimetableCutShortOrMisstatedIsRefusedAndNothingIsSaved)
{
    ImportFirstSchool();
    const auto solution = workDir_ / "SOLUC.DBF";
    test::WriteSolution(solution, 5000, kEntries);
    const std::string whole = test::ReadBytes(solution);
    // In a dBase header, bytes 8–9 hold the header length and bytes 10–11 the record length, each
    // little endian.
    const std::size_t headerLength = static_cast<unsigned char>(whole[8]) | static_cast<unsigned char>(whole[9]) << 8;
    const std::size_t recordLength = static_cast<unsigned char>(whole[10]) | static_cast<unsigned char>(whole[11]) << 8;
    struct Case {
        std::string name;
        std::string bytes;
        std::string why;
    };
    std::string longRecords = whole;
    // Both bytes set to 0xFF, so the header claims records of 65535 bytes while the fields still
    // add up to `recordLength`.
    longRecords[10] = longRecords[11] = '\xFF';
    // The first case keeps the header's count of 5000 but leaves 2497 whole records and 20 bytes
    // of the next one; the second case's whole-record count is the data size divided by 65535.
    const Case cases[] = {
        {"a copy cut at half its records", whole.substr(0, headerLength + 2497 * recordLength + 20),
         "la cabecera anuncia 5000 registros de " + std::to_string(recordLength) +
             " bytes y el archivo solo contiene 2497 completos: está incompleto"},
        {"record length 65535", longRecords,
         "la cabecera anuncia 5000 registros de 65535 bytes y el archivo solo contiene " +
             std::to_string((whole.size() - headerLength) / 65535) +
             " completos; la longitud de registro de la cabecera (65535) no coincide con la suma de los campos (" +
             std::to_string(recordLength) + ")"},
    };
    const auto xml = folder_ / "dasteno.xml";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case replaces the whole timetable file.
        test::WriteBytes(solution, c.bytes);
        const std::string message =
            "El archivo '" + DisplayPath(solution) + "' no es una tabla dBase válida: " + c.why;
        EXPECT_EQ(ExportError(ExportOptionsFor(xml)), message);
        // A refused timetable must not leave a partial output behind.
        EXPECT_FALSE(std::filesystem::exists(ExportOutputPath(xml)));
        // The table viewer says the same rather than show part of the rows.
        const test::CliResult dump = test::CliPath().empty()
                                         ? test::CliResult{}
                                         : test::RunCliProgram({"dump", DisplayPath(solution)}, folder_);
        // The command line is checked only when its program is available; otherwise `dump` stays a
        // default `CliResult` that nothing reads.
        if (!test::CliPath().empty()) {
            // The viewer exits with status 1 and writes only the message to standard error,
            // printing no rows.
            EXPECT_EQ(dump.status, 1);
            EXPECT_EQ(dump.errors, "pasarela-cli: error: " + message + "\n");
            EXPECT_EQ(dump.output, "");
        }
    }
}

TEST_F(WorkingFolderTest, ExportOfAFileWhoseOutputNameIsAsLongAsTheSystemAllowsIsSaved)
{
#ifdef _WIN32
    GTEST_SKIP() << "names of 255 characters pass MAX_PATH with any folder in front on Windows";
#else
    ImportFirstSchool();
    test::WriteSolution(workDir_ / "SOLUC.DBF", 20, kEntries);
    // 226 to 239 characters: "ResultadoOrlavis" makes the output's name 242 to 255 long.
    for (const std::size_t length : {226u, 239u}) {
        SCOPED_TRACE(length);
        // `length - 4` characters plus ".xml", so the XML's name is exactly `length` characters;
        // for 239 that is 235 'c's.
        const auto xml = folder_ / (std::string(length - 4, 'c') + ".xml");
        std::filesystem::copy_file(folder_ / "dasteno.xml", xml);
        const ExportResult result = RunExport(ExportOptionsFor(xml));
        // The 16 characters of "ResultadoOrlavis" are added, giving 255 characters for a length of
        // 239.
        EXPECT_EQ(result.outputFile.filename().string().size(), length + 16);
        EXPECT_THAT(test::ReadBytes(result.outputFile), HasSubstr("<dsolucion "));
    }
#endif
}

}  // namespace
}  // namespace pasarela
