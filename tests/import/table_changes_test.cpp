/*
 * Tests the comparison an import makes between the tables already in a folder and the tables it
 * has just built. For each table it counts the rows that are new and gone by their codes, and it
 * names the first of those codes in the report. Most cases write an earlier and a built table with
 * WriteTable, then run CompareWithEarlierTables once under each entry of kLimits. They read the
 * result through RunReport::ComparisonOf, turned into one line by Describe or Named, so a limit
 * that disagrees shows in the failure. The last two tests go through a whole Import, where the
 * earlier tables are those of the working folder.
 */
#include "import/table_changes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "dbf/dbf_table.h"
#include "dbf/dbf_test_support.h"
#include "import/import_test_support.h"
#include "orlavi/orlavi_tables.h"
#include "test_support.h"

namespace pasarela {
namespace {

using Earlier = RunReport::Comparison::Earlier;

// The comparison in one line, so a failing row shows it whole.
std::string Describe(const RunReport::Comparison* comparison)
{
    if (comparison == nullptr)
        return "<none>";
    // Only a compared table carries counts: the other two cases return their own text, and
    // Compared breaks out to the counts below.
    switch (comparison->earlier) {
    case Earlier::Missing:
        return "missing";
    case Earlier::Unreadable:
        return "unreadable: " + comparison->problem;
    case Earlier::Compared:
        break;
    }
    // For a replaced teacher this gives "added 1, gone 1".
    return "added " + std::to_string(comparison->added) + ", gone " + std::to_string(comparison->gone);
}

// The codes the comparison names, new then gone, each list with how many codes it stands for.
std::string Named(const RunReport::Comparison* comparison)
{
    if (comparison == nullptr)
        return "<none>";
    // The count is printed beside the listed codes because the list may hold fewer than the count:
    // in the large-school case 1500 codes are new but only 50 are listed.
    const auto list = [](const std::vector<std::string>& codes, std::size_t count) {
        std::string text = std::to_string(count) + " [";
        for (std::size_t i = 0; i < codes.size(); ++i)
            text += (i == 0 ? "" : " | ") + codes[i];
        return text + "]";
    };
    // For one replaced teacher this yields "+1 [NEW  Nieto, Eva] -1 [LMM  Mora, Luis]".
    return "+" + list(comparison->addedCodes, comparison->addedCodeCount) + " -" +
           list(comparison->goneCodes, comparison->goneCodeCount);
}

// As an import compares; with so little memory that a table is counted a part at a time
// from the file written aside from its first rows; and with memory for the first rows
// only, so that codes already counted go aside with their balances. All must agree.
const ComparisonLimits kLimits[] = {{}, {.codesInMemory = 2}, {.codesInMemory = 20}};

// "T<first>" to "T<last - 1>".
std::vector<std::string> Codes(int first, int last)
{
    std::vector<std::string> codes;
    // The end is excluded: Codes(0, 3) gives T0, T1 and T2.
    for (int n = first; n < last; ++n)
        codes.push_back("T" + std::to_string(n));
    return codes;
}

std::vector<std::string> Reversed(std::vector<std::string> codes)
{
    // The vector is taken by value, so the caller's copy keeps its order.
    std::reverse(codes.begin(), codes.end());
    return codes;
}

// `count` rows of `code` before `rest`.
std::vector<std::string> Repeated(const std::string& code, int count, std::vector<std::string> rest)
{
    // The copies go in front: Repeated("ARG", 2, {"T0"}) gives ARG, ARG, T0.
    rest.insert(rest.begin(), static_cast<std::size_t>(count), code);
    return rest;
}

// The names of the files in `folder`: what the comparison leaves behind.
std::vector<std::string> ListDir(const fs::path& folder)
{
    std::vector<std::string> names;
    // Every entry of the folder is listed, so a file the comparison wrote aside and left in the
    // built folder would fail the test that reads this.
    for (const fs::directory_entry& item : fs::directory_iterator(folder))
        names.push_back(item.path().filename().string());
    return names;
}

// The fixture gives each test two subfolders of folder_, one for the earlier tables and one for
// the built tables, both created before the test runs.
class TableChangesTest : public test::ImportTest {
protected:
    // A table with the registry's fields, one row per element of `rows`, each a value per
    // named field.
    static void WriteTable(const fs::path& path, std::string_view name,
                           const std::vector<std::vector<std::pair<std::string, std::string>>>& rows)
    {
        // The file gets the full field list registered for `name`, so a row may name only some
        // fields and the rest stay as created.
        DbfTable::Create(path, ImportedTableNamed(name).fields);
        DbfTable table = DbfTable::Open(path, test::ReadWrite());
        for (const auto& row : rows) {
            // Each row is begun by Append and ended by Post before the next one starts.
            table.Append();
            for (const auto& [field, value] : row)
                table.SetString(table.FieldIndex(field), value);
            table.Post();
        }
        table.Close();
    }

