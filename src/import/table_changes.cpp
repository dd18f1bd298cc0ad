#include "import/table_changes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dbf/dbf_bytes.h"
#include "dbf/dbf_table.h"
#include "orlavi/orlavi_tables.h"
#include "os/error.h"
#include "os/file.h"
#include "text/text.h"

namespace pasarela {
namespace {

// Codes are read, then hashed and counted, this many at a time.
constexpr std::size_t kBatch = 16;
// The buffers of the codes written aside, one per part, take at most this memory together,
// and each writes at least kMinSpillBlock bytes at a time.
constexpr std::size_t kSpillBuffers = std::size_t{2} << 20;
constexpr std::size_t kMinSpillBlock = std::size_t{4} << 10;
constexpr unsigned kMaxSpillBits = 9;

std::uint64_t Load(const char* bytes, std::size_t count)
{
    std::uint64_t value = 0;
    std::memcpy(&value, bytes, count);
    return value;
}

// A 64-bit hash of a short text, eight bytes at a time; in 64-bit arithmetic on every build,
// the 32-bit one too. The low 32 bits choose a code's slot, the high ones its part.
std::uint64_t HashCode(std::string_view code)
{
    constexpr std::uint64_t kOdd1 = 0x9E3779B97F4A7C15ULL;
    constexpr std::uint64_t kOdd2 = 0xC2B2AE3D27D4EB4FULL;
    std::uint64_t hash = kOdd1 ^ (code.size() * kOdd2);
    std::size_t at = 0;
    for (; at + 8 <= code.size(); at += 8)
        hash = std::rotl(hash ^ (Load(code.data() + at, 8) * kOdd2), 31) * kOdd1;
    if (at < code.size())
        hash = std::rotl(hash ^ (Load(code.data() + at, code.size() - at) * kOdd2), 31) * kOdd1;
    hash ^= hash >> 33;
    hash *= 0xFF51AFD7ED558CCDULL;
    hash ^= hash >> 33;
    hash *= 0xC4CEB9FE1A85EC53ULL;
    hash ^= hash >> 33;
    return hash;
}

std::int32_t AddBalance(std::int32_t balance, std::int64_t step)
{
    std::int64_t sum = balance + step;
    if (sum < std::numeric_limits<std::int32_t>::min() || sum > std::numeric_limits<std::int32_t>::max())
        throw Error("La tabla tiene demasiadas filas con el mismo código para compararla");
    return static_cast<std::int32_t>(sum);
}

// The first row, in its own table, on which a code was seen: 0 for none. A row number fits
// in 32 bits, as the table's header counts its rows in 32.
std::uint32_t FirstRow(std::uint32_t one, std::uint32_t other)
{
    if (one == 0 || other == 0)
        return one | other;
    return std::min(one, other);
}

// What is known of a code: its balance, and the first rows it was seen on in each table, by
// which the report names the codes new and gone in their tables' order.
struct CodeCount {
    std::int64_t balance = 0;
    std::uint32_t earlierRow = 0;
    std::uint32_t builtRow = 0;
};

// The first rows a code held in memory was seen on, for the counts that name codes.
struct FirstRows {
    std::uint32_t earlier = 0;
    std::uint32_t built = 0;
    void Note(const CodeCount& count)
    {
        earlier = FirstRow(earlier, count.earlierRow);
        built = FirstRow(built, count.builtRow);
    }
    CodeCount With(std::int32_t balance) const { return {balance, earlier, built}; }
};

// Nothing, for the counts that name no code: their slots stay 16 bytes long.
struct NoFirstRows {
    void Note(const CodeCount&) {}
    CodeCount With(std::int32_t balance) const { return {balance, 0, 0}; }
};

// The codes a comparison found new and gone: how many rows and codes, and the first
// `shown` codes of each in their table's order, each with the row it was first seen on.
class CodeTotals {
public:
    explicit CodeTotals(std::size_t shown) : shown_(shown) {}

