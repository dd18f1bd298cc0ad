// Arbitrary bytes as a DASTENO file: an import must build the six tables or stop with a
// pasarela::Error, never crash, whatever the file holds. An import that stops leaves the
// folder as it found it: the tables and the school record byte for byte, nothing added or
// taken away, no staging folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "import/import_run.h"
#include "orlavi/orlavi_tables.h"
#include "os/error.h"
#include "workfolder/school_record.h"
#include "workfolder/staging_lock.h"

namespace {

namespace fs = std::filesystem;

struct Scratch {
    pasarela::fuzz::ScratchCleanup cleanup{pasarela::fuzz::ScratchFolder("import")};
    fs::path xml = cleanup.folder / "dasteno.xml";
    fs::path workDir = cleanup.folder / "VTEMP";
    Scratch() { fs::create_directories(workDir); }
};

// What an import that stops must leave as it was: the bytes of the files a finished import
// writes ("<none>" for one not there) and the names of everything in the folder.
struct FolderPicture {
    std::map<std::string, std::string> files;
    std::set<std::string> names;
};

FolderPicture Picture(const fs::path& workDir)
{
    FolderPicture picture;
    std::vector<std::string> written;
    for (const std::string& table : pasarela::ImportedTableNames())
        written.push_back(table + ".DBF");
    written.emplace_back(pasarela::kSchoolRecordName);
    for (const std::string& name : written) {
        std::ifstream in(workDir / name, std::ios::binary);
        picture.files[name] = in ? std::string(std::istreambuf_iterator<char>(in), {}) : "<none>";
    }
    for (const auto& item : fs::recursive_directory_iterator(workDir))
        picture.names.insert(item.path().lexically_relative(workDir).generic_string());
    return picture;
}

[[noreturn]] void Fail(const std::string& what, const pasarela::Error& error)
{
    std::cerr << "import_fuzzer: an import that stopped " << what << "; it stopped with: " << error.what() << "\n";
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const Scratch scratch;
    pasarela::fuzz::WriteBytes(scratch.xml, data, size);
    pasarela::ImportOptions options;
    options.xmlFile = scratch.xml;
    options.workingDir = scratch.workDir;
    options.decimalSeparator = ',';
    const FolderPicture before = Picture(scratch.workDir);
    try {
        pasarela::RunImport(options);
    } catch (const pasarela::Error& error) {
        if (fs::exists(pasarela::StagingFolder(scratch.workDir)))
            Fail("left its staging folder behind", error);
        const FolderPicture after = Picture(scratch.workDir);
        for (const auto& [name, bytes] : before.files)
            if (after.files.at(name) != bytes)
                Fail("changed " + name, error);
        std::string changed;
        for (const std::string& name : after.names)
            if (!before.names.contains(name))
                changed += " +" + name;
        for (const std::string& name : before.names)
            if (!after.names.contains(name))
                changed += " -" + name;
        if (!changed.empty())
            Fail("changed what the working folder holds (" + changed.substr(1) + ")", error);
    }
    return 0;
}
