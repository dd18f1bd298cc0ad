#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dbf/dbf_table.h"
#include "dbf/text_index.h"

namespace pasarela {

// Some fields of a table's records, found by the text of one key field. Read whole when
// made, or row by row as a table is written: the runs search the same few thousand codes
// hundreds of thousands of times, and the texts are then ready to write instead of being
// read again from the record.
class TableLookup {
public:
    // For each text of `keyField`, the first record with it in stored order (deleted
    // records left out), exactly as stored (letter case included); `fields` as AsString
    // reads them.
    // Scans the table, so its current record is past the end afterwards.
    TableLookup(DbfTable& table, std::size_t keyField, std::span<const std::size_t> fields);
    TableLookup(DbfTable& table, std::string_view keyField, std::span<const std::string_view> fields);
    TableLookup(DbfTable& table, std::string_view keyField, std::initializer_list<std::string_view> fields);
    // Empty, for rows of `width` fields given by Add.
    explicit TableLookup(std::size_t width);

    // Adds a row unless one with `key` is there already: the first stays, as a search of the
    // table in stored order finds it. `fieldText(i)` gives its i-th field; it is asked only
    // once `key` has been taken in, so both may be views into one buffer.
    template <typename FieldText>
    void Add(std::string_view key, FieldText fieldText)
    {
        if (!index_.Insert(key, static_cast<std::uint32_t>(index_.Size())))
            return;
        for (std::size_t field = 0; field < width_; ++field)
            AddText(fieldText(field));
    }

    // The fields of the record whose key is exactly `key` (letter case included), in the
    // order asked for; nothing when there is none. The texts are valid until the next Add,
    // the span until the next Find.
    std::optional<std::span<const std::string_view>> Find(std::string_view key) const
    {
        const auto row = index_.Find(key);
        if (!row)
            return std::nullopt;
        const std::size_t first = *row * width_;
        std::size_t start = first == 0 ? 0 : ends_[first - 1];
        for (std::size_t field = 0; field < width_; ++field) {
            found_[field] = std::string_view(texts_).substr(start, ends_[first + field] - start);
            start = ends_[first + field];
        }
        return std::span<const std::string_view>(found_);
    }
    bool Contains(std::string_view key) const { return index_.Find(key).has_value(); }
    // See TextIndex::Prefetch.
    void Prefetch(std::string_view key) const { index_.Prefetch(key); }

private:
    void AddText(std::string_view text);

    TextIndex index_;  // key -> row
    std::size_t width_;
    // The rows' texts packed one after another (a string each would cost twice the memory
    // for texts this short), and where each ends.
    std::string texts_;
    std::vector<std::uint32_t> ends_;
    mutable std::vector<std::string_view> found_;
};

// A table opened for exclusive use and searched through a TableLookup: a run holds the
// tables it reads until it ends, so Orlavi cannot rewrite them under it.
class HeldTableLookup {
public:
    HeldTableLookup(const std::filesystem::path& path, std::string_view keyField,
                    std::span<const std::string_view> fields)
        : table_(DbfTable::Open(path)), rows_(table_, keyField, fields)
    {
    }

    std::optional<std::span<const std::string_view>> Find(std::string_view key) const { return rows_.Find(key); }
    void Prefetch(std::string_view key) const { rows_.Prefetch(key); }
    void Close() { table_.Close(); }

private:
    DbfTable table_;
    TableLookup rows_;
};

}  // namespace pasarela
