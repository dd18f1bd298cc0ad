/*
 * Keeps the lookups an assignment uses to find its subject, group and teacher. NamesById packs
 * each identifier's code and name, each followed by a NUL, into one string and indexes it with
 * TextIndex. PostedRows and ExpectedRows hold chosen fields in TableLookups keyed by text.
 */
#include "import/links.h"

#include "os/error.h"
#include "text/text.h"

namespace pasarela {

void NamesById::Remember(std::string_view id, std::string_view code, std::string_view name)
{
    const std::size_t at = texts_.size();
    // Offsets are 32-bit, so an entry whose code, name and two NULs would end past that range is
    // refused before anything is inserted.
    if (at > 0xFFFFFFFFu - code.size() - name.size() - 2)
        throw Error("El archivo tiene más nombres de los que el programa puede tener a la vez");
    // A repeated identifier keeps its first code and name; nothing more is appended.
    if (!index_.Insert(id, static_cast<std::uint32_t>(at)))
        return;
    texts_.append(code).append(1, '\0').append(name).append(1, '\0');
}

std::optional<NamedInFile> NamesById::Find(std::string_view id) const
{
    const std::optional<std::uint32_t> at = index_.Find(id);
    if (!at)
        return std::nullopt;
    const std::string_view texts(texts_);
    // The code runs from its offset to the next NUL, and the name starts just past that NUL.
    const std::string_view code = texts.substr(*at, texts.find('\0', *at) - *at);
    const std::size_t nameAt = *at + code.size() + 1;
    return NamedInFile{code, texts.substr(nameAt, texts.find('\0', nameAt) - nameAt)};
}

void ExpectedRows::Expect(std::string_view id, std::string_view code, std::string_view name)
{
    names_.Add(id, [&](std::size_t field) { return field == 0 ? code : name; });
}

void ExpectedRows::Expect(std::string_view key, std::span<const std::string_view> fields)
{
    rows_.Add(key, [&](std::size_t field) { return fields[field]; });
}

std::optional<NamedInFile> ExpectedRows::Named(std::string_view id) const
{
    const auto found = names_.Find(id);
    if (!found)
        return std::nullopt;
    return NamedInFile{(*found)[0], (*found)[1]};
}

PostedRows::PostedRows(std::string_view keyField, std::initializer_list<std::string_view> fields)
    : keyField_(keyField), fieldNames_(fields.begin(), fields.end()), rows_(fields.size())
{
}

void PostedRows::Note(const DbfTable& table)
{
    if (fields_.empty()) {
        // Field positions are resolved by name once, on the first table noted, and reused for
        // every later row.
        keyIndex_ = table.FieldIndex(keyField_);
        for (const std::string& name : fieldNames_)
            fields_.push_back(table.FieldIndex(name));
    }
    rows_.Add(table.AppendingText(keyIndex_, buffer_),
              [&](std::size_t field) { return table.AppendingText(fields_[field], buffer_); });
}

}  // namespace pasarela
