/*
 * Puts a kept generation of tables back into Orlavi's folder. RunRestore takes the staging lock,
 * reads and checks every kept file before anything changes, and a check stops there. Otherwise it
 * stages the kept set beside the folder, marks for removal the stale indexes and school record the
 * set lacks, and commits all of it together, keeping the tables replaced.
 */
#include "import/restore_run.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "dbf/dbf_table.h"
#include "import/kept_tables.h"
#include "import/table_registry.h"
#include "orlavi/open_run.h"
#include "orlavi/orlavi_tables.h"
#include "os/error.h"
#include "os/file.h"
#include "workfolder/file_set.h"
#include "workfolder/kept_set.h"
#include "workfolder/school_record.h"
#include "workfolder/staging_lock.h"

namespace pasarela {
namespace {

constexpr char kRestoreJob[] = "restauración";

// "del centro 123 (IES Ejemplo, 2025-2026), importadas el 10/03/2026 9:30:05 de 'centro.xml'"
std::string GenerationText(const KeptGeneration& generation)
{
    // With a file known, the date is when the tables were imported; without one, when they were
    // kept.
    std::string text = generation.school ? "del centro " + SchoolText(generation.school)
                                         : std::string("de un centro que no consta (guardadas por una versión anterior)");
    if (!generation.dateTime.empty())
        text += (generation.file.empty() ? ", guardadas el " : ", importadas el ") + generation.dateTime;
    if (!generation.file.empty())
        text += " de '" + DisplayPath(generation.file) + "'";
    return text;
}

}  // namespace

RunReport RunRestore(const RestoreOptions& options)
{
    OpenedRun run =
        OpenRun(options.workingDir, options.checkOnly ? StagingLock::Use::Check : StagingLock::Use::Import);
    StagingLock& lock = run.lock;
    RunReport& report = run.report;

    const auto tell = [&options](RestorePhase phase, double share) {
        if (options.progress)
            options.progress(phase, share);
    };
    // Every file is checked before anything changes: a file that is not its table, or an
    // index that is not its table's, is never put in Orlavi's place.
    tell(RestorePhase::Checking, 0.0);
    const KeptSet kept =
        ReadKeptSet(options.workingDir, TableFileNames(".DBF"), JournalFileNames(), options.generation);
    CheckKeptTables(kept, report);
    const std::vector<KeptGeneration> generations = ListKeptGenerations(options.workingDir);
    // Generations are numbered from 1 for the newest, so number n sits at index n - 1; at throws
    // rather than read past the list.
    const KeptGeneration& chosen = generations.at(static_cast<std::size_t>(options.generation) - 1);
    report.SetFolderTables({chosen.school, chosen.dateTime, chosen.file});
    if (options.checkOnly) {
        report.AddHeadline("Una restauración volvería a poner las tablas guardadas número " +
                           std::to_string(chosen.number) + ", " + GenerationText(chosen) + ".");
        lock.Release();
        return std::move(report);
    }

    tell(RestorePhase::Copying, 0.0);
    // The staged copies, the removals filled below, the description of what this restore replaces,
    // and a callback that moves the window on to Keeping.
    FileSetChange change{StageKeptSet(kept, lock.Folder()), {}, DescribeTablesReplaced(options.workingDir, kRestoreJob),
                         [&tell] { tell(RestorePhase::Keeping, 0.0); }};
    tell(RestorePhase::Replacing, 0.0);
    // An index the kept set lacks would describe the rows being replaced, and a school
    // record it lacks would name the school being replaced.
    std::vector<std::string> leaving = StaleIndexNames();
    leaving.push_back(kSchoolRecordName);
    // Only names absent from the kept set are removed, so a kept index or school record replaces
    // the current one instead.
    for (const std::string& name : leaving)
        if (std::find(kept.files.begin(), kept.files.end(), name) == kept.files.end())
            change.removed.push_back(name);
    const FinishedChange end = CommitFileSet(lock.Folder(), options.workingDir, change);
    // A failure to keep the replaced tables is reported, but the run still goes on to report the
    // restore.
    if (!end.keepFailure.empty())
        report.AddHeadline(end.keepFailure);
    report.AddHeadline("Se han vuelto a poner las tablas " + GenerationText(chosen) + ".");
    NoteCleanupLeft(report, end.warnings);
    report.SetKeptSet(end.keptSet);
    // Keeping is told as finished only after the commit has returned.
    tell(RestorePhase::Keeping, 1.0);
    lock.Release();
    return std::move(report);
}

}  // namespace pasarela