    // A code whose balance is not 0.
    void Add(const CodeCount& count)
    {
        if (count.balance > 0) {
            gone += static_cast<std::uint64_t>(count.balance);
            ++goneCodes;
            Keep(goneFirst_, count.earlierRow);
        } else {
            added += static_cast<std::uint64_t>(-count.balance);
            ++addedCodes;
            Keep(addedFirst_, count.builtRow);
        }
    }

    // The first codes new (or gone), by their rows in the new (or earlier) table.
    std::vector<std::uint32_t> AddedRows() const { return Rows(addedFirst_); }
    std::vector<std::uint32_t> GoneRows() const { return Rows(goneFirst_); }

    std::uint64_t added = 0;  // rows
    std::uint64_t gone = 0;
    std::uint64_t addedCodes = 0;
    std::uint64_t goneCodes = 0;

private:
    // A heap with the latest of the rows kept on top, so that a row sooner than it takes its place.
    void Keep(std::vector<std::uint32_t>& first, std::uint32_t row) const
    {
        if (shown_ == 0 || row == 0)
            return;
        if (first.size() == shown_) {
            if (row >= first.front())
                return;
            std::pop_heap(first.begin(), first.end());
            first.pop_back();
        }
        first.push_back(row);
        std::push_heap(first.begin(), first.end());
    }

    static std::vector<std::uint32_t> Rows(std::vector<std::uint32_t> first)
    {
        std::sort(first.begin(), first.end());
        return first;
    }

    std::size_t shown_;
    std::vector<std::uint32_t> addedFirst_;
    std::vector<std::uint32_t> goneFirst_;
};

// For each code, how many rows the earlier table had with it less how many the new one has.
// Codes repeat in tables that Orlavi or another program wrote, so rows are counted, not codes.
// A code whose balance comes back to zero is forgotten at once: the two tables are read side
// by side, and a table rebuilt from much the same file holds its codes in much the same
// order, so the codes held at once are the few on which the two differ. `Rows` is FirstRows
// where the codes are to be named, else NoFirstRows.
template <typename Rows>
class CodeBalance {
public:
    std::size_t Size() const { return used_; }
    std::size_t TextBytes() const { return texts_.size() - garbage_; }
    // Whether `more` codes could make it hold more than `limit` codes.
    bool MayExceed(std::size_t more, std::size_t limit) const { return used_ + more > limit; }

    // `count.balance` is never 0.
    void Add(std::string_view code, std::uint64_t hash, const CodeCount& count)
    {
        if (NeedsGrowth(1))
            Grow(std::max<std::size_t>(64, slots_.size() * 2));
        const auto tag = static_cast<std::uint32_t>(hash);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = tag & mask;; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (slot.balance == 0) {
                if (code.size() > kMaxText - texts_.size())
                    throw Error("Demasiados códigos distintos para compararlos");
                slot = {tag, static_cast<std::uint32_t>(texts_.size()), static_cast<std::uint32_t>(code.size()),
                        AddBalance(0, count.balance), {}};
                slot.first.Note(count);
                texts_.append(code);
                ++used_;
                return;
            }
            if (slot.tag == tag && slot.length == code.size() &&
                std::memcmp(texts_.data() + slot.offset, code.data(), code.size()) == 0) {
                slot.balance = AddBalance(slot.balance, count.balance);
                if (slot.balance == 0) {
                    Remove(i);
                    return;
                }
                slot.first.Note(count);
                return;
            }
        }
    }

    // Every code held, with what is known of it.
    template <typename Use>
    void ForEach(Use use) const
    {
        for (const Slot& slot : slots_)
            if (slot.balance != 0)
                use(std::string_view(texts_).substr(slot.offset, slot.length), slot.first.With(slot.balance));
    }

    // Adds the codes held, new and gone, to `totals`.
    void Total(CodeTotals& totals) const
    {
        for (const Slot& slot : slots_)
            if (slot.balance != 0)
                totals.Add(slot.first.With(slot.balance));
    }

    // Forgets every code, keeping the memory for as many.
    void Empty()
    {
        std::fill(slots_.begin(), slots_.end(), Slot{});
        texts_.clear();
        used_ = 0;
        garbage_ = 0;
    }

