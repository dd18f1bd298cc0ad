#pragma once

#include <filesystem>

#include "workfolder/run_report.h"

namespace pasarela {

// What every table step of one import is given: the folder the tables are built in, the
// report its notices go to, the user's decimal mark, and how the assignments are written.
struct ImportContext {
    std::filesystem::path tableDir;
    RunReport& report;
    char decimalSeparator = '.';
    // Whether the assignments, from the first whose rows have not all come, wait aside until
    // the tables are complete, rather than being written by what the file is expected to
    // give: for a second reading of a file that proved those expectations wrong.
    bool waitForLinks = false;
};

}  // namespace pasarela
