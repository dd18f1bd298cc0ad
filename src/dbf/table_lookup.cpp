/*
 * Builds a TableLookup from a table by scanning its records in stored order and adding one row per
 * key through Add. Each row's field texts go into one packed string, with a 32-bit end offset per
 * text.
 */
#include "dbf/table_lookup.h"

#include "os/error.h"

namespace pasarela {
namespace {

// FieldIndex throws for a missing name, so a wrong field fails before any scan.
std::vector<std::size_t> FieldIndexes(const DbfTable& table, std::span<const std::string_view> names)
{
    std::vector<std::size_t> indexes;
    for (std::string_view name : names)
        indexes.push_back(table.FieldIndex(name));
    return indexes;
}

}  // namespace

TableLookup::TableLookup(std::size_t width) : width_(width), found_(width) {}

TableLookup::TableLookup(DbfTable& table, std::size_t keyField, std::span<const std::size_t> fields)
    : TableLookup(fields.size())
{
    index_.Reserve(table.RecordCount());
    // Sized for one row per record; duplicate keys and deleted records leave fewer, hence the
    // shrink_to_fit calls below.
    ends_.reserve(table.RecordCount() * width_);
    std::string buffer;
    for (table.First(); !table.Eof(); table.Next())
        Add(table.Text(keyField, buffer), [&](std::size_t field) { return table.Text(fields[field], buffer); });
    texts_.shrink_to_fit();
    ends_.shrink_to_fit();
}

TableLookup::TableLookup(DbfTable& table, std::string_view keyField, std::span<const std::string_view> fields)
    : TableLookup(table, table.FieldIndex(keyField), FieldIndexes(table, fields))
{
}

TableLookup::TableLookup(DbfTable& table, std::string_view keyField,
                         std::initializer_list<std::string_view> fields)
    : TableLookup(table, keyField, std::span<const std::string_view>(fields.begin(), fields.size()))
{
}

void TableLookup::AddText(std::string_view text)
{
    // End offsets are 32-bit; written as a subtraction so the sum cannot overflow. With 0xFFFFFFF0
    // bytes held, a 20-byte text throws.
    if (text.size() > 0xFFFFFFFFu - texts_.size())
        throw Error("El archivo tiene más datos de los que el programa puede tener a la vez");
    texts_.append(text);
    // Find reads each text from the previous end up to this one.
    ends_.push_back(static_cast<std::uint32_t>(texts_.size()));
}

}  // namespace pasarela