    // Forgets every code and gives back the memory.
    void Clear()
    {
        slots_ = {};
        texts_ = {};
        used_ = 0;
        garbage_ = 0;
    }

private:
    static constexpr std::size_t kMaxText = std::numeric_limits<std::uint32_t>::max();
    struct Slot {
        std::uint32_t tag = 0;  // the hash's low bits, the first of which chose the slot
        std::uint32_t offset = 0;  // in texts_
        std::uint32_t length = 0;
        std::int32_t balance = 0;  // 0: a free slot
        [[no_unique_address]] Rows first;
    };

    bool NeedsGrowth(std::size_t more) const { return (used_ + more) * 2 > slots_.size(); }

    // Linear probing lets a slot be emptied without a mark: the codes after it that would
    // have been found in it move back.
    void Remove(std::size_t hole)
    {
        const std::size_t mask = slots_.size() - 1;
        garbage_ += slots_[hole].length;
        for (std::size_t i = (hole + 1) & mask; slots_[i].balance != 0; i = (i + 1) & mask) {
            const std::size_t home = slots_[i].tag & mask;
            if (((i - home) & mask) >= ((i - hole) & mask)) {
                slots_[hole] = slots_[i];
                hole = i;
            }
        }
        slots_[hole] = Slot{};
        --used_;
        // Texts of forgotten codes are left where they were until they are half the texts.
        if (garbage_ > 4096 && garbage_ * 2 > texts_.size())
            Compact();
    }

    void Compact()
    {
        std::string texts;
        texts.reserve(texts_.size() - garbage_);
        for (Slot& slot : slots_) {
            if (slot.balance == 0)
                continue;
            const auto offset = static_cast<std::uint32_t>(texts.size());
            texts.append(texts_, slot.offset, slot.length);
            slot.offset = offset;
        }
        texts_ = std::move(texts);
        garbage_ = 0;
    }

    void Grow(std::size_t capacity)
    {
        std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(capacity));
        const std::size_t mask = capacity - 1;
        for (const Slot& slot : old) {
            if (slot.balance == 0)
                continue;
            std::size_t i = slot.tag & mask;
            while (slots_[i].balance != 0)
                i = (i + 1) & mask;
            slots_[i] = slot;
        }
    }

    std::vector<Slot> slots_;  // a power of two long, at most half full
    std::size_t used_ = 0;
    std::string texts_;
    std::size_t garbage_ = 0;  // bytes of texts_ no slot uses
};

// The codes of one table's rows, in stored order. The code of a row is its code fields'
// texts as the table reads them (decoded, without the fill), each but the last preceded by
// its length, so "AB"+"C" differs from "A"+"BC" whatever the texts hold.
class CodeRows {
public:
    CodeRows(const std::filesystem::path& path, const ImportedTable& imported) : table_(DbfTable::Open(path))
    {
        for (std::string_view name : imported.codeFields) {
            const std::size_t index = table_.FieldIndex(name);
            const DbfField& field = table_.Fields()[index];
            fields_.push_back({index, field.offset, field.length, field.type == 'C', name});
        }
        for (std::string_view name : imported.nameFields)
            if (const std::optional<std::size_t> index = table_.FindField(name))
                nameFields_.push_back(*index);
        for (const FieldSpec& spec : imported.fields) {
            const auto& fields = table_.Fields();
            std::size_t index = 0;
            while (index < fields.size() && !EqualsIgnoreCase(fields[index].name, spec.name))
                ++index;
            valueFields_.push_back(index);
        }
        table_.First();
    }

    // Whether this table and `other` store every value alike (the same fields at the same
    // places, in the same code page), so equal record bytes are equal values.
    bool StoresRowsAs(const CodeRows& other) const
    {
        const auto& mine = table_.Fields();
        const auto& theirs = other.table_.Fields();
        if (table_.TextCodePage() != other.table_.TextCodePage() || mine.size() != theirs.size())
            return false;
        for (std::size_t i = 0; i < mine.size(); ++i)
            if (mine[i].name != theirs[i].name || mine[i].type != theirs[i].type ||
                mine[i].length != theirs[i].length || mine[i].decimals != theirs[i].decimals ||
                mine[i].offset != theirs[i].offset)
                return false;
        return true;
    }