    static void WriteTeachers(const fs::path& path, const std::vector<std::string>& codes)
    {
        std::vector<std::vector<std::pair<std::string, std::string>>> rows;
        // Every name is "Nombre de " plus the code, which NamedTeachers rebuilds for the expected
        // text.
        for (const std::string& code : codes)
            rows.push_back({{"ABREV", code}, {"NOMBRE", "Nombre de " + code}});
        WriteTable(path, "PROFT", rows);
    }

    fs::path Earlier() const { return folder_ / "antes"; }
    fs::path Built() const { return folder_ / "ahora"; }
    void SetUp() override
    {
        // The base SetUp runs first, because folder_ is used by the two folders created next.
        test::ImportTest::SetUp();
        fs::create_directory(Earlier());
        fs::create_directory(Built());
    }
};

// "T<first>  Nombre de T<first>" and on, as the comparison names the rows of WriteTeachers.
std::string NamedTeachers(const std::vector<std::string>& codes)
{
    std::string text;
    for (std::size_t i = 0; i < codes.size(); ++i)
        text += (i == 0 ? "" : " | ") + codes[i] + "  Nombre de " + codes[i];
    return text;
}

TEST_F(TableChangesTest, CountsRowsNewAndGoneByCode)
{
    const fs::path earlier = Earlier();
    const fs::path built = Built();
    struct Case {
        const char* name;
        std::vector<std::string> earlier;
        std::vector<std::string> built;
        std::string expected;
    };
    // Rows are counted as a multiset of codes. In the "one code on many rows" case, 16 ARG rows
    // before and 1 after give 15 gone, and T10 to T15 give 6 added. In the large school, T1500 to
    // T2999 are on both sides, which leaves 1500 each way.
    const Case cases[] = {
        {"the same codes in another order", {"ARG", "LMM", "PQR"}, {"PQR", "ARG", "LMM"}, "added 0, gone 0"},
        {"one teacher replaced", {"ARG", "LMM"}, {"ARG", "NEW"}, "added 1, gone 1"},
        {"a file with no teachers", {"ARG", "LMM", "PQR"}, {}, "added 0, gone 3"},
        {"into an empty table", {}, {"ARG", "LMM"}, "added 2, gone 0"},
        {"rows, not codes, are counted", {"ARG", "ARG", "LMM"}, {"ARG", "LMM", "LMM"}, "added 1, gone 1"},
        {"letter case tells codes apart", {"arg"}, {"ARG"}, "added 1, gone 1"},
        {"a large school, half its teachers replaced", Codes(0, 3000), Codes(1500, 4500), "added 1500, gone 1500"},
        {"one code on many rows, then others", Repeated("ARG", 16, Codes(0, 10)), Repeated("ARG", 1, Codes(0, 16)),
         "added 6, gone 15"},
        {"a large school in reverse order", Codes(0, 3000), Reversed(Codes(0, 3000)), "added 0, gone 0"},
    };
    // Both tables are written once per case, and the same pair is compared under every limit, so
    // every limit must give the same line.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteTeachers(earlier / "PROFT.DBF", c.earlier);
        WriteTeachers(built / "PROFT.DBF", c.built);
        for (const ComparisonLimits& limits : kLimits) {
            SCOPED_TRACE("codes in memory: " + std::to_string(limits.codesInMemory));
            RunReport report;

            CompareWithEarlierTables(earlier, built, report, limits);

            EXPECT_EQ(Describe(report.ComparisonOf("PROFT")), c.expected);
            // AULAT is in neither folder, so it is reported as missing rather than as zero
            // changes.
            EXPECT_EQ(Describe(report.ComparisonOf("AULAT")), "missing");
            // Even when a limit of 2 codes forces the counts aside, nothing but the built table
            // may remain in the built folder.
            EXPECT_THAT(ListDir(built), ::testing::UnorderedElementsAre("PROFT.DBF"));
        }
    }
}

TEST_F(TableChangesTest, AnotherProgramsTableIsComparedByItsCodesAsRead)
{
    const fs::path earlier = Earlier();
    const fs::path built = Built();
    // The built table stays the same for every case below; only the earlier file is replaced.
    WriteTeachers(built / "PROFT.DBF", {"ARG", "NEW", "MUÑOZ", "LMM"});
    struct Case {
        const char* name;
        test::DbfBuilder theirs;
        // The gone row is named with its NOMBRE only in the case whose table has that field.
        std::string gone;  // PQR as named: with its name where the table has the field
    };
    // Each holds MUÑOZ, ARG filled with NULs, a deleted LMM and PQR: 2 rows added, 1 gone.
    const Case cases[] = {
        {"dBase III in code page 850 (0xA5 is Ñ), a wider code field",
         {.version = 0x03,
          .languageId = 0x02,
          .fields = {{"NOMBRE", 'C', 12}, {"ABREV", 'C', 20}},
          .rows = {{' ', {"Uno", "MU\xA5OZ"}},
                   {' ', {"Dos", std::string("ARG\0\0\0", 6)}},
                   {'*', {"Borrado", "LMM"}},
                   {' ', {"Tres", "PQR"}}}},
         "PQR  Tres"},
        // Rows side by side with ours whose bytes differ only in the fill.
        {"dBase III in Windows-1252, the code field as wide as ours",
         {.version = 0x03,
          .languageId = 0x57,
          .fields = {{"ABREV", 'C', 10}},
          .rows = {{' ', {std::string("ARG\0\0\0\0\0\0\0", 10)}},
                   {' ', {"PQR"}},
                   {' ', {"MU\xD1OZ"}},
                   {'*', {"LMM"}}}},
         "PQR"},
    };
    // The count works as follows. MUÑOZ matches once its code page is read, and ARG matches
    // despite its NUL fill. The deleted LMM does not count, so LMM is new together with NEW, and
    // PQR is gone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Build returns the raw bytes of a table as another program would write it, with its own
        // version byte, language id and field widths.
        test::WriteFileBytes(earlier / "PROFT.DBF", c.theirs.Build());
        for (const ComparisonLimits& limits : kLimits) {
            RunReport report;

            CompareWithEarlierTables(earlier, built, report, limits);

            EXPECT_EQ(Describe(report.ComparisonOf("PROFT")), "added 2, gone 1");
            // The new codes are listed in the built table's order, NEW before LMM.
            EXPECT_EQ(Named(report.ComparisonOf("PROFT")),
                      "+2 [NEW  Nombre de NEW | LMM  Nombre de LMM] -1 [" + c.gone + "]");
        }
    }
}

