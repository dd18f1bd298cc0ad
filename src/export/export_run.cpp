#include "export/export_run.h"

#include <array>
#include <charconv>
#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "dbf/dbf_bytes.h"
#include "dbf/dbf_table.h"
#include "export/export_lookup.h"
#include "orlavi/open_run.h"
#include "orlavi/orlavi_tables.h"
#include "os/date_stamp.h"
#include "os/error.h"
#include "os/file.h"
#include "text/text.h"
#include "workfolder/school_record.h"
#include "workfolder/staging_lock.h"
#include "xml/xml_reader.h"
#include "xml/xml_writer.h"

namespace pasarela {
namespace {

constexpr std::string_view kSolution = SolutionTable::kName;

struct HeaderValues {
    std::string code, name, year, version;
};

// What the export needs of the chosen file's elements: the root's name and attributes.
class RootReader final : public XmlElementHandler {
public:
    void StartElement(std::string_view name, std::size_t depth, std::span<const XmlAttributeRef> attributes) override
    {
        if (depth != 1)
            return;
        rootName_ = std::string(name);
        for (const XmlAttributeRef& attribute : attributes)
            attributes_.emplace_back(attribute.name, attribute.value);
    }
    void EndElement(std::size_t) override {}

    const std::string& RootName() const { return rootName_; }
    std::optional<std::string_view> Attribute(std::string_view name) const
    {
        for (const auto& [key, value] : attributes_)
            if (key == name)
                return value;
        return std::nullopt;
    }

private:
    std::string rootName_;
    std::vector<std::pair<std::string, std::string>> attributes_;
};

// A timetable computed before the tables were last imported places rows by codes those
// tables may no longer hold: it is still exported, and the user told first.
void NoteStaleTimetable(const std::filesystem::path& solutionPath, const SchoolRecord& record, RunReport& report)
{
    std::error_code ec;
    const auto written = std::filesystem::last_write_time(solutionPath, ec);
    if (ec || record.importedAt.time_since_epoch().count() == 0)
        return;
    const auto writtenAt = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
        std::chrono::file_clock::to_sys(written));
    if (writtenAt >= record.importedAt)
        return;
    report.AddHeadline("ATENCIÓN: el horario (SOLUC.DBF, del " + UserDateTimeText(writtenAt) +
                       ") es anterior a las tablas importadas el " + UserDateTimeText(record.importedAt) +
                       ": puede que algunas filas hayan perdido profesores, grupos o asignaturas. Vuelva a calcular "
                       "el horario en Orlavi y exporte de nuevo.");
}

HeaderValues ReadHeader(const RootReader& root, const std::filesystem::path& path, RunReport& report)
{
    if (root.RootName() != "centro")
        throw NotSchoolFileError(path, root.RootName());
    // A missing header attribute is written empty rather than refusing the export: the
    // timetable is what the school needs back, and DASTENO's own header is what it is.
    auto read = [&](std::string_view name) {
        auto value = root.Attribute(name);
        if (!value)
            report.Note("centro", "atributo de cabecera ausente: se escribe vacío", std::string(name));
        return value ? std::string(Trim(*value)) : std::string();
    };
    HeaderValues header;
    header.code = read("codigo_interno");
    header.name = read("nombre");
    header.year = read("curso");
    header.version = read("version");
    return header;
}

// The lookup tables the import built, searched by the short codes SOLUC holds; each
// gives the identifiers its table keeps (idFields).
struct ExportLookups {
    const ExportLookup& groups;    // IDGRUPO, IDCURSO
    const ExportLookup& teachers;  // IDPROF
    const ExportLookup& rooms;     // IDAULA
    const ExportLookup& subjects;  // IDASIG
};

// The table the import built as `name`, searched by its code for its identifiers.
ExportLookup OpenLookup(const std::filesystem::path& workingDir, std::string_view name)
{
    const ImportedTable& table = ImportedTableNamed(name);
    return ExportLookup(workingDir / (std::string(name) + ".DBF"), table.codeFields.front(), table.idFields);
}

// Where SOLUC keeps each value a timetable row needs.
struct SolutionColumns {
    std::size_t day, period, sessions, groupCode, subjectCode, activityCode, teacherCode, roomCode;

