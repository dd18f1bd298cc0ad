#include "import/table_steps.h"

#include "import/code_list.h"
#include "import/entry_spool.h"

namespace pasarela {
namespace {

constexpr std::string_view kPath = "/centro/materias/dmateria";

enum Field : std::size_t { kCod, kCodLargo, kNombre, kCodTarea, kEsTarea, kIdAsig };

// Subjects and activities share the section: an entry whose code equals its activity
// code (case included) is an activity, any other a subject.
enum class Pass { Subjects, Activities };

// What the code rule has given out so far, over both passes (case-sensitive).
struct UsedSoFar {
    TextIndex codes;  // Orlavi codes, as COD stores them
    TextIndex names;  // names the rule has been applied to
};

// The code the rule gives an entry with `code`: its first 10 characters or, for the first
// entry with its name (`firstWithName`), a longer code's first 8 and last 2, since DASTENO
// numbers courses at the end (HISTORIA2024) and the ending is what tells them apart.
// `taken` says whether a code, in the form COD stores it, is given out already; `taken` in
// the result, whether the code the rule gives is.
struct RuleCode {
    std::string code;
    bool taken;
};
template <class Taken>
RuleCode CodeByRule(std::string_view code, bool firstWithName, const Taken& taken)
{
    std::string orlaviCode = Utf8Prefix(code, 10);
    const bool takenWhole = taken(StoredForm(orlaviCode));
    if (firstWithName && !takenWhole && Utf8Length(code) > 10)
        orlaviCode = Utf8Prefix(code, 8) + Utf8Suffix(code, 2);
    const bool takenCut = takenWhole || taken(StoredForm(orlaviCode));
    return {std::move(orlaviCode), takenCut};
}

// The code rule and the row of one entry of the pass it belongs to.
void WriteRow(ImportContext& context, UsedSoFar& used, PostedRows& rows, std::string_view tableName, DbfTable& table,
              const Entry& entry, Pass pass)
{
    const std::string_view kind = pass == Pass::Subjects ? "materia" : "actividad";
    const std::string_view code = entry.Read("codigo");
    const std::string_view name = entry.Read("nombre");
    const std::string_view activity = entry.Read("codigo_actividad");
    const std::string_view id = entry.Read("idmateria");
    const auto label = [&] { return NoticeLabel(kind, entry.Number(), code, name, id); };

    const bool firstWithName = used.names.Insert(name, 0);
    const RuleCode rule = CodeByRule(code, firstWithName, [&](const std::string& stored) {
        return used.codes.Find(stored).has_value();
    });
    const std::string& orlaviCode = rule.code;
    if (rule.taken) {
        context.report.Note(std::string(tableName), "código ya usado por otra materia: entrada sin fila",
                            label().text + " -> '" + Excerpt(orlaviCode) + "'", label().Parts(Excerpt(orlaviCode)));
        return;
    }
    used.codes.Insert(StoredForm(orlaviCode), 0);

    table.Append();
    StoreText(context, table, kCod, orlaviCode, label);
    StoreText(context, table, kCodLargo, Utf8Prefix(name, 10), label);
    StoreText(context, table, kNombre, name, label);
    StoreText(context, table, kCodTarea, pass == Pass::Subjects ? activity : orlaviCode, label);
    table.SetLogical(kEsTarea, pass == Pass::Activities);
    StoreText(context, table, kIdAsig, id, label, Cut::Key);
    rows.Note(table);
    table.Post();
}

// Also for an entry that gets no row, so that its assignments' notices can say why.
void RememberName(NamesById& names, const Entry& entry)
{
    names.Remember(entry.Read("idmateria"), entry.Read("codigo"), entry.Read("nombre"));
}

bool IsActivity(const Entry& entry)
{
    return entry.Read("codigo") == entry.Read("codigo_actividad");
}

// A text as a character field of `width` gives it back: cut, characters Windows-1252 lacks
// as '?', without the blanks that fill the field.
std::string GivenBack(std::string_view text, std::size_t width)
{
    std::string stored = StoredForm(Utf8Prefix(text, width));
    stored.erase(stored.find_last_not_of(' ') + 1);
    return stored;
}

// ASIGNOMT: the subjects as they come, then the activities, kept aside until the last
// subject has its row, so a subject keeps its code when an activity has the same one.
class SubjectsStep final : public TableBuildingStep {
public:
    SubjectsStep(ImportContext& context, const ImportedTable& imported, LinkedTable& subjects)
        : TableBuildingStep(context, imported, "materia"), subjects_(subjects),
          activities_(context.tableDir / (std::string(imported.name) + "-actividades.tmp"))
    {
    }

    std::string_view Path() const override { return kPath; }

private:
    void Remember(const Entry& entry) override
    {
        if (IsActivity(entry)) {
            activities_.Append(entry);
            subjects_.expected.Expect(entry.Read("idmateria"), entry.Read("codigo"), entry.Read("nombre"));
        } else {
            RememberName(subjects_.names, entry);
        }
    }

    void Add(const Entry& entry) override
    {
        if (IsActivity(entry))
            ExpectRow(entry);
        else
            WriteRow(context_, used_, subjects_.rows, imported_.name, table_, entry, Pass::Subjects);
    }

    // What an activity's row will be should no later subject take its code: the code rule
    // of its pass, run ahead over the subjects so far and the activities before it. The
    // assignments that link it are written by this as they come; the run checks it once
    // the activities have their rows.
    void ExpectRow(const Entry& entry)
    {
        const std::string_view code = entry.Read("codigo");
        const std::string_view name = entry.Read("nombre");
        const std::string_view id = entry.Read("idmateria");
        const bool firstWithName = !used_.names.Find(name) && expectedNames_.Insert(name, 0);
        const RuleCode rule = CodeByRule(code, firstWithName, [&](const std::string& stored) {
            return used_.codes.Find(stored).has_value() || expectedCodes_.Find(stored).has_value();
        });
        if (rule.taken)
            return;
        expectedCodes_.Insert(StoredForm(rule.code), 0);
        const std::string cod = GivenBack(rule.code, 10);
        const std::string_view fields[] = {cod, cod};  // COD, CODTAREA
        subjects_.expected.Expect(GivenBack(id, 10), fields);
    }

    void Complete(bool written) override
    {
        // The activities' rows follow every subject's in the same open table.
        activities_.Replay([&](const Entry& entry) {
            RememberName(subjects_.names, entry);
            if (written)
                WriteRow(context_, used_, subjects_.rows, imported_.name, table_, entry, Pass::Activities);
        });
    }

    LinkedTable& subjects_;
    UsedSoFar used_;
    EntrySpool activities_;
    TextIndex expectedCodes_;  // what the activities so far are expected to take, over used_
    TextIndex expectedNames_;
};

}  // namespace

std::unique_ptr<SectionStep> BuildSubjectsTable(ImportContext& context, const ImportedTable& imported,
                                                LinkedTable& subjects)
{
    return std::make_unique<SubjectsStep>(context, imported, subjects);
}

}  // namespace pasarela
