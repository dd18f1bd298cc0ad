#pragma once

#include <filesystem>

#include "workfolder/run_report.h"

namespace pasarela {

// What every table step of one import is given: the folder the tables are built in, the
// report its notices go to, and the user's decimal mark.
struct ImportContext {
    std::filesystem::path tableDir;
    RunReport& report;
    char decimalSeparator = '.';
};

}  // namespace pasarela
