// The outcome of an import and of an export for every file of the golden corpus
// (golden_corpus.h), against the table kept in tests/import/golden/outcomes.txt: per file,
// the import's exit (which error, with its exact message) or a hash of each of the six
// tables' bytes and of the report's rows and notices, and likewise the export's exit or a
// hash of the file it writes and of its report. The table pins what a change of the reading
// code must leave exactly as it was. Beside it, tests/import/golden/contents.txt holds what
// each hash stands for, once per hash: a table's fields and rows as a dump gives them, a
// report's rows and notices, the text of an export's file. A changed outcome is told by
// them: the first rows where the dumps part, the notices per reason that changed.
//
// To record both again (after a change of outcome made on purpose, never to make a failure
// go away unexamined), run the test with PASARELA_GOLDEN_RECORD=1 in the environment, e.g.
//
//   PASARELA_GOLDEN_RECORD=1 PASARELA_SOURCE_DIR=$PWD build/linux/pasarela_tests --gtest_filter='GoldenOutcomes*'
//
// It then rewrites them instead of comparing, and fails so that a recording run is never
// taken for a passing one; review the diff before committing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dbf/dbf_table.h"
#include "dbf/dbf_test_support.h"
#include "export/export_run.h"
#include "import/golden_corpus.h"
#include "import/import_run.h"
#include "orlavi/orlavi_tables.h"
#include "os/environment.h"
#include "os/error.h"
#include "os/file.h"
#include "robustness/robustness_test_support.h"
#include "text/text.h"
#include "xml/xml_encoding.h"
#include "xml/xml_reader.h"

namespace pasarela {
namespace {

namespace fs = std::filesystem;

std::string Hash(std::string_view bytes)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); !from.empty() && at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// A text as one line of the contents: its line ends and tabs spelled out, no blanks at its end.
std::string OneLine(std::string text)
{
    ReplaceAll(text, "\r", "\\r");
    ReplaceAll(text, "\n", "\\n");
    ReplaceAll(text, "\t", "\\t");
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// What the hashes of an outcome stand for, by the outcome's words for them ("PROFT:<hash>",
// "report:<hash>/<notices>", "output:<hash>"): lines a person can read and compare.
using Contents = std::map<std::string, std::vector<std::string>>;

// An outcome as the table keeps it, and what its hashes stand for.
struct Outcome {
    std::string line;
    Contents contents;
};

// A table's bytes without what changes from day to day: the date of last update.
std::string TableHash(const fs::path& path)
{
    std::error_code ec;
    if (!fs::exists(path, ec))
        return "none";
    std::string bytes = test::ReadBytes(path);
    for (std::size_t i = 1; i < 4 && i < bytes.size(); ++i)
        bytes[i] = '\0';
    return Hash(bytes);
}

// A table as its dump shows it: the fields with type and size, then each live record's values.
std::vector<std::string> TableContents(const fs::path& path)
{
    try {
        DbfTable table = DbfTable::Open(path);
        std::string fields = "fields:";
        for (const DbfField& field : table.Fields())
            fields += " " + field.name + " " + std::string(1, field.type) + std::to_string(field.length) +
                      (field.decimals != 0 ? "." + std::to_string(field.decimals) : "");
        std::vector<std::string> lines{fields};
        for (table.First(); !table.Eof(); table.Next()) {
            std::string row;
            for (std::size_t field = 0; field < table.Fields().size(); ++field)
                row += (field == 0 ? "" : " | ") + table.AsString(field);
            lines.push_back(OneLine(row));
        }
        return lines;
    } catch (const Error& e) {
        return {std::string("cannot be read: ") + e.what()};
    }
}

// The text of an export's file in UTF-8, whatever it was saved in, a line per element.
std::vector<std::string> OutputContents(const std::string& bytes)
{
    std::string text = bytes;
    const ByteOrder order = DetectByteOrder(bytes);
    if (order.utf16) {
        text = Utf16ToUtf8(std::string_view(bytes).substr(order.markSize), order.bigEndian);
    } else {
        for (std::size_t at = 0; at < bytes.size();) {
            const Utf8Char read = ReadUtf8Char(std::string_view(bytes).substr(at));
            if (read.codePoint == kMalformedUtf8) {
                text = DecodeToUtf8(bytes, CodePage::Windows1252);
                break;
            }
            at += read.length;
        }
    }
    ReplaceAll(text, "><", ">\n<");
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(OneLine(line));
    }
    return lines;
}

// The outcome's word for a report ("report:<hash>/<notices>"), and what it stands for: the
// rows of each table, then every notice.
std::string ReportWord(const RunReport& report, const std::vector<std::string>& tables, Contents& contents)
{
    std::string text;
    std::string rows = "rows:";
    for (const std::string& table : tables) {
        text += table + "=" + std::to_string(report.Rows(table)) + "\n";
        rows += " " + table + "=" + std::to_string(report.Rows(table));
    }
    std::vector<std::string> lines{rows};
    for (const RunReport::Notice& notice : report.Notices()) {
        text += notice.table + "|" + notice.reason + "|" + notice.entry + "\n";
        lines.push_back(OneLine(notice.table + " | " + notice.reason + " | " + notice.entry));
    }
    const std::string word = "report:" + Hash(text) + "/" + std::to_string(report.Notices().size());
    contents[word] = std::move(lines);
    return word;
}

// The contents as the file keeps them: "== <word>", then its lines, each indented by two
// spaces, so no line of a table can pass for a word.
void WriteContents(const fs::path& path, const Contents& contents)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const auto& [word, lines] : contents) {
        out << "== " << word << "\n";
        for (const std::string& line : lines)
            out << "  " << line << "\n";
    }
    ASSERT_TRUE(out.good()) << "cannot write " << path.string();
}