    static SolutionColumns Of(const DbfTable& solution)
    {
        using T = SolutionTable;
        return {solution.FieldIndex(T::kDay),          solution.FieldIndex(T::kPeriod),
                solution.FieldIndex(T::kSessions),     solution.FieldIndex(T::kGroupCode),
                solution.FieldIndex(T::kSubjectCode),  solution.FieldIndex(T::kActivityCode),
                solution.FieldIndex(T::kTeacherCode),  solution.FieldIndex(T::kRoomCode)};
    }
};

// Buffers kept from row to row: a million rows would otherwise mean several million
// short-lived strings.
struct RowBuffers {
    std::string activity, period, escapedPeriod, sessions;
};

// Orlavi shortens the two standard activities to four letters.
std::string_view FullActivityCode(std::string_view activity)
{
    if (activity == "LECT")
        return "LECTIVA";
    if (activity == "GUAR")
        return "GUARDIA";
    return activity;
}

// The texts of a block of SOLUC's rows that the export searches by or writes as they are,
// each taken once from its record as the block is read, with the hash of each code: the
// lookups are asked for the whole block before any of its rows is translated.
class SolutionBlock {
public:
    static constexpr std::size_t kRows = 32;
    enum Part { kSubject, kGroup, kTeacher, kRoom, kActivity, kSessions, kParts };
    static constexpr std::size_t kCodes = kSessions;  // the parts searched by

    SolutionBlock(const DbfTable& solution, const SolutionColumns& column)
        : indexes_{column.subjectCode, column.groupCode,    column.teacherCode,
                   column.roomCode,    column.activityCode, column.sessions}
    {
        const auto numberField = [&solution](std::size_t index) {
            const DbfField& field = solution.Fields()[index];
            const bool wholeNumber = (field.type == 'N' || field.type == 'F') && field.decimals == 0;
            return Field{index, field.offset, field.length, wholeNumber};
        };
        day_ = numberField(column.day);
        period_ = numberField(column.period);
    }

    std::size_t Size() const { return numbers_.size(); }
    void Clear()
    {
        numbers_.clear();
        plain_.clear();
        ends_.clear();
        texts_.clear();
    }
    // Takes the texts of the current record of `solution`.
    void Take(const DbfTable& solution)
    {
        const std::string_view record = solution.RecordBytes();
        for (std::size_t part = 0; part < kParts; ++part) {
            std::string_view text = solution.TextIn(record, indexes_[part], buffer_);
            if (part == kActivity)
                text = FullActivityCode(text);
            texts_.append(text);
            ends_.push_back(texts_.size());
        }
        numbers_.push_back(solution.RecordNumber());
        const std::uint32_t day = PlainNumber(record, day_);
        const std::uint32_t period = day == 0 ? 0 : PlainNumber(record, period_);
        plain_.push_back(period == 0 ? PlainDayAndPeriod{} : PlainDayAndPeriod{day, period});
    }
    // Hashes the codes of every row taken and has the processor fetch where each lies in
    // the lookup `lookupOf` gives for its part.
    template <typename LookupOf>
    void HashAndPrefetch(LookupOf lookupOf)
    {
        for (std::size_t row = 0; row < Size(); ++row)
            for (std::size_t part = 0; part < kCodes; ++part) {
                const ExportLookup& lookup = lookupOf(static_cast<Part>(part));
                hashes_[row][part] = ExportLookup::Hash(Text(row, static_cast<Part>(part)));
                lookup.Prefetch(hashes_[row][part]);
            }
    }
    std::size_t Number(std::size_t row) const { return numbers_[row]; }
    std::string_view Text(std::size_t row, Part part) const
    {
        const std::size_t at = row * kParts + part;
        const std::size_t start = at == 0 ? 0 : ends_[at - 1];
        return std::string_view(texts_).substr(start, ends_[at] - start);
    }
    std::size_t Hash(std::size_t row, Part part) const { return hashes_[row][part]; }
    // DIA and HORA of the row when both are whole numbers from 1 up, written in digits in
    // number fields as Orlavi writes them; 0 and 0 when they must be read field by field.
    struct PlainDayAndPeriod {
        std::uint32_t day = 0, period = 0;
    };
    PlainDayAndPeriod DayAndPeriod(std::size_t row) const { return plain_[row]; }

private:
    struct Field {
        std::size_t index = 0, offset = 0, length = 0;
        bool direct = false;  // a number field without decimals, read straight from the record's bytes
    };