// An assignment is matched by its four codes, so a change in HORAS alone is neither new nor gone.
TEST_F(TableChangesTest, AssignmentsAreComparedBySubjectActivityTeacherAndGroup)
{
    const fs::path earlier = Earlier();
    const fs::path built = Built();
    using Assignment = std::vector<std::pair<std::string, std::string>>;
    const Assignment kept = {{"CASIG", "MAT"}, {"CTAREA", "LEC"}, {"CPROF", "ARG"}, {"CGRUP", "1A"}, {"HORAS", "3"}};
    WriteTable(earlier / "ASIGT.DBF", "ASIGT",
               {kept, {{"CASIG", "MAT"}, {"CTAREA", "LEC"}, {"CPROF", "LMM"}, {"CGRUP", "1B"}}});
    // The hours change, which is no new assignment; the second goes to another teacher.
    WriteTable(built / "ASIGT.DBF", "ASIGT",
               {{{"CASIG", "MAT"}, {"CTAREA", "LEC"}, {"CPROF", "ARG"}, {"CGRUP", "1A"}, {"HORAS", "4"}},
                {{"CASIG", "MAT"}, {"CTAREA", "LEC"}, {"CPROF", "NEW"}, {"CGRUP", "1B"}}});
    for (const ComparisonLimits& limits : kLimits) {
        RunReport report;

        CompareWithEarlierTables(earlier, built, report, limits);

        // The pair with LMM in group 1B is gone and the pair with NEW is new, while the row whose
        // hours changed from 3 to 4 counts as kept.
        EXPECT_EQ(Describe(report.ComparisonOf("ASIGT")), "added 1, gone 1");
        // In the words of the assignments' notices.
        EXPECT_EQ(Named(report.ComparisonOf("ASIGT")),
                  "+1 [materia MAT, actividad LEC, profesor NEW, grupo 1B] "
                  "-1 [materia MAT, actividad LEC, profesor LMM, grupo 1B]");
    }
}