    // A hash of the values `record`, the current row, stores: its bytes when `asBytes`
    // (tables that store rows alike), else the text of each of the table's fields, so
    // tables laid out apart compare by what they hold.
    std::uint64_t ValueHash(std::string_view record, bool asBytes)
    {
        if (asBytes)
            return HashCode(record);
        values_.clear();
        for (const std::size_t index : valueFields_) {
            const std::string_view text =
                index < table_.Fields().size() ? table_.Text(index, buffer_) : std::string_view();
            const auto length = static_cast<std::uint32_t>(text.size());
            values_.append(reinterpret_cast<const char*>(&length), sizeof length);
            values_.append(text);
        }
        return HashCode(values_);
    }

    bool Done() const { return table_.Eof(); }
    // The current row's stored bytes (DbfTable::RecordBytes).
    std::string_view Record() const { return table_.RecordBytes(); }
    // The current row's number in the table.
    std::uint32_t Row() const { return static_cast<std::uint32_t>(table_.RecordNumber()); }
    void Next()
    {
        table_.Next();
        ++read_;
    }

    // Appends the code of `record`, the current row, to `codes`.
    void AppendCode(std::string_view record, std::string& codes)
    {
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            const std::string_view text = table_.TextIn(record, fields_[i].index, buffer_);
            if (i + 1 < fields_.size())
                for (std::size_t length = text.size();; length >>= 7) {
                    codes += static_cast<char>(length < 0x80 ? length : (length & 0x7F) | 0x80);
                    if (length < 0x80)
                        break;
                }
            codes += text;
        }
    }

    // Whether equal bytes in the code fields of this table and `other` are equal codes: the
    // fields are character fields of the same widths in both, read in the same code page.
    bool StoresCodesAs(const CodeRows& other) const
    {
        if (table_.TextCodePage() != other.table_.TextCodePage() || fields_.size() != other.fields_.size())
            return false;
        for (std::size_t i = 0; i < fields_.size(); ++i)
            if (!fields_[i].character || !other.fields_[i].character || fields_[i].length != other.fields_[i].length)
                return false;
        return true;
    }
    // Whether `record` of this table and `theirs` of `other` hold the same bytes in their code
    // fields; only for tables that store codes alike.
    bool SameCodeBytes(std::string_view record, const CodeRows& other, std::string_view theirs) const
    {
        for (std::size_t i = 0; i < fields_.size(); ++i)
            if (record.substr(fields_[i].offset, fields_[i].length) !=
                theirs.substr(other.fields_[i].offset, other.fields_[i].length))
                return false;
        return true;
    }

    // Row `row` as the report names it: its code, then what names it in the table
    // ("PROF12  García López, Ana"); an assignment by the words its notices use.
    std::string Describe(std::uint32_t row)
    {
        table_.GoTo(row);
        std::string text;
        for (const CodeField& field : fields_) {
            const std::string value = Printable(table_.Text(field.index, buffer_));
            if (fields_.size() == 1) {
                text = value;
            } else if (!value.empty()) {
                text.append(text.empty() ? "" : ", ").append(CodeWord(field.name)).append(1, ' ').append(value);
            }
        }
        if (text.empty())
            text = "(sin código)";
        std::string name;
        try {
            for (const std::size_t index : nameFields_)
                if (const std::string value = Printable(table_.Text(index, buffer_)); !value.empty())
                    name.append(name.empty() ? "" : " ").append(value);
        } catch (const Error&) {
            // Another program's table with a name it cannot give: the code alone names the row.
            name.clear();
        }
        if (!name.empty())
            text.append("  ").append(name);
        return text;
    }

    // Rows not read yet, as the header counts them.
    std::size_t Left() const { return table_.RecordCount() - std::min(read_, table_.RecordCount()); }
    void Close() { table_.Close(); }

