#pragma once

#include <filesystem>
#include <functional>

#include "workfolder/run_report.h"

namespace pasarela {

// The parts of a restore, in the order it goes through them, so a window can name each.
enum class RestorePhase {
    Checking,   // the kept tables checked, each opened as its table
    Copying,    // the kept tables copied beside Orlavi's folder
    Replacing,  // the copies put in place of Orlavi's tables together
    Keeping,    // the tables replaced kept in turn, so the restore can be undone
};

struct RestoreOptions {
    std::filesystem::path workingDir;  // Orlavi's folder (C:\VTEMP)
    // Check the kept tables and report their rows, but replace no table.
    bool checkOnly = false;
    // Which kept generation to put back (ListKeptGenerations' number: 1 = the newest).
    int generation = 1;
    // Told, on the thread that runs the restore, the phase it is in and the share of that
    // phase done (0 to 1). A check goes no further than Checking.
    std::function<void(RestorePhase phase, double share)> progress = {};
};

// Puts back a kept generation (ListKeptGenerations) through the same lock and
// all-or-nothing commit as an import; the tables it replaces are kept in turn, so a
// restore can itself be undone. The report's TablesInFolder and first headline name what
// is now in the folder. Throws MissingInputError when nothing (or no such generation) is
// kept, and Error, changing nothing, for a generation that is incomplete, holds a file
// that is not its table (other fields or types) or an index that is not one.
RunReport RunRestore(const RestoreOptions& options);

}  // namespace pasarela
