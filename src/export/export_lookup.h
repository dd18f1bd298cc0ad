#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dbf/dbf_table.h"
#include "dbf/text_index.h"

namespace pasarela {

// A table the export searches by code, opened for exclusive use until the run ends, with
// the fields it writes held both as read and already escaped as attribute values: the
// same few thousand codes are written a million times.
class ExportLookup {
public:
    // For each text of `keyField`, the first record with it in stored order (deleted
    // records left out), exactly as stored; `fields` as DbfTable::Text reads them.
    ExportLookup(const std::filesystem::path& path, std::string_view keyField, std::span<const std::string_view> fields);
    // Its views lead into itself.
    ExportLookup(const ExportLookup&) = delete;
    ExportLookup& operator=(const ExportLookup&) = delete;

    // The hash Find and Prefetch take, so a key searched after being prefetched is hashed once.
    static std::size_t Hash(std::string_view key) { return TextIndex::HashOf(key); }
    // Asks the processor to fetch where `key` would be (see TextIndex::Prefetch).
    void Prefetch(std::size_t hash) const { index_.Prefetch(hash); }
    // The row whose key is exactly `key` (letter case included); nothing when there is none.
    std::optional<std::uint32_t> Find(std::string_view key, std::size_t hash) const { return index_.Find(key, hash); }
    // Field `field` (in the order asked for) of `row`, as read.
    std::string_view Text(std::uint32_t row, std::size_t field) const { return Piece((row * width_ + field) * 2); }
    // The same, escaped as an attribute value.
    std::string_view Escaped(std::uint32_t row, std::size_t field) const { return Piece((row * width_ + field) * 2 + 1); }

private:
    std::string_view Piece(std::size_t at) const
    {
        const std::size_t start = at == 0 ? 0 : ends_[at - 1];
        return std::string_view(texts_).substr(start, ends_[at] - start);
    }

    DbfTable table_;
    TextIndex index_;
    std::size_t width_;
    // Per row and field, its text then its escaped text, packed one after another in
    // texts_: where each ends (a view each would cost more than the texts themselves).
    std::vector<std::uint32_t> ends_;
    std::string texts_;
};

}  // namespace pasarela