private:
    struct CodeField {
        std::size_t index;
        std::size_t offset;
        std::size_t length;
        bool character;
        std::string_view name;
    };

    // A part of an assignment's code, worded as the assignments' notices word it.
    static std::string_view CodeWord(std::string_view field)
    {
        for (const auto& [name, word] : {std::pair<std::string_view, std::string_view>{"CASIG", "materia"},
                                         {"CTAREA", "actividad"},
                                         {"CPROF", "profesor"},
                                         {"CGRUP", "grupo"}})
            if (name == field)
                return word;
        return field;
    }

    // A value on one line of the report: another program may have left line breaks or other
    // control characters in a table.
    static std::string Printable(std::string_view value)
    {
        std::string text(Trim(value));
        for (char& c : text)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                c = ' ';
        return text;
    }

    DbfTable table_;
    std::vector<CodeField> fields_;
    std::vector<std::size_t> nameFields_;
    std::vector<std::size_t> valueFields_;  // of the registry's fields, in its order; past the end when missing
    std::string buffer_;
    std::string values_;
    std::size_t read_ = 0;
};

// Codes and their balances written aside, in parts by their hash, so each part can be
// counted alone: a code's rows all go to one part.
class CodeSpill {
public:
    CodeSpill(std::filesystem::path path, unsigned bits)
        : path_(std::move(path)),
          file_(File::Open(path_, File::Mode::Create, File::Links::Refuse)),
          bits_(bits),
          block_(std::max(kMinSpillBlock, kSpillBuffers >> bits)),
          buffers_(std::size_t{1} << bits),
          blocks_(std::size_t{1} << bits)
    {
    }
    CodeSpill(const CodeSpill&) = delete;
    CodeSpill& operator=(const CodeSpill&) = delete;
    ~CodeSpill()
    {
        file_.Close();
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }

    void Put(std::string_view code, std::uint64_t hash, const CodeCount& count)
    {
        const auto part = static_cast<std::size_t>(hash >> (64 - bits_));
        std::string& buffer = buffers_[part];
        if (buffer.empty())
            buffer.reserve(block_ + 64);
        const Record record{static_cast<std::uint32_t>(code.size()), AddBalance(0, count.balance), count.earlierRow,
                            count.builtRow};
        buffer.append(reinterpret_cast<const char*>(&record), sizeof record);
        buffer.append(code);
        if (buffer.size() >= block_)
            Flush(part);
    }

    // Counts each part in `balance`, which it leaves empty, and adds the codes new and gone
    // to `totals`.
    template <typename Rows>
    void Total(CodeBalance<Rows>& balance, CodeTotals& totals)
    {
        for (std::size_t part = 0; part < buffers_.size(); ++part)
            Flush(part);
        buffers_ = {};
        std::string block;
        for (const std::vector<Block>& blocks : blocks_) {
            for (const Block& at : blocks) {
                block.resize(at.size);
                if (file_.ReadAt(at.offset, block.data(), block.size()) != block.size())
                    throw Error("No se pudo leer de nuevo el archivo auxiliar " + QuotedPath(path_));
                for (std::size_t pos = 0; pos < block.size();) {
                    Record record;
                    std::memcpy(&record, block.data() + pos, sizeof record);
                    pos += sizeof record;
                    const std::string_view code(block.data() + pos, record.length);
                    pos += record.length;
                    balance.Add(code, HashCode(code), {record.balance, record.earlierRow, record.builtRow});
                }
            }
            balance.Total(totals);
            balance.Empty();
        }
        balance.Clear();
    }

private:
    // Before each code's text.
    struct Record {
        std::uint32_t length;
        std::int32_t balance;
        std::uint32_t earlierRow;
        std::uint32_t builtRow;
    };
    struct Block {
        std::uint64_t offset = 0;
        std::size_t size = 0;
    };

    void Flush(std::size_t part)
    {
        std::string& buffer = buffers_[part];
        if (buffer.empty())
            return;
        file_.WriteAt(written_, buffer.data(), buffer.size());
        blocks_[part].push_back({written_, buffer.size()});
        written_ += buffer.size();
        buffer.clear();
    }

    std::filesystem::path path_;
    File file_;
    unsigned bits_;
    std::size_t block_;
    std::vector<std::string> buffers_;
    std::vector<std::vector<Block>> blocks_;
    std::uint64_t written_ = 0;
};