TEST_F(TableChangesTest, AssignmentCodesAreToldApartFieldByField)
{
    const fs::path earlier = Earlier();
    const fs::path built = Built();
    // The same letters split differently between the fields, even around a control
    // character that another program may have left in a code.
    WriteTable(earlier / "ASIGT.DBF", "ASIGT",
               {{{"CASIG", "AB"}, {"CTAREA", "C"}}, {{"CASIG", "X\x1F"}, {"CTAREA", "Y"}}, {{"CPROF", "P"}}});
    WriteTable(built / "ASIGT.DBF", "ASIGT",
               {{{"CASIG", "A"}, {"CTAREA", "BC"}}, {{"CASIG", "X"}, {"CTAREA", "\x1FY"}}, {{"CPROF", "P"}}});
    for (const ComparisonLimits& limits : kLimits) {
        RunReport report;

        CompareWithEarlierTables(earlier, built, report, limits);

        // The first two rows differ field by field, which gives 2 each way; the third row, with
        // only CPROF P, is the same on both sides.
        EXPECT_EQ(Describe(report.ComparisonOf("ASIGT")), "added 2, gone 2");
    }
}

TEST_F(TableChangesTest, NamesTheFirstCodesNewAndGoneInTheirTablesOrder)
{
    using Teacher = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* name;
        std::vector<Teacher> earlier;
        std::vector<Teacher> built;
        std::string named;
    };
    // The same rows as WriteTeachers writes, kept as values so a case can list them for
    // WriteTable.
    const auto teachers = [](const std::vector<std::string>& codes) {
        std::vector<Teacher> rows;
        for (const std::string& code : codes)
            rows.push_back({{"ABREV", code}, {"NOMBRE", "Nombre de " + code}});
        return rows;
    };
    // In the second case the built ARG matches the earlier one, so ARG is named at its second row.
    // Its new rows in order are B, A, B and ARG, giving three codes named in that order. In the
    // last case the first 50 new codes in built order are T3000 to T3049. The first 50 gone codes
    // in the reversed earlier order run from T1499 down to T1450.
    const Case cases[] = {
        {"one teacher replaced",
         {{{"ABREV", "ARG"}, {"NOMBRE", "Ruiz Gil, Ana"}}, {{"ABREV", "LMM"}, {"NOMBRE", "Mora, Luis"}}},
         {{{"ABREV", "ARG"}, {"NOMBRE", "Ruiz Gil, Ana"}}, {{"ABREV", "NEW"}, {"NOMBRE", "Nieto, Eva"}}},
         "+1 [NEW  Nieto, Eva] -1 [LMM  Mora, Luis]"},
        {"a code on several rows is named once, where it first is", teachers({"ARG"}),
         teachers({"ARG", "B", "A", "B", "ARG"}), "+3 [B  Nombre de B | A  Nombre de A | ARG  Nombre de ARG] -0 []"},
        // Another program's line break would break the report's line.
        {"a name stays on its line, a code without one stands alone", {},
         {{{"ABREV", "X"}, {"NOMBRE", "Ana\r\nGil"}}, {{"ABREV", "Y"}}}, "+2 [X  Ana  Gil | Y] -0 []"},
        // The first 50 in each table's order, whatever order the codes are counted in.
        {"half a large school replaced, the earlier table in reverse", teachers(Reversed(Codes(0, 3000))),
         teachers(Codes(1500, 4500)),
         "+1500 [" + NamedTeachers(Codes(3000, 3050)) + "] -1500 [" + NamedTeachers(Reversed(Codes(1450, 1500))) +
             "]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case replaces both PROFT tables before the limits are tried.
        WriteTable(Earlier() / "PROFT.DBF", "PROFT", c.earlier);
        WriteTable(Built() / "PROFT.DBF", "PROFT", c.built);
        for (const ComparisonLimits& limits : kLimits) {
            SCOPED_TRACE("codes in memory: " + std::to_string(limits.codesInMemory));
            RunReport report;

            CompareWithEarlierTables(Earlier(), Built(), report, limits);

            EXPECT_EQ(Named(report.ComparisonOf("PROFT")), c.named);
        }
    }
}

