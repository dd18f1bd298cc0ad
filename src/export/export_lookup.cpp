/*
 * Reads a table once into a TextIndex keyed by one field, giving the nth distinct key row n. Each
 * row's chosen fields are packed into texts_ as the read text, then its escaped form. ends_ marks
 * where each piece ends, so Piece can slice them back.
 */
#include "export/export_lookup.h"

#include <limits>

#include "os/error.h"
#include "xml/xml_writer.h"

namespace pasarela {

ExportLookup::ExportLookup(const std::filesystem::path& path, std::string_view keyField,
                           std::span<const std::string_view> fields)
    : table_(DbfTable::Open(path)), width_(fields.size())
{
    const std::size_t key = table_.FieldIndex(keyField);
    std::vector<std::size_t> columns;
    for (std::string_view name : fields)
        columns.push_back(table_.FieldIndex(name));
    index_.Reserve(table_.RecordCount());
    std::string buffer;
    const auto ended = [this] {
        if (texts_.size() >= std::numeric_limits<std::uint32_t>::max())
            throw Error("La tabla " + table_.Name() + " tiene demasiado texto para buscarlo");
        ends_.push_back(static_cast<std::uint32_t>(texts_.size()));
    };
    for (table_.First(); !table_.Eof(); table_.Next()) {
        // A duplicate key is skipped with its fields, keeping row n's pieces at (n * width_ +
        // field) * 2.
        if (!index_.Insert(table_.Text(key, buffer), static_cast<std::uint32_t>(index_.Size())))
            continue;
        for (std::size_t column : columns) {
            const std::string_view text = table_.Text(column, buffer);
            texts_.append(text);
            ended();
            AppendEscapedValue(texts_, text);
            ended();
        }
    }
    texts_.shrink_to_fit();
    ends_.shrink_to_fit();
}

}  // namespace pasarela