// How many bits of the hash choose a part, so that a part holds about half the codes that
// memory may: parts vary a little in size, and the header's counts may be wrong.
unsigned SpillBits(std::size_t codes, std::size_t limit)
{
    const std::size_t perPart = std::max<std::size_t>(1, limit / 2);
    const std::size_t parts = std::bit_ceil(std::max<std::size_t>(2, (codes + perPart - 1) / perPart));
    return std::min<unsigned>(kMaxSpillBits, static_cast<unsigned>(std::countr_zero(parts)));
}

// A CodeBalance that, once it would hold more than the limit, goes on in a CodeSpill.
template <typename Rows>
class Tally {
public:
    Tally(std::filesystem::path spillPath, std::size_t limit) : spillPath_(std::move(spillPath)), limit_(limit) {}

    // `left`: how many rows may still come, to size the parts.
    void Add(std::string_view code, std::uint64_t hash, const CodeCount& count, std::size_t left)
    {
        if (!spill_ && (balance_.MayExceed(1, limit_) || balance_.TextBytes() > limit_ * 64)) {
            // Too many codes differ to hold them: from here on they are counted a part at a time.
            spill_.emplace(spillPath_, SpillBits(balance_.Size() + left, limit_));
            balance_.ForEach(
                [&](std::string_view held, const CodeCount& known) { spill_->Put(held, HashCode(held), known); });
            balance_.Clear();
        }
        if (spill_)
            spill_->Put(code, hash, count);
        else
            balance_.Add(code, hash, count);
    }

    void Total(CodeTotals& totals)
    {
        if (spill_)
            spill_->Total(balance_, totals);
        else
            balance_.Total(totals);
    }

private:
    std::filesystem::path spillPath_;
    std::size_t limit_;
    CodeBalance<Rows> balance_;
    std::optional<CodeSpill> spill_;
};