    // The value of a number field holding 1 to 9 digits between blanks, which is what
    // DbfTable reads it as; 0 for anything else.
    static std::uint32_t PlainNumber(std::string_view record, const Field& field)
    {
        if (!field.direct)
            return 0;
        const std::string_view text = Trim(record.substr(field.offset, field.length), Blanks::SpaceAndNul);
        std::uint32_t value = 0;
        if (text.empty() || text.size() > 9)
            return 0;
        for (char c : text) {
            if (c < '0' || c > '9')
                return 0;
            value = value * 10 + static_cast<std::uint32_t>(c - '0');
        }
        return value;
    }

    std::array<std::size_t, kParts> indexes_;  // the parts' fields
    Field day_, period_;
    std::vector<std::size_t> numbers_;  // 1-based record numbers
    std::vector<PlainDayAndPeriod> plain_;
    std::vector<std::size_t> ends_;     // where each row's each part ends in texts_
    std::string texts_;
    std::array<std::array<std::size_t, kCodes>, kRows> hashes_{};
    std::string buffer_;
};

// `value` in decimal digits, written into `buffer`.
template <typename Number>
std::string_view DecimalText(Number value, char (&buffer)[16])
{
    const char* end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string_view(buffer, static_cast<std::size_t>(end - buffer));
}

// How the report names the current row of SOLUC.
std::string RecordLabel(const DbfTable& solution) { return "registro " + std::to_string(solution.RecordNumber()); }

// The row `lookup` holds for part `part` of row `row` of the block; nothing, with `reason`
// noted unless the code is empty, when there is none (the value is then written empty).
std::optional<std::uint32_t> FindOrNote(const ExportLookup& lookup, const SolutionBlock& block, std::size_t row,
                                        SolutionBlock::Part part, const DbfTable& solution, const char* reason,
                                        std::string_view field, RunReport& report)
{
    const std::string_view code = block.Text(row, part);
    auto found = lookup.Find(code, block.Hash(row, part));
    if (!found && !code.empty())
        report.Note(kSolution, reason, RecordLabel(solution) + " (" + std::string(field) + "='" + std::string(code) + "')",
                    {.number = solution.RecordNumber(), .code = code});
    return found;
}

// Writes row `row` of the block, the current row of SOLUC, as a `dsolucion` element with
// DASTENO's identifiers. Returns false, with the reason in the report, for a row that
// cannot be placed in the timetable (no day or hour, a subject ASIGNOMT does not know); a
// group, teacher or room not found is written empty and reported.
bool TranslateRow(const DbfTable& solution, const SolutionColumns& column, const SolutionBlock& block, std::size_t row,
                  const ExportLookups& lookups, RowBuffers& buffers, RunReport& report, XmlStreamWriter& out)
{
    using Part = SolutionBlock::Part;
    const auto where = [&solution] { return RecordLabel(solution); };
    const SolutionBlock::PlainDayAndPeriod plain = block.DayAndPeriod(row);
    std::int32_t dayNumber = static_cast<std::int32_t>(plain.day);
    if (plain.day == 0) {
        if (solution.HoldsOverflow(column.day) || solution.HoldsOverflow(column.period))
            report.Note(kSolution, "DIA u HORA lleno de asteriscos (un valor que no cabía): se lee vacío", where(),
                        {.number = solution.RecordNumber()});
        dayNumber = solution.AsInteger(column.day);
        const double periodNumber = solution.AsFloat(column.period);
        if (dayNumber == 0 || periodNumber == 0) {
            report.Note(kSolution, "DIA u HORA 0 o vacío: fila omitida", where(), {.number = solution.RecordNumber()});
            return false;
        }
    }

    const std::string_view subject = block.Text(row, Part::kSubject);
    const auto subjectRow = lookups.subjects.Find(subject, block.Hash(row, Part::kSubject));
    if (!subjectRow) {
        report.Note(kSolution, "asignatura desconocida en ASIGNOMT: fila omitida",
                    where() + " (ASIG='" + std::string(subject) + "')",
                    {.number = solution.RecordNumber(), .code = subject});
        return false;
    }
    const std::string_view casig = lookups.subjects.Escaped(*subjectRow, 0);

    std::string_view cgrupo, idcurso;
    if (const auto groupRow = FindOrNote(lookups.groups, block, row, Part::kGroup, solution,
                                         "grupo no encontrado en GRUPOST", "CODGRUPO", report)) {
        cgrupo = lookups.groups.Escaped(*groupRow, 0);
        idcurso = lookups.groups.Escaped(*groupRow, 1);
    }

    const std::string_view activity = block.Text(row, Part::kActivity);
    std::string_view cactiv;
    if (const auto activityRow = lookups.subjects.Find(activity, block.Hash(row, Part::kActivity)))
        cactiv = lookups.subjects.Escaped(*activityRow, 0);
    else if (Utf8Prefix(lookups.subjects.Text(*subjectRow, 0), 4) == activity)
        cactiv = casig;
    else
        cactiv = EscapedValue(activity, buffers.activity);

    const auto teacherRow = FindOrNote(lookups.teachers, block, row, Part::kTeacher, solution,
                                       "profesor no encontrado en PROFT", "PROF", report);
    const std::string_view cprofe = teacherRow ? lookups.teachers.Escaped(*teacherRow, 0) : std::string_view();
    const auto roomRow = FindOrNote(lookups.rooms, block, row, Part::kRoom, solution,
                                    "aula no encontrada en AULAT", "AULA", report);
    const std::string_view caula = roomRow ? lookups.rooms.Escaped(*roomRow, 0) : std::string_view();

    char day[16], period[16];
    const std::string_view dia = DecimalText(dayNumber, day);
    const std::string_view hora = plain.period != 0
                                      ? DecimalText(plain.period, period)
                                      : EscapedValue(solution.Text(column.period, buffers.period), buffers.escapedPeriod);
    const std::string_view sesiones = EscapedValue(block.Text(row, Part::kSessions), buffers.sessions);
    out.Element({"<dsolucion casig=\"", casig, "\" cgrupo=\"", cgrupo, "\" cprofe=\"", cprofe, "\" caula=\"", caula,
                 "\" cactiv=\"", cactiv, "\" dia=\"", dia, "\" hora=\"", hora, "\" sesiones=\"", sesiones,
                 "\" idcurso=\"", idcurso, "\"/>"});
    return true;
}

}  // namespace

