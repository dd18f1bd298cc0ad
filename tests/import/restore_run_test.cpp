/*
 * Tests the restore command, which puts a kept generation of replaced tables back into the working
 * folder through the same commit an import uses. Each test builds state with the fixture's Import,
 * Snapshot and Restore helpers, then compares whole-folder snapshots byte for byte. ImportTwice
 * returns the first set as it was before a second import replaced it, and stores that second
 * import's report in secondReport_. Kept generations are listed newest first, so generation 1 is
 * the most recent and Kept() names its folder. Several tests drive the command line through RunCli
 * and check the exit status and the exact Spanish text written to out or err.
 */
#include "import/restore_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "app/cli.h"
#include "dbf/dbf_table.h"
#include "import/import_run.h"
#include "import/import_test_support.h"
#include "os/error.h"
#include "os/error_message.h"
#include "os/file.h"
#include "os/write_fault.h"
#include "test_support.h"
#include "workfolder/file_set.h"
#include "workfolder/kept_set.h"

namespace pasarela {
namespace {

using Files = std::map<std::string, std::string>;

// An import replaces six tables the school may have adjusted in Orlavi since: the set it
// replaced is kept, and a restore puts it back through the same commit.
class RestoreRunTest : public test::ImportTest {
protected:
    // The first school, imported and then adjusted by Orlavi (indexes beside its tables),
    // then a second school imported over it: the files of the first, as they were.
    Files ImportTwice()
    {
        // After the first import an index is written beside each table, so the snapshot taken next
        // includes the .MDX files and a restore must bring them back too.
        Import(test::SmallSchool());
        for (const std::string& table : ImportedTableNames())
            test::WriteBytes(workDir_ / (table + ".MDX"), IndexOf(table));
        // Taken before the second import, so the caller can compare a later restore against
        // exactly this state.
        const Files first = Snapshot();
        // Only the teacher differs, which is enough for this import to replace the tables and keep
        // the first set as generation 1.
        secondReport_ = Import(test::SmallSchool({.teacher = "OTRO"}));
        return first;
    }

    // The head of a dBase IV index of `table`, as Orlavi leaves one beside it.
    static std::string IndexOf(const std::string& table)
    {
        // The table's name follows four fixed leading bytes, so a kept index can be matched to its
        // table; the 'another table's index' case relies on this to tell AULAT's index from
        // PROFT's.
        std::string bytes = "\x02\x1A\x03\x0A" + table;
        // Zero padding to 512 bytes gives every index the same length whatever the name.
        bytes.resize(512, '\0');
        return bytes;
    }

    // The defaults restore the newest generation for real; check=true only asks what would happen,
    // and generation picks a set by its number counted from the newest.
    RunReport Restore(bool check = false, int generation = 1) const
    {
        return RunRestore({.workingDir = workDir_, .checkOnly = check, .generation = generation});
    }

    // The newest kept generation; the generations' folder while none is kept.
    std::filesystem::path Kept() const
    {
        // When nothing is kept the parent folder is returned instead, so callers can still test
        // for it or remove it without a separate empty check.
        const auto folders = KeptGenerationFolders(workDir_);
        return folders.empty() ? KeptGenerationsFolder(workDir_) : folders.front();
    }

