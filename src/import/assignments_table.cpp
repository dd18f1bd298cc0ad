#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "import/code_list.h"
#include "import/entry_spool.h"
#include "import/table_steps.h"
#include "text/text.h"

namespace pasarela {
namespace {

constexpr std::string_view kPath = "/centro/asignaturas/dasignatura";

enum Field : std::size_t {
    kCAsig, kCProf, kCGrup, kCAula, kTurno, kNivel, kCurso, kGrupo, kHoras, kSesiones, kCTarea, kNConex, kIdCurso,
    kIdGrup, kIdAsig, kIdProf,
};

// DASTENO is Spanish and writes "2,5" whatever the machine's settings, so a comma is
// taken as well as the user's own mark and the point.
double ParseHours(std::string_view text, char decimalSeparator)
{
    try {
        return ParseNumber(text, decimalSeparator);
    } catch (const Error&) {
        if (decimalSeparator == ',')
            throw;
        return ParseNumber(text, ',');
    }
}

// The hours are read a second time as a whole number, which takes signed decimal digits
// and no more. A fraction after the decimal mark is taken as well (DASTENO writes "2,5"),
// but an exponent ("1e1"), or a whole part beyond 32 bits, ends the run with that
// reading's error, as Orlavi's own import did. `text` is already known to be a number.
void CheckWholeHours(std::string_view text)
{
    const std::string_view whole = text.substr(0, text.find_first_not_of("+-0123456789"));
    bool fits = true;
    if (whole.find_first_of("0123456789") != std::string_view::npos) {  // ".5" has no whole part
        try {
            ParseInteger(whole);
        } catch (const Error&) {
            fits = false;
        }
    }
    if (!fits || text.find_first_of("eE") != std::string_view::npos)
        throw Error("'" + std::string(text) + "' is not a valid integer value");  // the conversion's own words
}

// What an assignment links: a subject, group or teacher, as notices name it.
struct Link {
    std::string_view kind;   // "materia"
    std::string_view table;  // "ASIGNOMT"
    std::string_view field;  // "IDASIG", the field searched
    std::size_t width;       // that field's width
    const LinkedTable& linked;  // its rows and names as the file gives them
};

// "materia MAT «Matemáticas» (identificador 901)": what the file calls the thing an
// assignment links, by its identifier; "materia con identificador 999 (no está en el
// archivo)" when the file has none by that identifier, "sin materia" when the attribute is empty.
std::string Describe(const Link& link, std::string_view id, const std::optional<NamedInFile>& found)
{
    if (id.empty())
        return "sin " + std::string(link.kind);
    if (!found)
        return std::string(link.kind) + " con identificador " + std::string(id) + " (no está en el archivo)";
    std::string text(link.kind);
    if (!found->code.empty())
        text.append(" ").append(found->code);
    if (!found->name.empty())
        text.append(" «").append(found->name).append("»");
    return text.append(" (identificador ").append(id).append(")");
}

// Why the table built from the file has no row for `id`, worded for the report as the
// first half of a reason ("materia sin fila en ASIGNOMT"). The search matches the stored
// field against the text, as Orlavi's does; an identifier the field cannot hold as it is
// was stored as another text, so no assignment can be linked to it.
std::string WhyNotFound(const Link& link, std::string_view id, bool inFile)
{
    if (!inFile)
        return std::string(link.kind) + " que el archivo no tiene";
    if (Utf8Length(id) > link.width)
        return "identificador de " + std::string(link.kind) + " más largo que el campo " + std::string(link.field);
    if (!IsAsciiText(id) && StoredForm(id) != id)
        return "identificador de " + std::string(link.kind) + " con caracteres que Windows-1252 no admite (" +
               std::string(link.table) + " no puede guardarlo)";
    return std::string(link.kind) + " sin fila en " + std::string(link.table);
}

}  // namespace

// Orlavi reads a subject's weekly sessions as one "1" per hour; past thirteen hours the
// hours beyond thirteen lead the text as a number (15 hours: "2" then thirteen "1").
// A fraction of an hour adds the half-session mark "½", the only one Orlavi knows.
std::string SessionsText(double hours)
{
    const double whole = std::floor(hours);
    std::string text;
    double ones = whole;
    if (ones > 13) {
        // Written from the double itself: a count of hours need not fit any integer type.
        char digits[400];
        const auto written = std::to_chars(digits, digits + sizeof digits, whole - 13, std::chars_format::fixed, 0);
        text.assign(digits, written.ptr);
        ones = 13;
    }
    if (ones >= 1)
        text.append(static_cast<std::size_t>(ones), '1');
    if (hours > 0 && hours != whole)
        text += "½";
    return text;
}

namespace {

// How a notice names what an assignment links, and the tables searched for it.
struct AssignmentLookups {
    explicit AssignmentLookups(const AssignmentLinks& links)
        : subjectLink{"materia", "ASIGNOMT", "IDASIG", 10, links.subjects},
          groupLink{"grupo", "GRUPOST", "IDGRUPO", 10, links.groups},
          teacherLink{"profesor", "PROFT", "IDPROF", 10, links.teachers}
    {
    }

