/*
 * Tests RecordSpool, which stores records built with SpoolRecord and gives them back in order
 * through Replay, as SpoolRecordReader. It can keep them in memory, in a temporary file, or in a
 * file at a given path, depending on its constructor and block size. AppendAll writes each record
 * as a number, a text and the text's length, and ReplayAll reads them back and checks that length,
 * so a reader out of step fails. Other tests cover which spool owns its named file across moves,
 * writes made to fail by FailNthWrite, and records or files cut short.
 */
#include "os/record_spool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "dbf/dbf_test_support.h"
#include "os/error.h"
#include "os/write_fault.h"

namespace pasarela {
namespace {

// One record of the tests: a number and a text, then the text's length as a number again,
// so a record read out of step shows.
struct Written {
    std::uint32_t number;
    std::string text;
};

std::vector<Written> SomeRecords()
{
    std::vector<Written> records;
    for (std::uint32_t i = 0; i < 300; ++i)
        records.push_back({i * 7919, std::string(i % 13, static_cast<char>('a' + i % 26))});
    records[0].text.clear();                       // an empty text
    records[150].text = std::string(20000, 'L');   // longer than any block read back
    records[151].text = std::string("dos\0partes", 10);  // a NUL inside is the text's own
    return records;
}

void AppendAll(RecordSpool& spool, const std::vector<Written>& records)
{
    SpoolRecord record;
    for (const Written& written : records) {
        // One SpoolRecord is reused, so it is cleared before each record is built.
        record.Clear();
        record.PutNumber(written.number);
        record.PutText(written.text);
        record.PutNumber(static_cast<std::uint32_t>(written.text.size()));
        spool.Append(record);
    }
}

std::vector<Written> ReplayAll(const RecordSpool& spool)
{
    std::vector<Written> read;
    spool.Replay([&](SpoolRecordReader& record) {
        const std::uint32_t number = record.Number();
        const std::string_view text = record.Text();
        EXPECT_EQ(text.data()[text.size()], '\0');  // a C string for whoever wants one
        // The trailing number must equal the text's length, which is only true when the text was
        // read with exactly its own bytes.
        EXPECT_EQ(record.Number(), text.size());
        read.push_back({number, std::string(text)});
    });
    return read;
}

bool operator==(const Written& a, const Written& b) { return a.number == b.number && a.text == b.text; }

class RecordSpoolTest : public test::TempFolderTest {
protected:
    void TearDown() override
    {
        // Called on every teardown, so a write fault a test armed cannot carry over into the next
        // test.
        FailNthWrite(0);
        test::TempFolderTest::TearDown();
    }
};

TEST_F(RecordSpoolTest, GivesBackEveryRecordInOrderWhereverItWaited)
{
    struct Case {
        const char* name;
        bool named;
        std::size_t block;
    };
    // A block of 1 << 20 holds every record in memory; a block of 1 sends each record to the file
    // as it is appended.
    const Case cases[] = {
        {"all in memory", false, std::size_t{1} << 20},
        {"a temporary file, written after each record", false, 1},
        {"a temporary file, in blocks", false, 1000},
        {"a file of ours, in blocks", true, 1000},
    };
    const std::vector<Written> records = SomeRecords();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordSpool spool = c.named ? RecordSpool(folder_ / "espera.tmp", c.block) : RecordSpool(c.block);
        AppendAll(spool, records);
        EXPECT_EQ(spool.Count(), records.size());
        EXPECT_EQ(ReplayAll(spool), records);
        // Replay is const and can be repeated; it does not consume the records.
        EXPECT_EQ(ReplayAll(spool), records);  // and again
    }
}

TEST_F(RecordSpoolTest, AFileOfOursGoesWithTheSpoolThatHoldsIt)
{
    const auto first = folder_ / "primero.tmp";
    const auto second = folder_ / "segundo.tmp";
    {
        RecordSpool spool(first, 1);
        AppendAll(spool, {{1, "uno"}});
        EXPECT_TRUE(std::filesystem::exists(first));
        // Moving hands the file to the new spool, which still has it and can replay it.
        RecordSpool moved(std::move(spool));
        EXPECT_TRUE(std::filesystem::exists(first));
        EXPECT_EQ(ReplayAll(moved), std::vector<Written>({{1, "uno"}}));

        RecordSpool other(second, 1);
        other = std::move(moved);  // the file `other` had goes, the one it takes stays
        // Assigning a spool deletes the file of the spool assigned to and keeps the file that
        // comes with the moved spool.
        EXPECT_FALSE(std::filesystem::exists(second));
        EXPECT_TRUE(std::filesystem::exists(first));
        EXPECT_EQ(ReplayAll(other), std::vector<Written>({{1, "uno"}}));
    }
    // When the spools go out of scope, the file of the spool that owned it is deleted too.
    EXPECT_EQ(FolderContents(), std::vector<std::string>());
}

TEST_F(RecordSpoolTest, AWriteThatFailsKeepsATemporarySpoolInMemoryAndStopsOneOfOurs)
{
    const std::vector<Written> records = SomeRecords();
    RecordSpool temporary(1);
    FailNthWrite(1);
    AppendAll(temporary, records);
    EXPECT_TRUE(WriteFaultFired());
    // A temporary spool whose file write fails keeps its records in memory and still gives all of
    // them back.
    EXPECT_EQ(ReplayAll(temporary), records);

    const auto path = folder_ / "espera.tmp";
    RecordSpool ours(path, 1);
    FailNthWrite(1);
    // A spool with a named file instead throws an Error naming the path.
    try {
        AppendAll(ours, records);
        ADD_FAILURE() << "the failed write went unsaid";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "No se pudo escribir el archivo " + QuotedPath(path) + ": el disco está lleno");
    }
}

TEST_F(RecordSpoolTest, ARecordCutShortIsRefusedWithAMessage)
{
    SpoolRecord record;
    record.PutNumber(5);
    record.PutText("texto");
    struct Case {
        const char* name;
        std::size_t kept;  // bytes of the record left
    };
    // Each case cuts the same record shorter than it was written.
    const Case cases[] = {{"inside the number", 2}, {"inside the text", 7}, {"without its NUL", 13}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpoolRecordReader reader(record.Bytes().substr(0, c.kept));
        try {
            // Both reads are in one try, so whichever one runs past the cut must throw.
            reader.Number();
            reader.Text();
            ADD_FAILURE() << "a record cut short was read";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), "No se pudo leer de nuevo un archivo auxiliar: está dañado");
        }
    }

    // A file of ours that another program cut short.
    const auto path = folder_ / "espera.tmp";
    RecordSpool spool(path, 1);
    AppendAll(spool, SomeRecords());
    std::error_code ec;
    // The file of 300 records is cut to 1000 bytes while the spool still has it.
    std::filesystem::resize_file(path, 1000, ec);
    if (ec)
        GTEST_SKIP() << "the system lets no other program cut a file held open";
    try {
        ReplayAll(spool);
        ADD_FAILURE() << "a file cut short was read";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "No se pudo leer de nuevo el archivo auxiliar " + QuotedPath(path));
    }
}

}  // namespace
}  // namespace pasarela
