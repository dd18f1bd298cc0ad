#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dbf/dbf_table.h"
#include "dbf/table_lookup.h"
#include "dbf/text_index.h"

namespace pasarela {

// The code and name that the file gives a subject, teacher or group.
struct NamedInFile {
    std::string_view code;
    std::string_view name;
};

// Codes and names by DASTENO identifier (trimmed, as the file gives it), the first entry
// of each. A file of a whole region names hundreds of thousands: they are kept packed,
// one text after another, rather than as a string each.
class NamesById {
public:
    void Remember(std::string_view id, std::string_view code, std::string_view name);
    // Views into this holder, valid until the next Remember.
    std::optional<NamedInFile> Find(std::string_view id) const;
    bool Contains(std::string_view id) const { return index_.Find(id).has_value(); }

private:
    TextIndex index_;    // identifier -> where its code starts in texts_
    std::string texts_;  // code, NUL, name, NUL, ... (an XML file's text holds no NUL)
};

// Some fields of the rows a step has posted, found by the text of a key field as the
// finished table gives it back: the assignments look their subject, group and teacher up
// here while the file is still being read. The first row with a key stays, as a search of
// the table in stored order finds it.
class PostedRows {
public:
    PostedRows(std::string_view keyField, std::initializer_list<std::string_view> fields);

    // The row being appended to `table`, once its fields are set and before it is posted.
    void Note(const DbfTable& table);
    // The fields of the first row whose key is exactly `key`, in the order asked for;
    // views valid until the next Note or Find.
    std::optional<std::span<const std::string_view>> Find(std::string_view key) const { return rows_.Find(key); }

private:
    std::string keyField_;
    std::vector<std::string> fieldNames_;
    std::size_t keyIndex_ = 0;
    std::vector<std::size_t> fields_;  // resolved in the first table noted
    TableLookup rows_;
    std::string buffer_;
};

// The rows and names a step will post only once the file is read (the activities', which
// follow every subject's), as they will be if no later entry changes them: an assignment
// that links one is written by them as it is read, and the run checks them at the end.
class ExpectedRows {
public:
    // `fields` as PostedRows asks for them, one text per field.
    explicit ExpectedRows(std::size_t width) : rows_(width), names_(2) {}

    // The entry `id` is expected to be named by `code` and `name` and, with `fields`, to
    // get a row whose key the table gives back as `key`; the first of each stays.
    void Expect(std::string_view id, std::string_view code, std::string_view name);
    void Expect(std::string_view key, std::span<const std::string_view> fields);
    // Views valid until the next Expect, the span until the next Row.
    std::optional<std::span<const std::string_view>> Row(std::string_view key) const { return rows_.Find(key); }
    std::optional<NamedInFile> Named(std::string_view id) const;

private:
    TableLookup rows_;
    TableLookup names_;
};

// A table an assignment links to (ASIGNOMT, GRUPOST or PROFT), as its step fills it for the
// assignments step: every entry's names, so that a notice can name what an assignment links
// and tell an identifier the file does not have from one whose row is missing, and the rows.
struct LinkedTable {
    NamesById names;        // every entry of the section, whether or not it got a row
    PostedRows rows;        // the fields an assignment takes from the row, by identifier
    ExpectedRows expected;  // names and rows that come only after the file (ASIGNOMT's activities)
};

// The tables the assignments link to, each filled by the step that builds it as the file is read.
struct AssignmentLinks {
    LinkedTable subjects{{}, {"IDASIG", {"COD", "CODTAREA"}}, ExpectedRows(2)};
    LinkedTable groups{{}, {"IDGRUPO", {"ABREV", "TURNO", "NIVEL", "CURSO", "GRUPO", "IDCURSO"}}, ExpectedRows(6)};
    LinkedTable teachers{{}, {"IDPROF", {"ABREV"}}, ExpectedRows(1)};
};

}  // namespace pasarela