RunReport::Comparison Compare(const std::filesystem::path& earlier, const std::filesystem::path& built,
                              const std::filesystem::path& spillPath, const ImportedTable& imported,
                              const ComparisonLimits& limits)
{
    RunReport::Comparison comparison;
    std::error_code ec;
    if (!std::filesystem::exists(earlier, ec) && !ec) {
        comparison.earlier = RunReport::Comparison::Earlier::Missing;
        return comparison;
    }
    CodeRows earlierRows(earlier, imported);
    CodeRows builtRows(built, imported);
    const std::size_t limit = std::max<std::size_t>(1, limits.codesInMemory);
    // Rows are counted twice: by their code, for the rows new and gone, and by their code
    // with their values, for the rows whose values changed under the same code.
    Tally<FirstRows> codes(spillPath, limit);
    std::filesystem::path rowsSpillPath = spillPath;
    rowsSpillPath += "-filas";
    Tally<NoFirstRows> rows(rowsSpillPath, limit);
    // A table rebuilt from much the same file holds much the same rows in the same order:
    // two rows side by side whose code fields hold the same bytes balance at once.
    const bool sameBytesSameCode = earlierRows.StoresCodesAs(builtRows);
    const bool valuesAsBytes = earlierRows.StoresRowsAs(builtRows);
    std::string text;
    std::array<std::size_t, kBatch + 1> ends{};
    std::array<std::uint64_t, kBatch> hashes{};
    std::array<std::uint64_t, kBatch> valueHashes{};
    std::array<CodeCount, kBatch> counts{};
    std::string rowKey;
    // A row by its code and its values' hash.
    const auto countRow = [&](std::string_view code, std::uint64_t valueHash, int step) {
        rowKey.assign(code);
        rowKey.append(reinterpret_cast<const char*>(&valueHash), sizeof valueHash);
        rows.Add(rowKey, HashCode(rowKey), {step, 0, 0}, earlierRows.Left() + builtRows.Left());
    };
    std::string sameCode;
    while (!earlierRows.Done() || !builtRows.Done()) {
        text.clear();
        std::size_t count = 0;
        const auto take = [&](CodeRows& table, std::string_view record, int step) {
            table.AppendCode(record, text);
            valueHashes[count] = table.ValueHash(record, valuesAsBytes);
            counts[count] = step > 0 ? CodeCount{step, table.Row(), 0} : CodeCount{step, 0, table.Row()};
            ends[++count] = text.size();
            table.Next();
        };
        while (count + 2 <= kBatch && (!earlierRows.Done() || !builtRows.Done())) {
            if (earlierRows.Done()) {
                take(builtRows, builtRows.Record(), -1);
                continue;
            }
            const std::string_view earlierRecord = earlierRows.Record();
            if (builtRows.Done()) {
                take(earlierRows, earlierRecord, 1);
                continue;
            }
            const std::string_view builtRecord = builtRows.Record();
            if (sameBytesSameCode && earlierRows.SameCodeBytes(earlierRecord, builtRows, builtRecord)) {
                // The same code: the rows balance, unless their values differ.
                if (!valuesAsBytes || earlierRecord != builtRecord) {
                    const std::uint64_t earlierValues = earlierRows.ValueHash(earlierRecord, valuesAsBytes);
                    const std::uint64_t builtValues = builtRows.ValueHash(builtRecord, valuesAsBytes);
                    if (earlierValues != builtValues) {
                        sameCode.clear();
                        earlierRows.AppendCode(earlierRecord, sameCode);
                        countRow(sameCode, earlierValues, 1);
                        countRow(sameCode, builtValues, -1);
                    }
                }
                earlierRows.Next();
                builtRows.Next();
                continue;
            }
            take(earlierRows, earlierRecord, 1);
            take(builtRows, builtRecord, -1);
        }
        const auto code = [&](std::size_t n) { return std::string_view(text).substr(ends[n], ends[n + 1] - ends[n]); };
        for (std::size_t n = 0; n < count; ++n)
            hashes[n] = HashCode(code(n));
        const std::size_t left = earlierRows.Left() + builtRows.Left() + count;
        for (std::size_t n = 0; n < count; ++n) {
            codes.Add(code(n), hashes[n], counts[n], left);
            countRow(code(n), valueHashes[n], static_cast<int>(counts[n].balance));
        }
    }
    CodeTotals codeTotals(RunReport::kShownCodes);
    codes.Total(codeTotals);
    // A row whose values no earlier row of its code held is new, or changed when its code
    // is not.
    CodeTotals rowTotals(0);
    rows.Total(rowTotals);
    comparison.changed =
        static_cast<std::size_t>(rowTotals.added > codeTotals.added ? rowTotals.added - codeTotals.added : 0);
    comparison.added = static_cast<std::size_t>(codeTotals.added);
    comparison.gone = static_cast<std::size_t>(codeTotals.gone);
    comparison.addedCodeCount = static_cast<std::size_t>(codeTotals.addedCodes);
    comparison.goneCodeCount = static_cast<std::size_t>(codeTotals.goneCodes);
    for (const std::uint32_t row : codeTotals.AddedRows())
        comparison.addedCodes.push_back(builtRows.Describe(row));
    for (const std::uint32_t row : codeTotals.GoneRows())
        comparison.goneCodes.push_back(earlierRows.Describe(row));
    earlierRows.Close();
    builtRows.Close();
    return comparison;
}

}  // namespace

void CompareWithEarlierTables(const std::filesystem::path& earlierDir, const std::filesystem::path& builtDir,
                              RunReport& report, const ComparisonLimits& limits)
{
    for (const ImportedTable& imported : kImportedTables) {
        const std::string file = std::string(imported.name) + ".DBF";
        RunReport::Comparison comparison;
        try {
            comparison = Compare(earlierDir / file, builtDir / file,
                                 builtDir / (std::string(imported.name) + "-comparacion.tmp"), imported, limits);
        } catch (const std::exception& e) {
            // Most often the earlier table: damaged, another program's, or held open.
            comparison.earlier = RunReport::Comparison::Earlier::Unreadable;
            comparison.problem = UserMessage(e);
        }
        report.SetComparison(std::string(imported.name), std::move(comparison));
    }
}

}  // namespace pasarela