    // Filled by ImportTwice with the report of the import that kept the first set.
    RunReport secondReport_;
};

TEST_F(RestoreRunTest, ImportImportRestoreGivesBackTheFirstSetByteForByte)
{
    const Files first = ImportTwice();
    // The first kept generation gets the ten-digit folder name 0000000001 inside the generations
    // folder.
    EXPECT_EQ(secondReport_.KeptSet(), KeptGenerationsFolder(workDir_) / "0000000001");
    EXPECT_EQ(secondReport_.KeptSet(), Kept());
    EXPECT_THAT(secondReport_.Summary(), HasSubstr("Las tablas reemplazadas se guardan en '" + DisplayPath(Kept()) +
                                                   "' (pasarela-cli restore las vuelve a poner)\n"));
    // Saved so that restoring the restore, below, can be checked against the second import's
    // tables.
    const Files second = Snapshot();

    const RunReport report = Restore();
    EXPECT_EQ(Snapshot(), first);
    EXPECT_EQ(report.Rows("PROFT"), 2u);
    EXPECT_EQ(report.KeptSet(), Kept());
    // Two generations now, because the restore also kept the second import's tables that it
    // replaced.
    EXPECT_EQ(ListKeptGenerations(workDir_).size(), 2u);
    // No staging folder of the commit is left behind once the restore has finished.
    EXPECT_FALSE(std::filesystem::exists(workDir_ / ".pasarela-import"));

    // The restore kept what it replaced: a second one swaps back.
    Restore();
    // Generation 1 is now the second import's set, so restoring it again swaps the tables back.
    EXPECT_EQ(Snapshot(), second);
    Restore();
    // A third restore returns to the first set: repeated restores alternate between the two.
    EXPECT_EQ(Snapshot(), first);
}

TEST_F(RestoreRunTest, FirstImportKeepsNothingAndReportsNoFolder)
{
    const RunReport report = Import(test::SmallSchool());
    // With no tables in the folder beforehand nothing is replaced, so no kept folder is reported.
    EXPECT_TRUE(report.KeptSet().empty());
    EXPECT_THAT(report.Summary(), Not(HasSubstr("se guardan")));
    // Kept() falls back to the generations folder here, and even that must not have been created.
    EXPECT_FALSE(std::filesystem::exists(Kept()));
}

TEST_F(RestoreRunTest, CheckSaysWhatARestoreWouldPutBackAndChangesNothing)
{
    ImportTwice();
    const Files before = Snapshot();
    std::ostringstream out, err;
    // The check goes through the command line and must succeed, printing the plan to out.
    EXPECT_EQ(RunCli({"restore", "--vtemp", DisplayPath(workDir_), "--check"}, out, err), kCliOk) << err.str();
    EXPECT_THAT(out.str(), AllOf(StartsWith("Una restauración volvería a poner las tablas guardadas número 1, del "
                                            "centro 41000001 (IES Ejemplo, 2013), importadas el "),
                                 HasSubstr("\nPROFT: 2 filas\n"),
                                 EndsWith("Comprobación terminada: no se ha cambiado ninguna tabla\n")));
    // A check must leave every file exactly as it was.
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(RestoreRunTest, KeptSetThatIsMissingIncompleteOrTamperedWithIsRefusedAndNothingChanges)
{
    // Each case spoils the freshly made kept set in one way and gives the exact error start and
    // exit status the command must produce, both with --check and for a real restore.
    struct Case {
        std::string name;
        std::function<bool(std::string&)> spoil;  // false (with why) when this system cannot
        std::string message;
        int status;
    };
    // Lies outside the working folder; the link cases point at it, and the loop checks its
    // contents are never touched.
    const auto outside = folder_ / "notas.txt";
    // Where ImportTwice keeps the first set.
    const auto newest = KeptGenerationsFolder(workDir_) / "0000000001";
    // Builds the common refusal text around the specific reason, naming the folder of generation
    // 1.
    const auto refused = [&](const std::string& why) {
        return "pasarela-cli: error: Las tablas guardadas en '" + DisplayPath(newest) +
               "' no se pueden restaurar: " + why + ". No se ha cambiado ninguna tabla\n";
    };
    const Case cases[] = {
        {"nothing kept", [&](std::string&) { return std::filesystem::remove_all(Kept()) > 0; },
         "No hay tablas guardadas de una importación anterior en '" + DisplayPath(workDir_) +
             "': no hay nada que restaurar\n",
         kCliMissingInput},
        {"a table missing", [&](std::string&) { return std::filesystem::remove(Kept() / "AULAT.DBF"); },
         refused("falta la tabla 'AULAT.DBF'"), kCliError},
        {"a symbolic link in place of a table",
         [&](std::string& whyNot) {
             // The kept table is removed first so the link can take its name.
             std::filesystem::remove(Kept() / "PROFT.DBF");
             std::error_code ec;
             // The error_code overload reports failure instead of throwing, so a system that
             // cannot make the link leads to a skip rather than an exception.
             std::filesystem::create_symlink(outside, Kept() / "PROFT.DBF", ec);
             whyNot = ec.message();
             return !ec;
         },
         refused("'PROFT.DBF' no es un archivo corriente (es un enlace o una carpeta)"), kCliError},
        {"a hard link in place of a table",
         [&](std::string& whyNot) {
             std::filesystem::remove(Kept() / "PROFT.DBF");
             std::error_code ec;
             // A hard link is refused with the same message as a symbolic one.
             std::filesystem::create_hard_link(outside, Kept() / "PROFT.DBF", ec);
             whyNot = ec.message();
             return !ec;
         },
         refused("'PROFT.DBF' no es un archivo corriente (es un enlace o una carpeta)"), kCliError},
        {"a file of another program", [&](std::string&) {
             test::WriteBytes(Kept() / "notas.txt", "otra cosa");
             return true;
         },
         refused("contiene 'notas.txt', que no es ninguna de las tablas"), kCliError},
        {"a file that is not a table", [&](std::string&) {
             // Only the start of this case's message is fixed, because the rest comes from reading
             // the broken table.
             test::WriteBytes(Kept() / "GRUPOST.DBF", "no es una tabla");
             return true;
         },
         "pasarela-cli: error: Las tablas guardadas en '" + DisplayPath(newest) +
             "' no se pueden restaurar. No se ha cambiado ninguna tabla: ",
         kCliError},
        {"a table with another table's fields", [&](std::string&) {
             // AULAT's file under PROFT's name: the check names the first field that differs,
             // field 3, EDIFICIO where DEPART is expected.
             std::filesystem::copy_file(Kept() / "AULAT.DBF", Kept() / "PROFT.DBF",
                                        std::filesystem::copy_options::overwrite_existing);
             return true;
         },
         refused("'PROFT.DBF' no tiene los campos de la tabla PROFT: su campo 3 es EDIFICIO y debería ser DEPART"),
         kCliError},
        {"a field of another width", [&](std::string&) {
             // AULAT's fields with NOMBRE at 30 characters where the real table has 80, so only
             // one width differs.
             const std::vector<FieldSpec> fields = {{"ABREV", FieldKind::Character, 10},
                                                    {"NOMBRE", FieldKind::Character, 30},
                                                    {"EDIFICIO", FieldKind::Character, 1},
                                                    {"MAXALUM", FieldKind::Integer, 0},
                                                    {"IDAULA", FieldKind::Character, 20}};
             std::filesystem::remove(Kept() / "AULAT.DBF");
             DbfTable::Create(Kept() / "AULAT.DBF", fields);
             return true;
         },
         refused("'AULAT.DBF' no tiene los campos de la tabla AULAT: el campo NOMBRE tiene 30 caracteres y debería "
                 "tener 80"),
         kCliError},
        {"an index that is not one", [&](std::string&) {
             // Bytes too short to be an index at all, as opposed to the next case's well-formed
             // index of the wrong table.
             test::WriteBytes(Kept() / "PROFT.MDX", "basura");
             return true;
         },
         refused("'PROFT.MDX' no es un índice de dBase"), kCliError},
        {"another table's index", [&](std::string&) {
             test::WriteBytes(Kept() / "PROFT.MDX", IndexOf("AULAT"));
             return true;
         },
         refused("'PROFT.MDX' es el índice de AULAT, no de PROFT"), kCliError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty working folder and a fresh pair of imports, so one case's
        // damage cannot leak into the next.
        std::filesystem::remove_all(workDir_);
        std::filesystem::create_directory(workDir_);
        ImportTwice();
        test::WriteBytes(outside, "notas de otro programa");
        std::string whyNot;
        // GTEST_SKIP ends the whole test, so the cases after one that cannot be set up are not run
        // on that system either.
        if (!c.spoil(whyNot)) {
            GTEST_SKIP() << "cannot spoil the kept set here: " << whyNot;
        }
        const Files before = Snapshot();
        // A recursive sorted listing also catches files or folders added or removed anywhere under
        // the working folder, including inside the kept set.
        const auto listing = [&] {
            std::vector<std::string> names;
            for (const auto& item : std::filesystem::recursive_directory_iterator(workDir_))
                names.push_back(item.path().lexically_relative(workDir_).generic_string());
            std::sort(names.begin(), names.end());
            return names;
        };
        const auto listed = listing();
        // Both modes must refuse in the same way, with the same status and message, and change
        // nothing.
        for (const bool check : {true, false}) {
            SCOPED_TRACE(check ? "--check" : "restore");
            std::ostringstream out, err;
            std::vector<std::string> args = {"restore", "--vtemp", DisplayPath(workDir_)};
            if (check)
                args.push_back("--check");
            EXPECT_EQ(RunCli(args, out, err), c.status);
            EXPECT_THAT(err.str(), StartsWith(c.message));
            EXPECT_EQ(Snapshot(), before);
            EXPECT_EQ(listing(), listed);
            // The file the links pointed at keeps its contents whether the restore was attempted
            // or only checked.
            EXPECT_EQ(test::ReadBytes(outside), "notas de otro programa");
        }
    }
}

TEST_F(RestoreRunTest, SameImportRepeatedKeepsNothingNewSoTheRestoreGivesTheSetBeforeBack)
{
    Import(test::SmallSchool());
    const Files first = Snapshot();
    Import(test::SmallSchool({.teacher = "OTRO"}));
    // Enter three times: the same file again.
    const RunReport repeated = Import(test::SmallSchool({.teacher = "OTRO"}));
    // Only the second import kept anything; repeating the same file replaced identical tables and
    // added no generation.
    EXPECT_EQ(ListKeptGenerations(workDir_).size(), 1u);
    // The repeat still reports where the set before it is kept, which is the existing generation.
    EXPECT_EQ(repeated.KeptSet(), Kept());

    Restore();
    // The restore therefore gives back the first school's tables, not a copy of the second
    // import's.
    EXPECT_EQ(Snapshot(), first);
}

TEST_F(RestoreRunTest, AnotherSchoolsFileGivingTheSameTablesStillKeepsTheSetItReplaced)
{
    Import(test::SmallSchool());
    const Files first = Snapshot();
    // The slip: another school's file, whose sections happen to give the very same tables.
    const RunReport slip = Import(test::SmallSchool({.schoolCode = "41000002", .schoolName = "IES Otro"}));
    // The slip still keeps a generation, and that generation records the first school as its
    // owner.
    ASSERT_EQ(ListKeptGenerations(workDir_).size(), 1u);
    EXPECT_EQ(ListKeptGenerations(workDir_).front().school, (SchoolIdentity{"41000001", "IES Ejemplo", "2013"}));
    EXPECT_EQ(slip.KeptSet(), Kept());

    Restore();
    EXPECT_EQ(Snapshot(), first);
}

TEST_F(RestoreRunTest, TenGenerationsAreKeptAndAnEleventhLetsTheOldestGo)
{
    std::vector<Files> sets;
    // Twelve imports, each with a different teacher, replace eleven sets; sets[i] is the folder
    // after import i.
    for (int i = 0; i < 12; ++i) {
        Import(test::SmallSchool({.teacher = "T" + std::to_string(i)}));
        sets.push_back(Snapshot());
    }
    // Eleven sets were replaced: the first one went.
    const std::vector<KeptGeneration> generations = ListKeptGenerations(workDir_);
    // Only kKeptGenerations remain: the oldest of the eleven replaced sets was let go.
    ASSERT_EQ(generations.size(), kKeptGenerations);
    for (const KeptGeneration& generation : generations) {
        SCOPED_TRACE(generation.number);
        // Numbers count back from the newest: number 1 was kept by import 11 and holds sets[10],
        // number 10 holds sets[1], and sets[0] is gone.
        const Files& set = sets[static_cast<std::size_t>(11 - generation.number)];
        EXPECT_EQ(test::ReadBytes(generation.folder / "PROFT.DBF"), set.at("PROFT.DBF"));
        EXPECT_EQ(test::ReadBytes(generation.folder / "PASARELA-CENTRO.TXT"), set.at("PASARELA-CENTRO.TXT"));
        EXPECT_EQ(generation.job, "importación");
        EXPECT_EQ(generation.file, folder_ / "dasteno.xml");
        EXPECT_EQ(generation.school, (SchoolIdentity{"41000001", "IES Ejemplo", "2013"}));
        EXPECT_FALSE(generation.dateTime.empty());
        EXPECT_THAT(generation.rows, ::testing::Contains(std::pair<std::string, std::size_t>{"PROFT", 2}));
        // One row count per imported table, six in all.
        EXPECT_EQ(generation.rows.size(), 6u);
    }
    std::size_t folders = 0;
    // Counts entries on disk, so no folder may remain beside the listed generations.
    for ([[maybe_unused]] const auto& item : std::filesystem::directory_iterator(KeptGenerationsFolder(workDir_)))
        ++folders;
    EXPECT_EQ(folders, kKeptGenerations);

    // The oldest kept can be put back, and the set it replaces becomes the newest.
    Restore(false, 10);
    // Generation 10 holds sets[1], the set replaced by the third import.
    EXPECT_EQ(Snapshot(), sets[1]);
    // The restore kept the twelfth import's tables, which are now the newest generation.
    EXPECT_EQ(test::ReadBytes(ListKeptGenerations(workDir_).front().folder / "PROFT.DBF"), sets[11].at("PROFT.DBF"));
    // Ten sets are still kept after the restore, so number 11 is out of range and the error states
    // the valid range.
    EXPECT_EQ(test::ErrorMessageOf<MissingInputError>([&] { Restore(false, 11); }),
              "No hay tablas guardadas con el número 11 en '" + DisplayPath(workDir_) + "': hay 10, de la 1 a la 10");
}

TEST_F(RestoreRunTest, SetKeptByAnOlderVersionIsTheOldestAndCanBePutBack)
{
    Import(test::SmallSchool());
    Files first = Snapshot();
    Import(test::SmallSchool({.teacher = "OTRO"}));
    // An older version kept the tables alone, in one folder.
    std::filesystem::rename(Kept(), LegacyKeptSetFolder(workDir_));
    std::filesystem::remove(LegacyKeptSetFolder(workDir_) / kKeptDescriptionName);
    std::filesystem::remove(LegacyKeptSetFolder(workDir_) / kSchoolRecordName);
    // The legacy set carries no school record, so the state expected after the restore lacks it
    // too.
    first.erase(kSchoolRecordName);

    const std::vector<KeptGeneration> listed = ListKeptGenerations(workDir_);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].folder, LegacyKeptSetFolder(workDir_));
    // Without a school record the listing cannot name a school for this set.
    EXPECT_EQ(listed[0].school, std::nullopt);

    // Put back, it takes the newer record away with the newer tables.
    Restore();
    EXPECT_EQ(Snapshot(), first);
    // The next change moves it among the generations, as the oldest.
    EXPECT_FALSE(std::filesystem::exists(LegacyKeptSetFolder(workDir_)));
    const std::vector<KeptGeneration> after = ListKeptGenerations(workDir_);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[1].folder, KeptGenerationsFolder(workDir_) / "0000000000");
    EXPECT_EQ(after[0].school, (SchoolIdentity{"41000001", "IES Ejemplo", "2013"}));
}

TEST_F(RestoreRunTest, SetThatCannotBeKeptIsSaidPlainlyAndTheEarlierGenerationsStay)
{
    // Three imports from an empty folder, which leave two kept generations.
    const auto prepare = [&] {
        std::filesystem::remove_all(workDir_);
        std::filesystem::create_directory(workDir_);
        for (const char* teacher : {"A1", "B2", "C3"})
            Import(test::SmallSchool({.teacher = teacher}));
    };
    // The last rename of an import that keeps what it replaced is the keeping itself.
    prepare();
    // With a count no import reaches, this run only measures how many renames an import makes;
    // that count is then used to make the last rename, the keeping itself, fail.
    FailFileChanges(FileChange::Rename, 1000000);
    Import(test::SmallSchool({.teacher = "D4"}));
    const std::uint64_t renames = FileChangesSeen(FileChange::Rename);
    // Set back to 0 before prepare runs its imports again.
    FailFileChanges(FileChange::Rename, 0);

    prepare();
    std::map<std::filesystem::path, std::string> before;
    for (const KeptGeneration& generation : ListKeptGenerations(workDir_))
        before[generation.folder] = test::ReadBytes(generation.folder / "PROFT.DBF");
    // Two generations exist before the failing import, as prepare leaves them.
    ASSERT_EQ(before.size(), 2u);
    FailFileChanges(FileChange::Rename, renames);
    const RunReport report = Import(test::SmallSchool({.teacher = "D4"}));
    FailFileChanges(FileChange::Rename, 0);

    // The new tables are in place even though keeping the old ones failed.
    EXPECT_THAT(test::ReadBytes(workDir_ / "PROFT.DBF"), HasSubstr("D4"));
    ASSERT_THAT(report.Headlines(), Not(IsEmpty()));
    // The headline says the change cannot be undone and how many earlier copies are still kept,
    // here 2.
    EXPECT_THAT(report.Headlines().front(),
                AllOf(StartsWith("Las tablas que había antes de este cambio no se han podido guardar, así que no se "
                                 "podrá deshacer: "),
                      EndsWith(". Se conservan las 2 copias guardadas antes")));
    EXPECT_THAT(report.Summary(), StartsWith(report.Headlines().front()));
    EXPECT_TRUE(report.KeptSet().empty());
    // The failure leaves no cleanup pending for the next run.
    EXPECT_EQ(report.Count("tablas", "limpieza pendiente tras completar el cambio (la hará la próxima ejecución)"), 0u);
    std::map<std::filesystem::path, std::string> after;
    for (const KeptGeneration& generation : ListKeptGenerations(workDir_))
        after[generation.folder] = test::ReadBytes(generation.folder / "PROFT.DBF");
    // The earlier generations are untouched, byte for byte.
    EXPECT_EQ(after, before);
    // No staging folder is left behind despite the failed rename.
    EXPECT_FALSE(std::filesystem::exists(workDir_ / ".pasarela-import"));
}

TEST_F(RestoreRunTest, RestoreNamesWhatIsNowInTheFolderAndListsTheGenerations)
{
    Import(test::SmallSchool());
    // A second school with its own code, so the listing below can tell the two kept sets apart.
    Import(test::SmallSchool({.teacher = "OTRO", .schoolCode = "29000002", .schoolName = "IES Otro"}));
    const KeptGeneration newest = ListKeptGenerations(workDir_).front();

    const RunReport report = Restore();
    // The report names the tables now in the folder, taken from the generation that was put back.
    ASSERT_TRUE(report.TablesInFolder());
    EXPECT_EQ(report.TablesInFolder()->school, (SchoolIdentity{"41000001", "IES Ejemplo", "2013"}));
    // The date is the one recorded with the kept generation, not the time of the restore.
    EXPECT_EQ(report.TablesInFolder()->dateTime, newest.dateTime);
    EXPECT_EQ(report.TablesInFolder()->file, folder_ / "dasteno.xml");
    EXPECT_THAT(report.Headlines(),
                ElementsAre("Se han vuelto a poner las tablas del centro 41000001 (IES Ejemplo, 2013), importadas el " +
                            newest.dateTime + " de '" + DisplayPath(folder_ / "dasteno.xml") + "'."));
    // The school record in the folder follows the restored tables.
    EXPECT_EQ(RecordedSchool(workDir_), (SchoolIdentity{"41000001", "IES Ejemplo", "2013"}));

    std::ostringstream out, err;
    // --list prints the generations newest first, each with its date, file, school and row counts.
    EXPECT_EQ(RunCli({"restore", "--list", "--vtemp", DisplayPath(workDir_)}, out, err), kCliOk) << err.str();
    // The second school's set, kept by the restore, is the newest.
    const std::vector<KeptGeneration> kept = ListKeptGenerations(workDir_);
    // The restore kept the second school's set as number 1; the first school's set, put back,
    // stays as number 2.
    ASSERT_EQ(kept.size(), 2u);
    const std::string file = DisplayPath(folder_ / "dasteno.xml");
    EXPECT_EQ(out.str(), "Tablas guardadas en '" + DisplayPath(workDir_) + "' (la 1, las más recientes):\n"
                         "1. fecha: " + kept[0].dateTime + "; archivo: " + file + "; centro: 29000002 (IES Otro, 2013)\n"
                         "   filas: ASIGNOMT 2, PROFT 2, AULAT 2, GRUPOST 2, DIASHORAST 2, ASIGT 2\n"
                         "2. fecha: " + kept[1].dateTime + "; archivo: " + file +
                             "; centro: 41000001 (IES Ejemplo, 2013)\n"
                             "   filas: ASIGNOMT 2, PROFT 2, AULAT 2, GRUPOST 2, DIASHORAST 2, ASIGT 2\n");

    // --set chooses which; the report is written like any run's.
    const auto report2 = folder_ / "informe.txt";
    // --set 1 puts the second school's set back, and --report writes the same report to a file.
    EXPECT_EQ(RunCli({"restore", "--set", "1", "--vtemp", DisplayPath(workDir_), "--report", DisplayPath(report2)},
                     out, err),
              kCliOk)
        << err.str();
    EXPECT_EQ(RecordedSchool(workDir_), (SchoolIdentity{"29000002", "IES Otro", "2013"}));
    EXPECT_THAT(test::ReadBytes(report2), HasSubstr("Se han vuelto a poner las tablas del centro 29000002"));
    std::ostringstream bad;
    // A --set value that is not a number is a usage error, reported before anything is read.
    EXPECT_EQ(RunCli({"restore", "--set", "cero", "--vtemp", DisplayPath(workDir_)}, out, bad), kCliUsage);
    EXPECT_THAT(bad.str(), StartsWith("pasarela-cli: --set necesita el número de unas tablas guardadas"));
}

}  // namespace
}  // namespace pasarela