Contents ReadContents(const fs::path& path)
{
    Contents contents;
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string>* lines = nullptr;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.starts_with("== "))
            lines = &contents[line.substr(3)];
        else if (lines != nullptr && line.starts_with("  "))
            lines->push_back(line.substr(2));
    }
    return contents;
}

// Where two contents part: the first lines that differ, both sides, and how long each is.
std::string FirstDifference(const std::vector<std::string>& golden, const std::vector<std::string>& now)
{
    std::size_t first = 0;
    while (first < golden.size() && first < now.size() && golden[first] == now[first])
        ++first;
    if (first == golden.size() && first == now.size())
        return " the same lines; the bytes differ where a dump does not look";
    std::string text = " differs from line " + std::to_string(first + 1) + " on (golden " +
                       std::to_string(golden.size()) + " lines, now " + std::to_string(now.size()) + "):";
    for (std::size_t i = first; i < first + 3 && (i < golden.size() || i < now.size()); ++i) {
        text += "\n      golden: " + (i < golden.size() ? golden[i] : "(no more lines)");
        text += "\n      now:    " + (i < now.size() ? now[i] : "(no more lines)");
    }
    return text;
}

// A report's notices counted per table and reason.
std::map<std::string, std::size_t> NoticesPerReason(const std::vector<std::string>& lines)
{
    std::map<std::string, std::size_t> counts;
    for (std::size_t i = 1; i < lines.size(); ++i)
        ++counts[lines[i].substr(0, lines[i].rfind(" | "))];
    return counts;
}

// How two reports differ: the rows of each table, then the notices per reason; the first
// notices that differ when the counts agree.
std::string ReportDifference(const std::vector<std::string>& golden, const std::vector<std::string>& now)
{
    std::string text;
    if (golden.empty() || now.empty() || golden[0] != now[0])
        text += "\n      golden " + (golden.empty() ? "?" : golden[0]) + "\n      now    " + (now.empty() ? "?" : now[0]);
    std::map<std::string, std::size_t> counts = NoticesPerReason(golden);
    const std::map<std::string, std::size_t> nowCounts = NoticesPerReason(now);
    for (const auto& [reason, count] : nowCounts)
        counts.try_emplace(reason, 0);
    std::string reasons;
    for (const auto& [reason, count] : counts) {
        const auto found = nowCounts.find(reason);
        const std::size_t nowCount = found == nowCounts.end() ? 0 : found->second;
        if (count != nowCount)
            reasons += "\n      " + reason + ": " + std::to_string(count) + " -> " + std::to_string(nowCount);
    }
    if (!reasons.empty())
        return text + "\n    notices per reason, golden -> now:" + reasons;
    if (!text.empty())
        return text;
    return "\n    the same notices per reason; the notices named:" + FirstDifference(golden, now);
}