std::filesystem::path ExportOutputPath(const std::filesystem::path& xmlFile)
{
    auto name = std::filesystem::path(u8"ResultadoOrlavis");
    name += xmlFile.filename();
    return xmlFile.parent_path() / name;
}

ExportResult RunExport(const ExportOptions& options)
{
    std::error_code ec;
    const std::filesystem::path solutionPath = options.workingDir / (std::string(kSolution) + ".DBF");
    if (options.xmlFile.empty() || !std::filesystem::is_regular_file(options.xmlFile, ec) ||
        !std::filesystem::is_regular_file(solutionPath, ec))
        throw MissingInputError("No existe archivo XML o Solución.");

    const auto progress = [&options](ExportPhase phase, double share) {
        if (options.progress)
            options.progress(phase, share);
    };
    // Before any table is read: an import swapping the tables meanwhile, or one that an
    // interruption left half done, would give a mix of two schools' tables.
    OpenedRun run = OpenRun(options.workingDir, StagingLock::Use::Export);
    ExportResult result;
    result.report = std::move(run.report);
    RunReport& report = result.report;

    // Opened in this order, each for exclusive use, and closed again on every path out.
    progress(ExportPhase::ReadingTables, 0.0);
    DbfTable solution = DbfTable::Open(solutionPath);
    const ExportLookup groups = OpenLookup(options.workingDir, kGroupsTable);
    const ExportLookup teachers = OpenLookup(options.workingDir, kTeachersTable);
    const ExportLookup rooms = OpenLookup(options.workingDir, kRoomsTable);
    const ExportLookup subjects = OpenLookup(options.workingDir, kSubjectsTable);
    // ASIGT is not read, only held, so Orlavi does not rewrite it under the export.
    DbfTable assignments = DbfTable::Open(options.workingDir / (std::string(kAssignmentsTable) + ".DBF"));

    const SolutionColumns column = SolutionColumns::Of(solution);
    const ExportLookups lookups{groups, teachers, rooms, subjects};

    // The chosen file is read once, whole, before anything is written: what is not
    // well-formed XML is refused, and the output keeps its prolog and header.
    RootReader root;
    progress(ExportPhase::ReadingFile, 0.0);
    const XmlFileFacts facts = ReadXmlFile(options.xmlFile, root, {.progress = [&](double share) {
                                               progress(ExportPhase::ReadingFile, share);
                                           }});
    const HeaderValues header = ReadHeader(root, options.xmlFile, report);
    // DASTENO would load the result into the school the file names: a timetable of this
    // folder's tables under another school's header would land in the wrong school.
    const std::optional<SchoolRecord> record = ReadSchoolRecord(options.workingDir);
    const SchoolIdentity fileSchool{header.code, header.name, header.year};
    if (record && !SameSchool(record->school, fileSchool))
        throw Error("El archivo '" + DisplayPath(options.xmlFile) + "' es del centro " + SchoolText(fileSchool) +
                    ", pero las tablas de Orlavi son del centro " + SchoolText(record->school) +
                    ": no se ha exportado nada. Elija el archivo de DASTENO del centro " +
                    SchoolText(record->school) + ", el que importó");
    if (record)
        NoteStaleTimetable(solutionPath, *record, report);
    const auto now = options.now ? options.now() : std::chrono::system_clock::now();
    const std::string stamp = options.formatDate ? options.formatDate(now) : UserDateTimeText(now);

    // The timetable goes straight into the file as it is translated: a school's million
    // entries are never held whole.
    std::size_t translated = 0;
    std::size_t read = 0;
    const std::size_t total = solution.RecordCount();
    result.outputFile = ExportOutputPath(options.xmlFile);
    progress(ExportPhase::Writing, 0.0);
    SaveXmlFile(result.outputFile, facts, [&](XmlStreamWriter& out) {
        out.StartElement("centro");
        out.Attribute("codigo_interno", header.code);
        out.Attribute("nombre", header.name);
        out.Attribute("curso", header.year);
        out.Attribute("fecha_exportacion", stamp);
        out.Attribute("version", header.version);
        out.StartElement("solucion_horario");
        RowBuffers buffers;
        // Rows go in small blocks: first the codes of the whole block are asked of the
        // lookups, so the processor fetches them together, then the block is translated.
        // One row at a time, each of its four searches would wait for memory in turn.
        constexpr std::size_t kBlock = SolutionBlock::kRows;
        SolutionBlock block(solution, column);
        const auto lookupOf = [&lookups](SolutionBlock::Part part) -> const ExportLookup& {
            switch (part) {
            case SolutionBlock::kGroup: return lookups.groups;
            case SolutionBlock::kTeacher: return lookups.teachers;
            case SolutionBlock::kRoom: return lookups.rooms;
            default: return lookups.subjects;
            }
        };
        solution.First();
        while (!solution.Eof()) {
            block.Clear();
            for (; !solution.Eof() && block.Size() < kBlock; solution.Next())
                block.Take(solution);
            block.HashAndPrefetch(lookupOf);
            const bool finished = solution.Eof();
            const std::size_t resume = finished ? 0 : solution.RecordNumber();
            for (std::size_t row = 0; row < block.Size(); ++row) {
                solution.GoTo(block.Number(row));
                ++read;
                if (TranslateRow(solution, column, block, row, lookups, buffers, report, out))
                    ++translated;
            }
            if (total > 0 && read % 4096 < kBlock)
                progress(ExportPhase::Writing, static_cast<double>(read) / static_cast<double>(total));
            if (finished)
                break;
            solution.GoTo(resume);
        }
        out.EndElement();
        out.EndElement();
    });
    progress(ExportPhase::Writing, 1.0);
    report.SetRows(std::string(kSolution), read);
    report.SetRows("dsolucion", translated);
    return result;
}

}  // namespace pasarela