    const Link subjectLink;
    const Link groupLink;
    const Link teacherLink;
};

class ExpectedLinks;

// What an assignment links by one identifier, as far as the file has given it: its row and
// what the file calls it. A row found stays what it is whatever comes later in the file (the
// first with its key stays first), and so does a name found; one not found yet (even by an
// empty identifier, which a row may hold) may still come.
struct LinkState {
    LinkState(char kind, const LinkedTable& table, std::string_view identifier)
        : id(identifier), row(table.rows.Find(identifier)), kind_(kind), table_(&table)
    {
    }

    // What the file calls it. Once its row is found only a notice asks, so it is looked
    // up when first asked for; when expecting, a name not found then is noted to be checked.
    const std::optional<NamedInFile>& Named() const;
    void SetNamed(std::optional<NamedInFile> named)
    {
        named_ = named;
        looked_ = true;
    }
    char Kind() const { return kind_; }

    std::string_view id;
    std::optional<std::span<const std::string_view>> row;
    ExpectedLinks* expected = nullptr;  // where a link taken before it came is noted

private:
    char kind_;  // 's', 'g' or 't'
    const LinkedTable* table_;
    mutable std::optional<NamedInFile> named_;
    mutable bool looked_ = false;
};

// "R", the row's fields each ended by NUL, or "-"; then "N", the code and name each ended
// by NUL, or "-" (an XML file's text holds no NUL): what an assignment's row and notices
// took of one link, to be compared with what the finished tables give.
std::string Fingerprint(const std::optional<std::span<const std::string_view>>& row,
                        const std::optional<NamedInFile>& named)
{
    std::string text;
    if (row) {
        text += 'R';
        for (const std::string_view field : *row)
            text.append(field).append(1, '\0');
    } else {
        text += '-';
    }
    if (named)
        text.append("N").append(named->code).append(1, '\0').append(named->name).append(1, '\0');
    else
        text += '-';
    return text;
}

// The links assignments were written by before their rows or names came, each with what
// was taken of it, to be checked once the tables are complete. A handful per school: the
// identifiers the file lacks and the activities.
class ExpectedLinks {
public:
    void Note(const LinkState& state, const std::optional<NamedInFile>& named)
    {
        key_.assign(1, state.Kind()).append(state.id).append(1, '\0').append(Fingerprint(state.row, named));
        if (!seen_.Insert(key_, 0))
            return;
        if (notes_.size() > 0xFFFFFFFFu - key_.size())
            throw Error("El archivo tiene más asignaciones sin enlazar de las que el programa puede tener a la vez");
        notes_.append(key_);
        ends_.push_back(static_cast<std::uint32_t>(notes_.size()));
    }