// What differs between the golden outcome and today's, word by word: the first rows where
// a table's or a file's dumps part, the notices per reason of a report.
std::string WhatDiffers(const std::string& golden, const std::string& now, const Contents& goldenContents,
                        const Contents& nowContents)
{
    if (!golden.starts_with("ok ") || !now.starts_with("ok "))
        return "\n  golden: " + golden + "\n  now:    " + now;
    std::istringstream goldenWords(golden);
    std::istringstream nowWords(now);
    std::string text;
    for (std::string was, is; goldenWords >> was && nowWords >> is;) {
        if (was == is)
            continue;
        const std::string name = was.substr(0, was.find(':'));
        const auto wasContents = goldenContents.find(was);
        const auto isContents = nowContents.find(is);
        if (wasContents == goldenContents.end() || isContents == nowContents.end()) {
            text += "\n  " + name + ": golden " + was + ", now " + is + " (no contents kept for the golden one)";
            continue;
        }
        text += "\n  " + name + ":" +
                (name == "report" ? ReportDifference(wasContents->second, isContents->second)
                                  : FirstDifference(wasContents->second, isContents->second));
    }
    return text;
}

std::string ErrorKind(const std::exception& e)
{
    if (dynamic_cast<const XmlParseError*>(&e) != nullptr)
        return "XmlParseError";
    if (dynamic_cast<const MissingInputError*>(&e) != nullptr)
        return "MissingInputError";
    if (dynamic_cast<const FileInUseError*>(&e) != nullptr)
        return "FileInUseError";
    if (dynamic_cast<const FileNotFoundError*>(&e) != nullptr)
        return "FileNotFoundError";
    if (dynamic_cast<const NoPermissionError*>(&e) != nullptr)
        return "NoPermissionError";
    if (dynamic_cast<const Error*>(&e) != nullptr)
        return "Error";
    return "std::exception";
}

class GoldenOutcomesTest : public test::TempFolderTest {
protected:
    void SetUp() override
    {
        const std::optional<std::string> source = GetEnvironment("PASARELA_SOURCE_DIR");
        if (!source || source->empty())
            GTEST_SKIP() << "PASARELA_SOURCE_DIR (the source tree) is not set; ctest sets it";
        sourceDir_ = PathFromUtf8(*source);
        TempFolderTest::SetUp();
        dataDir_ = folder_ / "datos";
        importDir_ = folder_ / "VTEMP";
        exportDir_ = folder_ / "EXPORT";
        fs::create_directories(dataDir_);
        fs::create_directories(exportDir_);
        xml_ = dataDir_ / "dasteno.xml";

        // The tables every export meets: a generated school and a timetable naming its
        // groups, subjects, teachers and rooms.
        const fs::path school = folder_ / "escuela.xml";
        test::WriteBytes(school, test::GeneratedSchool(10, "exportación"));
        ImportOptions options;
        options.xmlFile = school;
        options.workingDir = exportDir_;
        RunImport(options);
        // The corpus holds many schools' files, each exported through these tables: as
        // tables written before the school was recorded, so the outcomes stay the translation's.
        fs::remove(exportDir_ / kSchoolRecordName);
        test::WriteSolution(exportDir_ / "SOLUC.DBF", 40, 10);
    }

    // The placeholders that make messages the same on every machine.
    std::string Normalised(std::string message) const
    {
        ReplaceAll(message, DisplayPath(xml_), "<archivo>");
        ReplaceAll(message, DisplayPath(ExportOutputPath(xml_)), "<salida>");
        ReplaceAll(message, DisplayPath(importDir_), "<vtemp>");
        ReplaceAll(message, DisplayPath(exportDir_), "<vtemp>");
        ReplaceAll(message, DisplayPath(folder_), "<carpeta>");
        ReplaceAll(message, "\r", "\\r");
        ReplaceAll(message, "\n", "\\n");
        return message;
    }

    Outcome ImportOutcome() const
    {
        std::error_code ec;
        fs::remove_all(importDir_, ec);
        fs::create_directories(importDir_);
        ImportOptions options;
        options.xmlFile = xml_;
        options.workingDir = importDir_;
        options.decimalSeparator = ',';
        try {
            const RunReport report = RunImport(options);
            Outcome outcome{"ok", {}};
            for (const std::string& table : ImportedTableNames()) {
                const fs::path path = importDir_ / (table + ".DBF");
                const std::string word = table + ":" + TableHash(path);
                outcome.line += " " + word;
                if (fs::exists(path, ec))
                    outcome.contents[word] = TableContents(path);
            }
            outcome.line += " " + ReportWord(report, ImportedTableNames(), outcome.contents);
            return outcome;
        } catch (const std::exception& e) {
            return {ErrorKind(e) + ": " + Normalised(e.what()), {}};
        }
    }

