// The floors the import and export are measured against: what the same walk over the same
// file costs with nothing of ours in it, plus writing the bytes our run wrote, one sync per
// file. For an import, a walk over the DASTENO file and the six tables' bytes; for an export,
// the same walk over the chosen file, reading SOLUC in blocks, and the bytes of the file the
// export produced. The walks, each over 256 KiB blocks and doing nothing per event:
// - expat: expat with no handler, the parser the programs fall back on;
// - libxml2: libxml2's SAX2 push parser, a well-formedness-checking parser tuned for speed
//   (built in only where libxml2 is installed: the programs never use it);
// - scan: a memchr tag-and-attribute scan that finds every tag, attribute name and quoted
//   value and checks nothing, the least any reader of the markup can cost;
// - raw: reading the file's blocks and nothing more, the cost of the I/O alone;
// - dom: pugixml's tree, kept for comparison where pugixml is installed (the export's DOM
//   floor saves the produced document from a tree instead of writing its bytes).
// Prints the seconds of each part, and of the preparation that is not part of the floor
// (reading what it will write), so the caller can time the whole program as it times
// ours and take the preparation out; peak memory is measured by the caller.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <expat.h>
#ifdef PASARELA_FLOOR_LIBXML2
#include <libxml/parser.h>
#endif
#ifdef PASARELA_FLOOR_DOM
#include <pugixml.hpp>
#endif

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kBlock = std::size_t{1} << 18;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// CPU time (user + system) the program has used so far: what it spent preparing is taken
// out of its CPU time as well as its wall time, since it is none of the floor's work.
double CpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The parts of a floor's time, one "name seconds" line each, as bench/run_benchmark.py reads them.
void PrintTimes(double setup, double setupCpu, const char* work, double workSeconds, double write)
{
    std::cout << "setup " << setup << "\nsetup_cpu " << setupCpu << "\n" << work << " " << workSeconds << "\nwrite "
              << write << "\n";
}

std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes(std::filesystem::file_size(path), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

void WriteAndSync(const std::filesystem::path& path, const std::string& bytes)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || ::fsync(fd) != 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    ::close(fd);
}

// Hands `use` the file's blocks in order, then one empty block for the end; stops early
// when `use` returns false, and returns what the last call returned.
bool ForEachBlock(const std::filesystem::path& path, const std::function<bool(const char*, std::size_t)>& use)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::vector<char> block(kBlock);
    for (;;) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (!use(block.data(), got))
            return false;
        if (got == 0)
            return true;
    }
}

// An expat walk with no handler at all.
bool WalkExpat(const std::filesystem::path& xml)
{
    XML_Parser parser = XML_ParserCreate(nullptr);
    const bool ok = ForEachBlock(xml, [&](const char* bytes, std::size_t size) {
        return XML_Parse(parser, bytes, static_cast<int>(size), size == 0) == XML_STATUS_OK;
    });
    XML_ParserFree(parser);
    return ok;
}

#ifdef PASARELA_FLOOR_LIBXML2
void IgnoreStart(void*, const xmlChar*, const xmlChar*, const xmlChar*, int, const xmlChar**, int, int,
                 const xmlChar**)
{
}

void IgnoreEnd(void*, const xmlChar*, const xmlChar*, const xmlChar*) {}

// libxml2's SAX2 push parser with empty element handlers: every tag and attribute is
// parsed and checked, no tree is built and nothing is done per event.
bool WalkLibxml2(const std::filesystem::path& xml)
{
    xmlSAXHandler handler{};
    handler.initialized = XML_SAX2_MAGIC;
    handler.startElementNs = IgnoreStart;
    handler.endElementNs = IgnoreEnd;
    xmlParserCtxtPtr context = xmlCreatePushParserCtxt(&handler, nullptr, nullptr, 0, xml.c_str());
    if (context == nullptr)
        return false;
    xmlCtxtUseOptions(context, XML_PARSE_NONET);
    bool ok = ForEachBlock(xml, [&](const char* bytes, std::size_t size) {
        return xmlParseChunk(context, bytes, static_cast<int>(size), size == 0) == 0;
    });
    ok = ok && context->wellFormed;
    if (context->myDoc != nullptr)
        xmlFreeDoc(context->myDoc);
    xmlFreeParserCtxt(context);
    return ok;
}
#endif

