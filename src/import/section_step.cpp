/*
 * Shared parts of the table steps: creating a step's table, naming an entry in a notice, storing a
 * text and noting what its field lost. TableBuildingStep holds entry 1 until entry 2 arrives, then
 * writes both in document order. Finish notes a lone entry, lets the step complete, records the
 * row count and closes the table.
 */
#include "import/section_step.h"

#include "import/code_list.h"

#include "os/error.h"
#include "text/text.h"

namespace pasarela {

DbfTable CreateStepTable(const ImportContext& context, const ImportedTable& table)
{
    // Created as <name>.DBF in the run's table folder, then reopened for writing with the run's
    // decimal mark.
    std::filesystem::path path = context.tableDir / (std::string(table.name) + ".DBF");
    DbfTable::Create(path, table.fields);
    return DbfTable::Open(path, {.access = DbfTable::Access::ReadWrite, .codePage = {},
                                 .decimalSeparator = context.decimalSeparator});
}

NoticeEntry NoticeLabel(std::string_view kind, std::size_t number, std::string_view code, std::string_view name,
                        std::string_view id)
{
    std::string label;
    label.reserve(80);
    label.append(kind).append(" nº ").append(std::to_string(number));
    // The colon appears only when a part follows: kind "aula", number 3 and all parts empty give
    // "aula nº 3".
    if (!code.empty() || !name.empty() || !id.empty())
        label += ":";
    if (!code.empty())
        label.append(" ").append(Excerpt(code));
    if (!name.empty())
        label.append(" «").append(Excerpt(name)).append("»");
    if (!id.empty())
        label.append(" (identificador ").append(Excerpt(id)).append(")");
    return {std::move(label), number, Excerpt(code), Excerpt(name), Excerpt(id)};
}

void StoreText(ImportContext& context, DbfTable& table, std::size_t field, std::string_view text,
               const EntryLabel& label, Cut cut)
{
    StoreNote note = table.SetString(field, text);
    // Nothing was lost, so no notice, and the label is never built.
    if (!note.truncated && note.replaced == 0)
        return;
    const std::string& fieldName = table.Fields()[field].name;
    std::string tableName = table.Path().stem().string();
    const NoticeEntry entry = label();
    const std::string value = Excerpt(text);
    const std::string detail = entry.text + ": '" + value + "'";
    const RunReport::Parts parts = entry.Parts(value);
    // A key gets one notice even when it was both cut and had characters replaced; the cut decides
    // the wording.
    if (cut == Cut::Key) {
        // Either fault makes the stored identifier another text, which no assignment
        // names: one notice says what that costs.
        context.report.Note(tableName,
                            note.truncated ? "identificador más largo que el campo " + fieldName +
                                                 ": sus asignaciones no se podrán enlazar"
                                           : "identificador con caracteres que Windows-1252 no admite: " + fieldName +
                                                 " no puede guardarlo y sus asignaciones no se podrán enlazar",
                            detail, parts);
        return;
    }
    // Other texts are noted once for the cut and once for replaced characters, so one text can
    // give two notices.
    if (note.truncated)
        context.report.Note(tableName,
                            cut == Cut::Identifier
                                ? "identificador más largo que el campo " + fieldName + ": se guarda recortado"
                                : "texto recortado al ancho del campo " + fieldName,
                            detail, parts);
    if (note.replaced > 0)
        context.report.Note(tableName, "caracteres que Windows-1252 no admite guardados como '?' en " + fieldName,
                            detail, parts);
}

void TableBuildingStep::Take(const Entry& entry)
{
    Remember(entry);
    // Entry 1 is held, not written: only an entry 2 shows the section has two entries.
    if (entry.Number() == 1) {
        first_.emplace(entry);
        return;
    }
    // The held entry is written before the second, keeping document order, then dropped so it is
    // written once.
    if (first_) {
        Add(first_->View());
        first_.reset();
    }
    Add(entry);
}

void TableBuildingStep::Finish(std::size_t count)
{
    // An empty section gets no notice; only a lone entry does.
    if (count == 1)
        context_.report.Note(imported_.name, "sección con una sola entrada: la tabla queda vacía",
                             std::string(kind_) + " nº 1", {.number = 1});
    // Runs before the count and close, so rows the step writes here are counted.
    Complete(count >= 2);
    context_.report.SetRows(std::string(imported_.name), table_.RecordCount());
    table_.Close();
}

void TableBuildingStep::TakeCode(CodeList& codes, const std::string& finalCode, std::string_view code,
                                 std::string_view reason, const EntryLabel& label)
{
    codes.Add(finalCode);
    // The code joins the list either way, so later entries avoid it; a notice is written only when
    // it differs from the file's.
    if (finalCode == code)
        return;
    const NoticeEntry entry = label();
    context_.report.Note(imported_.name, reason, entry.text + " -> '" + finalCode + "'", entry.Parts(finalCode));
}

}  // namespace pasarela