    Outcome ExportOutcome() const
    {
        ExportOptions options;
        options.xmlFile = xml_;
        options.workingDir = exportDir_;
        options.now = [] { return std::chrono::system_clock::time_point(std::chrono::hours(24 * 20000)); };
        options.formatDate = [](std::chrono::system_clock::time_point) { return std::string("05/10/2024 09:30:00"); };
        std::error_code ec;
        fs::remove(ExportOutputPath(xml_), ec);
        try {
            const ExportResult result = RunExport(options);
            const std::string bytes = test::ReadBytes(result.outputFile);
            Outcome outcome{"ok output:" + Hash(bytes), {}};
            outcome.contents["output:" + Hash(bytes)] = OutputContents(bytes);
            outcome.line += " " + ReportWord(result.report, {"SOLUC", "dsolucion"}, outcome.contents);
            return outcome;
        } catch (const std::exception& e) {
            return {ErrorKind(e) + ": " + Normalised(e.what()), {}};
        }
    }

    fs::path sourceDir_;
    fs::path dataDir_;
    fs::path importDir_;
    fs::path exportDir_;
    fs::path xml_;
};

TEST_F(GoldenOutcomesTest, EveryFileOfTheCorpusKeepsItsImportAndExportOutcome)
{
    const fs::path tablePath = sourceDir_ / "tests" / "import" / "golden" / "outcomes.txt";
    const fs::path contentsPath = sourceDir_ / "tests" / "import" / "golden" / "contents.txt";
    const std::vector<test::golden::CorpusFile> corpus = test::golden::GoldenCorpus(sourceDir_);

    std::vector<std::string> lines;
    Contents contents;
    std::map<std::string, std::size_t> seen;
    for (const test::golden::CorpusFile& file : corpus) {
        ASSERT_EQ(seen[file.name]++, 0u) << "two files of the corpus are named " << file.name;
        test::WriteBytes(xml_, file.bytes);
        for (const auto& [direction, outcome] : {std::pair{"import", ImportOutcome()}, std::pair{"export", ExportOutcome()}}) {
            lines.push_back(file.name + "\t" + direction + "\t" + outcome.line);
            contents.insert(outcome.contents.begin(), outcome.contents.end());
        }
    }

    const std::optional<std::string> record = GetEnvironment("PASARELA_GOLDEN_RECORD");
    if (record && *record == "1") {
        fs::create_directories(tablePath.parent_path());
        std::ofstream out(tablePath, std::ios::binary | std::ios::trunc);
        for (const std::string& line : lines)
            out << line << "\n";
        ASSERT_TRUE(out.good()) << "cannot write " << tablePath.string();
        WriteContents(contentsPath, contents);
        FAIL() << "recorded " << corpus.size() << " files' outcomes into " << tablePath.string() << " and "
               << contentsPath.filename().string()
               << " (PASARELA_GOLDEN_RECORD=1): review the change and run again without it";
    }

    std::ifstream in(tablePath, std::ios::binary);
    ASSERT_TRUE(in.good()) << "no golden table at " << tablePath.string() << "; record it with PASARELA_GOLDEN_RECORD=1";
    std::map<std::string, std::string> expected;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::size_t second = line.find('\t', line.find('\t') + 1);
        expected[line.substr(0, second)] = line;
    }
    const Contents golden = ReadContents(contentsPath);
    std::size_t differing = 0;
    for (const std::string& actual : lines) {
        const std::size_t second = actual.find('\t', actual.find('\t') + 1);
        const std::string key = actual.substr(0, second);
        const auto found = expected.find(key);
        if (found == expected.end()) {
            ADD_FAILURE() << "not in the golden table: " << actual;
            ++differing;
            continue;
        }
        if (found->second != actual) {
            std::string name = key;
            ReplaceAll(name, "\t", " ");
            ADD_FAILURE() << "outcome changed: " << name
                          << WhatDiffers(found->second.substr(second + 1), actual.substr(second + 1), golden, contents);
            ++differing;
        }
        expected.erase(found);
    }
    for (const auto& [key, gone] : expected)
        ADD_FAILURE() << "in the golden table but no longer in the corpus: " << gone;
    EXPECT_EQ(differing, 0u) << "of " << lines.size() << " outcomes";
}

}  // namespace
}  // namespace pasarela