    // Whether every link noted is what `lookups`' finished tables give.
    bool Hold(const AssignmentLookups& lookups) const
    {
        std::size_t start = 0;
        for (const std::uint32_t end : ends_) {
            const std::string_view note = std::string_view(notes_).substr(start, end - start);
            start = end;
            const std::size_t idEnd = note.find('\0');
            const std::string_view id = note.substr(1, idEnd - 1);
            const LinkedTable& table = note[0] == 's'   ? lookups.subjectLink.linked
                                       : note[0] == 'g' ? lookups.groupLink.linked
                                                        : lookups.teacherLink.linked;
            if (Fingerprint(table.rows.Find(id), table.names.Find(id)) != note.substr(idEnd + 1))
                return false;
        }
        return true;
    }

private:
    TextIndex seen_;
    // The notes packed one after another (kind, identifier, NUL, fingerprint), and where each ends.
    std::string notes_;
    std::vector<std::uint32_t> ends_;
    std::string key_;
};

const std::optional<NamedInFile>& LinkState::Named() const
{
    if (!looked_) {
        named_ = table_->names.Find(id);
        looked_ = true;
        if (expected && !named_)
            expected->Note(*this, named_);
    }
    return named_;
}

// The rows an assignment links to and what the file calls them, as far as they have come.
struct Linked {
    Linked(const AssignmentLookups& lookups, const Entry& entry)
        : group('g', lookups.groupLink.linked, entry.Read("cgrupo")),
          subject('s', lookups.subjectLink.linked, entry.Read("casig")),
          teacher('t', lookups.teacherLink.linked, entry.Read("cprofe"))
    {
    }

    // As the file is expected to leave them: what has not come yet stays missing, but an
    // activity's row and name are taken from what its entry is expected to give (its row
    // comes only after every subject's). What is expected is noted, to be checked.
    Linked(const AssignmentLookups& lookups, const Entry& entry, ExpectedLinks& expected) : Linked(lookups, entry)
    {
        for (LinkState* link : {&group, &subject, &teacher}) {
            if (link->row) {
                link->expected = &expected;  // for its name, should a notice ask
                continue;
            }
            std::optional<NamedInFile> named = link->Named();
            if (link == &subject) {
                const ExpectedRows& activities = lookups.subjectLink.linked.expected;
                if ((subject.row = activities.Row(subject.id))) {
                    activityRow_ = {(*subject.row)[0], (*subject.row)[1]};
                    subject.row = activityRow_;
                }
                if (!named)
                    named = activities.Named(subject.id);
                subject.SetNamed(named);
            }
            expected.Note(*link, named);
        }
    }

    Linked(const Linked&) = delete;
    Linked& operator=(const Linked&) = delete;

    // Whether the row of the assignment is what it will be once the file is read.
    bool Settled() const { return group.row && subject.row && teacher.row; }