// What the scan passed, printed so that no compiler can leave the scan out.
struct ScanCounts {
    std::size_t elements = 0;
    std::size_t attributes = 0;
    std::size_t valueBytes = 0;
};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Where the markup that starts at `p` (its '<') ends, just past its '>'; null when the
// bytes end first, and then nothing is counted, since the markup is scanned again whole.
// A start tag's attributes are taken one by one: name, '=', quoted value.
const char* ScanMarkup(const char* p, const char* end, ScanCounts& total)
{
    ScanCounts counts = total;
    const char* q = p + 1;
    if (q >= end)
        return nullptr;
    const auto past = [&](std::string_view from, std::string_view close) -> const char* {
        const std::size_t at = std::string_view(q, static_cast<std::size_t>(end - q)).find(close, from.size());
        return at == std::string_view::npos ? nullptr : q + at + close.size();
    };
    const std::string_view rest(q, static_cast<std::size_t>(end - q));
    if (*q == '?')
        return past("?", "?>");
    if (*q == '!') {
        constexpr std::string_view kComment = "!--", kData = "![CDATA[";
        if (rest.size() < kData.size() && (kComment.starts_with(rest) || kData.starts_with(rest)))
            return nullptr;  // too little to tell which markup this is
        if (rest.starts_with(kComment))
            return past(kComment, "-->");
        if (rest.starts_with(kData))
            return past(kData, "]]>");
    }
    if (*q == '/' || *q == '!') {
        const void* close = std::memchr(q, '>', static_cast<std::size_t>(end - q));
        return close == nullptr ? nullptr : static_cast<const char*>(close) + 1;
    }
    ++counts.elements;
    while (q < end && !IsSpace(*q) && *q != '>' && *q != '/')
        ++q;
    for (;;) {
        while (q < end && IsSpace(*q))
            ++q;
        if (q >= end)
            return nullptr;
        if (*q == '>' || (*q == '/' && q + 1 < end)) {
            total = counts;
            return q + (*q == '>' ? 1 : 2);
        }
        if (*q == '/')
            return nullptr;
        const void* equals = std::memchr(q, '=', static_cast<std::size_t>(end - q));
        if (equals == nullptr)
            return nullptr;
        const char* open = static_cast<const char*>(equals) + 1;
        while (open < end && IsSpace(*open))
            ++open;
        if (open >= end)
            return nullptr;
        const void* close = std::memchr(open + 1, *open, static_cast<std::size_t>(end - open - 1));
        if (close == nullptr)
            return nullptr;
        ++counts.attributes;
        counts.valueBytes += static_cast<std::size_t>(static_cast<const char*>(close) - open - 1);
        q = static_cast<const char*>(close) + 1;
    }
}

// The memchr scan: '<' found by memchr, text between tags skipped whole; markup cut by a
// block's end is carried to the front of the next block.
bool ScanTags(const std::filesystem::path& xml, ScanCounts& counts)
{
    std::vector<char> pending;
    return ForEachBlock(xml, [&](const char* bytes, std::size_t size) {
        if (size == 0)
            return pending.empty();
        const char* begin = bytes;
        if (!pending.empty()) {
            pending.insert(pending.end(), bytes, bytes + size);
            begin = pending.data();
            size = pending.size();
        }
        const char* p = begin;
        const char* const end = begin + size;
        for (;;) {
            const void* open = std::memchr(p, '<', static_cast<std::size_t>(end - p));
            if (open == nullptr) {
                pending.clear();
                return true;
            }
            const char* past = ScanMarkup(static_cast<const char*>(open), end, counts);
            if (past == nullptr) {
                std::vector<char> cut(static_cast<const char*>(open), end);
                pending.swap(cut);
                return true;
            }
            p = past;
        }
    });
}

// The walks this build has, in the order the benchmark shows them.
std::vector<std::string> Walkers()
{
    std::vector<std::string> names{"expat"};
#ifdef PASARELA_FLOOR_LIBXML2
    names.emplace_back("libxml2");
#endif
    names.emplace_back("scan");
    names.emplace_back("raw");
#ifdef PASARELA_FLOOR_DOM
    names.emplace_back("dom");
#endif
    return names;
}

// One walk over the file by the named parser, one of Walkers(); false when the file cannot be walked.
bool Walk(const std::string& walker, const std::filesystem::path& xml)
{
    if (walker == "expat")
        return WalkExpat(xml);
#ifdef PASARELA_FLOOR_LIBXML2
    if (walker == "libxml2")
        return WalkLibxml2(xml);
#endif
    if (walker == "scan") {
        ScanCounts counts;
        const bool ok = ScanTags(xml, counts);
        std::cout << "elements " << counts.elements << "\nattributes " << counts.attributes << "\nvalue_bytes "
                  << counts.valueBytes << "\n";
        return ok && counts.elements > 0;
    }
    return walker == "raw" && ForEachBlock(xml, [](const char*, std::size_t) { return true; });
}

void ReadInBlocks(const std::filesystem::path& path)
{
    ForEachBlock(path, [](const char*, std::size_t) { return true; });
}

constexpr const char* kTableNames[] = {"ASIGNOMT", "PROFT", "AULAT", "GRUPOST", "DIASHORAST", "ASIGT"};

// The bytes of the six tables the import produced, in kTableNames' order.
std::vector<std::string> ReadTables(const std::filesystem::path& tables)
{
    std::vector<std::string> contents;
    for (const char* name : kTableNames)
        contents.push_back(ReadAll(tables / (std::string(name) + ".DBF")));
    return contents;
}

