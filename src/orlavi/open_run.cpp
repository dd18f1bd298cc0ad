/*
 * Opens every run on Orlavi's working folder: checks that it is a folder, takes its lock and
 * begins a report that records what taking the lock finished or left.
 */
#include "orlavi/open_run.h"

#include <system_error>

#include "orlavi/orlavi_tables.h"
#include "os/error.h"
#include "os/file.h"

namespace pasarela {

OpenedRun OpenRun(const std::filesystem::path& workingDir, StagingLock::Use use)
{
    std::error_code ec;
    // A folder that cannot be examined, with the failure held in ec, counts as no folder.
    if (!std::filesystem::is_directory(workingDir, ec))
        throw Error("No existe la carpeta de trabajo de Orlavi '" + DisplayPath(workingDir) + "'");
    OpenedRun run{StagingLock::Take(workingDir, use, JournalFileNames()), RunReport()};
    if (run.lock.FinishedPendingCommit())
        NoteFinishedPendingCommit(run.report, run.lock.Folder());
    NoteCleanupLeft(run.report, run.lock.RecoveryWarnings());
    return run;
}

}  // namespace pasarela