// A broken earlier table must not stop the import: it is reported as unreadable, with its path and
// the problem, and the new tables are still written.
TEST_F(TableChangesTest, EarlierTableThatCannotBeReadIsSaidAndTheImportGoesOn)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> write;
        std::string problem;
    };
    const Case cases[] = {
        {"not a table", [](const fs::path& path) { test::WriteFileBytes(path, "cambiado a mano"); },
         "no es una tabla dBase"},
        {"a table without the code field",
         [](const fs::path& path) {
             // A real dBase table, but with only NOMBRE, so the comparison finds no ABREV to count
             // by.
             const FieldSpec fields[] = {{"NOMBRE", FieldKind::Character, 20}};
             DbfTable::Create(path, fields);
         },
         "no tiene el campo 'ABREV'"},
    };
    // A first import puts the tables in the working folder, for the later imports to compare
    // against.
    Import(test::SmallSchool());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only PROFT in the working folder is broken; the import that follows writes it anew, so
        // the next case starts again from whole tables.
        c.write(TablePath("PROFT"));

        const RunReport report = Import(test::SmallSchool());

        EXPECT_THAT(Describe(report.ComparisonOf("PROFT")),
                    AllOf(StartsWith("unreadable: "), HasSubstr("PROFT.DBF"), HasSubstr(c.problem)));
        // PROFT was still written, with the teachers of the small school.
        EXPECT_EQ(ReadColumn("PROFT", "ABREV"), (std::vector<std::string>{"ARG", "LMM"}));
        // The other tables are compared as usual, and an unchanged school gives no changes.
        EXPECT_EQ(Describe(report.ComparisonOf("AULAT")), "added 0, gone 0");
    }
}

TEST_F(TableChangesTest, ImportAndCheckCompareWithTheTablesInTheWorkingFolder)
{
    // The working folder starts empty, so the first import finds every table missing.
    const RunReport first = Import(test::SmallSchool());
    for (const ImportedTable& table : kImportedTables)
        EXPECT_EQ(Describe(first.ComparisonOf(std::string(table.name))), "missing") << table.name;

    // The school with teacher NEW in place of LMM, under the same name, changes PROFT and one
    // assignment.
    ImportOptions check = OptionsFor(test::SmallSchool({.teacher = "NEW"}));
    check.checkOnly = true;
    // The check runs before the second import and reports the same changes. If the check had
    // replaced the tables, the second import would have found no change.
    const RunReport checked = RunImport(check);
    const RunReport second = Import(test::SmallSchool({.teacher = "NEW"}));

    for (const RunReport* report : {&checked, &second}) {
        EXPECT_EQ(Describe(report->ComparisonOf("PROFT")), "added 1, gone 1");
        EXPECT_EQ(Named(report->ComparisonOf("PROFT")), "+1 [NEW  Luis, Mora] -1 [LMM  Luis, Mora]");
        EXPECT_EQ(Describe(report->ComparisonOf("ASIGT")), "added 1, gone 1");
        EXPECT_EQ(Named(report->ComparisonOf("ASIGT")), "+1 [materia MAT, actividad LEC, profesor NEW, grupo 1B] "
                                                         "-1 [materia MAT, actividad LEC, profesor LMM, grupo 1B]");
        EXPECT_EQ(Describe(report->ComparisonOf("GRUPOST")), "added 0, gone 0");
    }
    // This import compares against the tables the second import wrote, which match the new school.
    const RunReport again = Import(test::SmallSchool({.teacher = "NEW"}));
    EXPECT_EQ(Describe(again.ComparisonOf("PROFT")), "added 0, gone 0");
}

}  // namespace
}  // namespace pasarela
