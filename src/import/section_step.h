#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "dbf/dbf_table.h"
#include "import/entry.h"
#include "import/import_context.h"
#include "orlavi/orlavi_tables.h"

namespace pasarela {

class CodeList;

// A table step: it builds one table from the entries of one path, which the run hands it
// in document order as the file is read.
class SectionStep {
public:
    virtual ~SectionStep() = default;
    // The absolute path of its entries ("/centro/profesores/profesor").
    virtual std::string_view Path() const = 0;
    // Each entry of the path as soon as it is read, numbered from 1 in document order.
    virtual void Take(const Entry& entry) = 0;
    // After the whole file, with the number of entries the path had: what is left to
    // write, the row count in the report, and the table closed.
    virtual void Finish(std::size_t count) = 0;
};

// Creates the table in the context's folder with its fields and opens it for writing.
DbfTable CreateStepTable(const ImportContext& context, const ImportedTable& table);

// An entry as a notice names it: its text for the report, its parts for the list of every
// notice.
struct NoticeEntry {
    std::string text;
    std::size_t number = 0;
    std::string code = {};
    std::string name = {};
    std::string id = {};

    // The parts of a notice about `value`.
    RunReport::Parts Parts(std::string_view value = {}) const { return {number, code, name, id, value}; }
};

// How a notice names the entry it concerns, in the school's words; worked out only when a
// notice is written, since storing a text is done millions of times and noted rarely.
class EntryLabel {
public:
    template <class Describe>
        requires(!std::is_same_v<Describe, EntryLabel> && std::is_invocable_r_v<NoticeEntry, const Describe&>)
    EntryLabel(const Describe& describe)  // implicit: every call site hands a lambda
        : describe_(&describe),
          call_([](const void* d) { return NoticeEntry(ToEntry((*static_cast<const Describe*>(d))())); })
    {
    }

    NoticeEntry operator()() const { return call_(describe_); }

private:
    static NoticeEntry ToEntry(NoticeEntry entry) { return entry; }
    static NoticeEntry ToEntry(std::string text) { return {std::move(text)}; }

    const void* describe_;
    NoticeEntry (*call_)(const void*);
};

// "profesor nº 3: MAT «Eva Sanz Pons» (identificador 503)": an entry of a section as the
// school knows it; an empty code, name or identifier is left out.
NoticeEntry NoticeLabel(std::string_view kind, std::size_t number, std::string_view code, std::string_view name,
                        std::string_view id);

// What a value that does not fit its field means to the user.
enum class Cut {
    Text,        // a name or description loses its end
    Key,         // a DASTENO identifier the assignments look their subject, teacher or group up by
    Identifier,  // another DASTENO identifier, kept as stored (and so given back by the export)
};

// Stores a text and notes in the report when it was cut to the field's width or had
// characters that Windows-1252 cannot hold, saying what that costs.
void StoreText(ImportContext& context, DbfTable& table, std::size_t field, std::string_view text,
               const EntryLabel& label, Cut cut = Cut::Text);

// What every step holds (the run's context, its registry row and the table it builds) and
// the rule every table keeps: a section of fewer than two entries gives an empty table
// (DASTENO's own export never has a section of one entry; Orlavi's tables were always built
// this way), so the first entry waits for a second before the step writes either.
class TableBuildingStep : public SectionStep {
public:
    void Take(const Entry& entry) final;
    void Finish(std::size_t count) final;

protected:
    // `kind` names the entries in the school's words ("profesor"), for the notice of a
    // section of one entry.
    TableBuildingStep(ImportContext& context, const ImportedTable& imported, std::string_view kind)
        : context_(context), imported_(imported), table_(CreateStepTable(context, imported)), kind_(kind)
    {
    }

    // Every entry, as soon as it is read, whatever the size of its section: what the step
    // notes of entries that may get no row.
    virtual void Remember(const Entry&) {}
    // One entry to write, once its section has shown two entries or more.
    virtual void Add(const Entry& entry) = 0;
    // After the file, before the table is closed: what the step kept aside; `written` is
    // false for a section of one entry, whose table stays empty.
    virtual void Complete(bool /*written*/) {}

    // Keeps `finalCode`, the code the rules gave the entry whose file code is `code`, in
    // `codes`, and notes under `reason` that the row got another code than the file's.
    void TakeCode(CodeList& codes, const std::string& finalCode, std::string_view code, std::string_view reason,
                  const EntryLabel& label);

    ImportContext& context_;
    const ImportedTable& imported_;
    DbfTable table_;

private:
    std::string_view kind_;
    std::optional<HeldEntry> first_;
};

}  // namespace pasarela