    LinkState group;
    LinkState subject;
    LinkState teacher;

private:
    std::array<std::string_view, 2> activityRow_;  // COD, CODTAREA
};

// The row of one assignment, its codes found in the tables the earlier steps built.
void WriteRow(ImportContext& context, const std::string& tableName, DbfTable& table, const AssignmentLookups& lookups,
              const Entry& entry, const Linked& linked)
{
    const auto keys = {std::string_view("cgrupo"), std::string_view("casig"), std::string_view("cprofe")};
    const LinkState& group = linked.group;
    const LinkState& subject = linked.subject;
    const LinkState& teacher = linked.teacher;
    const std::string_view connection = entry.Read("conexion");
    const std::string_view hoursText = entry.Read("nhoras");
    const auto label = [&] {
        return NoticeEntry{"asignación nº " + std::to_string(entry.Number()) + ": " +
                               Describe(lookups.groupLink, group.id, group.Named()) + ", " +
                               Describe(lookups.subjectLink, subject.id, subject.Named()) + ", " +
                               Describe(lookups.teacherLink, teacher.id, teacher.Named()),
                           entry.Number()};
    };
    // A notice about one link names that link's code, name and identifier in the list.
    const auto linkNotice = [&](const std::string& reason, const LinkState& link) {
        context.report.Note(tableName, reason, label().text,
                            {.number = entry.Number(),
                             .code = link.Named() ? link.Named()->code : std::string_view(),
                             .name = link.Named() ? link.Named()->name : std::string_view(),
                             .id = link.id,
                             .value = {}});
    };

    double hours = 0;
    try {
        hours = ParseHours(hoursText, context.decimalSeparator);
        CheckWholeHours(hoursText);
    } catch (const Error& e) {
        RethrowWithContext(entry.Label(keys), e);
    }
    if (hours == 0)
        hours = 1;

    if (!subject.row) {
        linkNotice(subject.id.empty()
                       ? "asignación sin materia: omitida"
                       : WhyNotFound(lookups.subjectLink, subject.id, subject.Named().has_value()) + ": asignación omitida",
                   subject);
        return;
    }
    if ((*subject.row)[0].empty()) {
        linkNotice("materia con código vacío en ASIGNOMT: asignación omitida", subject);
        return;
    }
    const std::string_view subjectCode = (*subject.row)[0];
    const std::string_view activityCode = (*subject.row)[1];

    if (!group.row && !group.id.empty())
        linkNotice(WhyNotFound(lookups.groupLink, group.id, group.Named().has_value()) +
                       ": asignación sin grupo (CGRUP vacío)",
                   group);
    if (!teacher.row && !teacher.id.empty())
        linkNotice(WhyNotFound(lookups.teacherLink, teacher.id, teacher.Named().has_value()) +
                       ": asignación sin profesor (CPROF vacío)",
                   teacher);

    table.Append();
    table.SetString(kCAsig, subjectCode);
    if (teacher.row)
        table.SetString(kCProf, (*teacher.row)[0]);
    if (const auto& fields = group.row) {
        table.SetString(kCGrup, (*fields)[0]);
        table.SetString(kTurno, (*fields)[1]);
        table.SetString(kNivel, (*fields)[2]);
        table.SetString(kCurso, (*fields)[3]);
        table.SetString(kGrupo, (*fields)[4]);
        table.SetString(kIdCurso, (*fields)[5]);
    }
    table.SetFloat(kHoras, hours);
    // More hours than SESIONES can spell out are cut to its width like any text, and noted.
    StoreText(context, table, kSesiones, SessionsText(hours), label);
    table.SetString(kCTarea, activityCode);
    StoreText(context, table, kNConex, connection, label);
    StoreText(context, table, kIdGrup, group.id, label, Cut::Identifier);
    StoreText(context, table, kIdAsig, subject.id, label, Cut::Identifier);
    StoreText(context, table, kIdProf, teacher.id, label, Cut::Identifier);
    table.Post();
}

// ASIGT. An assignment names its subject, group and teacher by DASTENO identifier, and
// any of those may still come later in the file (a file of several schools repeats every
// section per school; an activity gets its row only once every subject has one). Each
// assignment is written as it is read, by the rows and names come so far and, for what has
// not come, by what the file is expected to give: nothing, or an activity's row as its
// entry foretells it. Once the tables are complete, what was expected is checked; should
// any of it prove wrong, the run reads the file again with `waitForLinks`, and then, from
// the first assignment whose links have not all come, the assignments wait aside in the
// order read until the tables are complete. Rows stay in the order of the file either way.
class AssignmentsStep final : public TableBuildingStep {
public:
    AssignmentsStep(ImportContext& context, const ImportedTable& imported, const AssignmentLinks& links)
        : TableBuildingStep(context, imported, "asignación"), tableName_(imported.name), lookups_(links)
    {
        if (context.waitForLinks)
            waiting_.emplace(context.tableDir / (std::string(imported.name) + "-espera.tmp"));
    }

    std::string_view Path() const override { return kPath; }

private:
    void Add(const Entry& entry) override
    {
        if (!waiting_) {
            WriteRow(context_, tableName_, table_, lookups_, entry, Linked(lookups_, entry, expected_));
            return;
        }
        if (waiting_->Count() == 0) {
            if (const Linked linked(lookups_, entry); linked.Settled()) {
                WriteRow(context_, tableName_, table_, lookups_, entry, linked);
                return;
            }
        }
        waiting_->Append(entry);
    }

    // A section of one entry has none written or waiting.
    void Complete(bool) override
    {
        if (!waiting_) {
            if (!expected_.Hold(lookups_))
                throw LinksNotAsExpected();
            return;
        }
        waiting_->Replay(
            [&](const Entry& entry) { WriteRow(context_, tableName_, table_, lookups_, entry, Linked(lookups_, entry)); });
    }

    const std::string tableName_;
    const AssignmentLookups lookups_;
    ExpectedLinks expected_;
    std::optional<EntrySpool> waiting_;
};

}  // namespace

std::unique_ptr<SectionStep> BuildAssignmentsTable(ImportContext& context, const ImportedTable& imported,
                                                   const AssignmentLinks& links)
{
    return std::make_unique<AssignmentsStep>(context, imported, links);
}

}  // namespace pasarela