void WriteTables(const std::filesystem::path& scratch, const std::vector<std::string>& contents)
{
    for (std::size_t i = 0; i < contents.size(); ++i)
        WriteAndSync(scratch / (std::string(kTableNames[i]) + ".DBF"), contents[i]);
}

// Times a floor's three parts and prints them: `setup` readies what the floor will write
// (none of its work, so its CPU is taken out too), `work` walks the input, `write` writes
// and syncs the output. A part that fails (returns false) fails the floor.
template <class Setup, class Work, class Write>
int TimeFloor(const char* workName, Setup setup, Work work, Write write)
{
    auto start = Clock::now();
    if (!setup())
        return 1;
    const double setupSeconds = Seconds(start);
    const double setupCpu = CpuSeconds();
    start = Clock::now();
    if (!work())
        return 1;
    const double workSeconds = Seconds(start);
    start = Clock::now();
    write();
    PrintTimes(setupSeconds, setupCpu, workName, workSeconds, Seconds(start));
    return 0;
}

bool CannotWalk(const std::string& walker, const std::filesystem::path& xml)
{
    std::cerr << "pasarela-floor: " << walker << " cannot walk " << xml << "\n";
    return false;
}

int ImportFloor(const std::string& walker, const std::filesystem::path& xml, const std::filesystem::path& tables,
                const std::filesystem::path& scratch)
{
    std::vector<std::string> contents;
    return TimeFloor(
        "parse", [&] {
            contents = ReadTables(tables);
            return true;
        },
        [&] { return Walk(walker, xml) || CannotWalk(walker, xml); }, [&] { WriteTables(scratch, contents); });
}

int ExportFloor(const std::string& walker, const std::filesystem::path& xml, const std::filesystem::path& solution,
                const std::filesystem::path& output, const std::filesystem::path& scratch)
{
    std::string bytes;
    return TimeFloor(
        "read", [&] {
            bytes = ReadAll(output);
            return true;
        },
        [&] {
            if (!Walk(walker, xml))
                return CannotWalk(walker, xml);
            ReadInBlocks(solution);
            return true;
        },
        [&] { WriteAndSync(scratch / "floor.xml", bytes); });
}

#ifdef PASARELA_FLOOR_DOM
int DomImportFloor(const std::filesystem::path& xml, const std::filesystem::path& tables,
                   const std::filesystem::path& scratch)
{
    std::vector<std::string> contents;
    pugi::xml_document document;
    return TimeFloor(
        "parse", [&] {
            contents = ReadTables(tables);
            return true;
        },
        [&] { return document.load_file(xml.c_str()) || CannotWalk("dom", xml); },
        [&] { WriteTables(scratch, contents); });
}

int DomExportFloor(const std::filesystem::path& solution, const std::filesystem::path& output,
                   const std::filesystem::path& scratch)
{
    pugi::xml_document document;
    return TimeFloor(
        "read",
        [&] {
            return document.load_file(output.c_str(),
                                      pugi::parse_default | pugi::parse_declaration | pugi::parse_comments) ||
                   CannotWalk("dom", output);
        },
        [&] { return !ReadAll(solution).empty(); },
        [&] { document.save_file((scratch / "floor.xml").c_str(), "", pugi::format_raw | pugi::format_no_declaration); });
}
#endif

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && args[0] == "walkers") {
        for (const std::string& name : Walkers())
            std::cout << name << "\n";
        return 0;
    }
#ifdef PASARELA_FLOOR_DOM
    if (args.size() == 5 && args[0] == "import" && args[1] == "dom")
        return DomImportFloor(args[2], args[3], args[4]);
    if (args.size() == 6 && args[0] == "export" && args[1] == "dom")
        return DomExportFloor(args[3], args[4], args[5]);
#endif
    if (args.size() >= 2 && (args[0] == "import" || args[0] == "export")) {
        const std::vector<std::string> walkers = Walkers();
        if (std::find(walkers.begin(), walkers.end(), args[1]) == walkers.end()) {
            std::cerr << "pasarela-floor: this build has no walk '" << args[1] << "'\n";
            return 64;
        }
    }
    if (args.size() == 5 && args[0] == "import")
        return ImportFloor(args[1], args[2], args[3], args[4]);
    if (args.size() == 6 && args[0] == "export")
        return ExportFloor(args[1], args[2], args[3], args[4], args[5]);
    std::cerr << "usage: pasarela-floor import WALK FILE.xml TABLE_DIR SCRATCH_DIR\n"
                 "       pasarela-floor export WALK FILE.xml SOLUC.DBF OUTPUT.xml SCRATCH_DIR\n"
                 "       pasarela-floor walkers   (the walks this build has: expat, libxml2, scan, raw, dom)\n";
    return 64;
}
