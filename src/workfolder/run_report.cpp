#include "workfolder/run_report.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <system_error>

#include "os/atomic_file.h"
#include "os/date_stamp.h"
#include "os/environment.h"
#include "os/error.h"
#include "os/file.h"

namespace pasarela {

namespace {

// Notices held in memory up to this size before they go on to the scratch file.
constexpr std::size_t kHeldRecords = std::size_t{256} << 10;

}  // namespace

RunReport::RunReport() : notices_(kHeldRecords) {}
RunReport::RunReport(RunReport&&) noexcept = default;
RunReport& RunReport::operator=(RunReport&&) noexcept = default;
RunReport::~RunReport() = default;

void RunReport::SetRows(const std::string& table, std::size_t rows)
{
    for (auto& [name, count] : rows_)
        if (name == table) {
            count = rows;
            return;
        }
    rows_.emplace_back(table, rows);
}

void RunReport::SetComparison(const std::string& table, Comparison comparison)
{
    comparisons_[table] = std::move(comparison);
}

std::uint32_t RunReport::KindOf(std::string_view table, std::string_view reason)
{
    kindKey_.assign(table).append(1, '\0').append(reason);
    const auto [found, added] = kindIndex_.try_emplace(kindKey_, static_cast<std::uint32_t>(kinds_.size()));
    if (added)
        kinds_.push_back({std::string(table), std::string(reason), 0, {}});
    return found->second;
}

namespace {

// A record's texts: the entry, then the parts a spreadsheet sorts by.
constexpr std::size_t kRecordTexts = 5;
// Longer texts are cut in the record, which keeps all five within what a spool's record can
// be: no field of a notice is near this.
constexpr std::size_t kLongestRecordText = std::size_t{1} << 28;

std::string_view Capped(std::string_view text)
{
    return text.size() > kLongestRecordText ? text.substr(0, kLongestRecordText) : text;
}

// An entry on one line of the report: a name may hold a line break, which the list of every
// notice keeps.
std::string OneLine(std::string_view entry)
{
    std::string line;
    line.reserve(entry.size());
    for (std::size_t i = 0; i < entry.size(); ++i) {
        const auto c = static_cast<unsigned char>(entry[i]);
        if (c >= 0x20 && c != 0x7F)
            line.push_back(entry[i]);
        else if (!(c == '\n' && i > 0 && entry[i - 1] == '\r'))
            line.push_back(' ');
    }
    return line;
}

}  // namespace

void RunReport::Note(std::string_view table, std::string_view reason, std::string_view entry, const Parts& parts)
{
    const std::array<std::string_view, kRecordTexts> texts = {Capped(entry), Capped(parts.code), Capped(parts.name),
                                                              Capped(parts.id), Capped(parts.value)};
    const std::uint32_t kind = KindOf(table, reason);
    Kind& noted = kinds_[kind];
    if (noted.first.size() < kShownNotices)
        noted.first.push_back(OneLine(texts[0]));
    ++noted.count;
    record_.Clear();
    record_.PutNumber(kind);
    record_.PutNumber(static_cast<std::uint32_t>(std::min<std::size_t>(parts.number, 0xFFFFFFFFu)));
    for (const std::string_view text : texts)
        record_.PutText(text);
    notices_.Append(record_);
}

void RunReport::ForEachNotice(const NoticeVisitor& visit) const
{
    notices_.Replay([&](SpoolRecordReader& record) {
        const Kind& kind = kinds_[record.Number()];
        NoticeView notice{kind.table, kind.reason, {}, {}};
        notice.parts.number = record.Number();
        notice.entry = record.Text();
        notice.parts.code = record.Text();
        notice.parts.name = record.Text();
        notice.parts.id = record.Text();
        notice.parts.value = record.Text();
        visit(notice);
    });
}

std::vector<RunReport::Notice> RunReport::Notices() const
{
    std::vector<Notice> notices;
    notices.reserve(notices_.Count());
    ForEachNotice([&notices](const NoticeView& notice) {
        notices.push_back({std::string(notice.table), std::string(notice.reason), std::string(notice.entry),
                           notice.parts.number, std::string(notice.parts.code), std::string(notice.parts.name),
                           std::string(notice.parts.id), std::string(notice.parts.value)});
    });
    return notices;
}

void RunReport::AppendNotices(const RunReport& other)
{
    other.ForEachNotice(
        [this](const NoticeView& notice) { Note(notice.table, notice.reason, notice.entry, notice.parts); });
}

std::size_t RunReport::Rows(const std::string& table) const
{
    for (const auto& [name, count] : rows_)
        if (name == table)
            return count;
    return 0;
}

const RunReport::Comparison* RunReport::ComparisonOf(const std::string& table) const
{
    auto found = comparisons_.find(table);
    return found == comparisons_.end() ? nullptr : &found->second;
}

std::size_t RunReport::Count(const std::string& table, const std::string& reason) const
{
    const auto found = kindIndex_.find(table + '\0' + reason);
    return found == kindIndex_.end() ? 0 : kinds_[found->second].count;
}

std::string GroupThousands(std::size_t count)
{
    const std::string digits = std::to_string(count);
    std::string grouped;
    grouped.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped.push_back('.');
        grouped.push_back(digits[i]);
    }
    return grouped;
}

namespace {

std::string Counted(std::size_t count, const char* one, const char* many)
{
    return GroupThousands(count) + " " + (count == 1 ? one : many);
}

// " (frente a la tabla que había: 3 nuevas, 1 que falta, 2 cambiadas)": a file that is wrong, or cut
// short, shows as many rows gone. Worded for a check too, which replaces nothing.
std::string ComparisonText(const RunReport::Comparison& comparison)
{
    switch (comparison.earlier) {
    case RunReport::Comparison::Earlier::Missing:
        return " (no había tabla antes)";
    case RunReport::Comparison::Earlier::Unreadable:
        return " (no se pudo comparar con la tabla que había: " + comparison.problem + ")";
    case RunReport::Comparison::Earlier::Compared:
        break;
    }
    return " (frente a la tabla que había: " + Counted(comparison.added, "nueva", "nuevas") + ", " +
           Counted(comparison.gone, "que falta", "que faltan") + ", " +
           Counted(comparison.changed, "cambiada", "cambiadas") + ")";
}

// "  + PROF12  García López, Ana", one code a line, then "y N más" for those not named.
void AppendCodes(std::string& text, char sign, const std::vector<std::string>& codes, std::size_t count)
{
    for (const std::string& code : codes)
        text.append("  ").append(1, sign).append(1, ' ').append(code).append(1, '\n');
    if (count > codes.size())
        text.append("    y ").append(GroupThousands(count - codes.size())).append(" más\n");
}

}  // namespace

std::string RunReport::ChangesBlock() const
{
    // In the order the summary lists the tables; the tables that did not change on one
    // line, so the block stays a few lines long.
    std::string text;
    std::string unchanged;
    bool compared = false;
    for (const std::string& table : Tables()) {
        const Comparison* comparison = ComparisonOf(table);
        if (comparison == nullptr || comparison->earlier == Comparison::Earlier::Missing)
            continue;
        compared = true;
        if (comparison->earlier == Comparison::Earlier::Unreadable) {
            text += table + ": no se pudo comparar\n";
            continue;
        }
        std::vector<std::string> parts;
        if (comparison->added > 0)
            parts.push_back(Counted(comparison->added, "nueva", "nuevas"));
        if (comparison->gone > 0)
            parts.push_back(Counted(comparison->gone, "que falta", "que faltan"));
        if (comparison->changed > 0)
            parts.push_back(Counted(comparison->changed, "cambiada", "cambiadas"));
        if (parts.empty()) {
            unchanged.append(unchanged.empty() ? "" : ", ").append(table);
            continue;
        }
        text += table + ":";
        for (std::size_t i = 0; i < parts.size(); ++i)
            text += (i == 0 ? " " : ", ") + parts[i];
        text += "\n";
    }
    // A first import compares with nothing: no block.
    if (!compared)
        return {};
    if (!unchanged.empty())
        text += (text.empty() ? "Sin cambios: " : "Sin cambios en: ") + unchanged + "\n";
    return text;
}

std::string RunReport::Summary() const
{
    std::string text;
    for (const std::string& headline : headlines_)
        text += headline + "\n\n";
    for (const std::string& table : Tables()) {
        text += table + ": " + Counted(Rows(table), "fila", "filas");
        const Comparison* comparison = ComparisonOf(table);
        if (comparison != nullptr)
            text += ComparisonText(*comparison);
        text += "\n";
        if (comparison != nullptr && comparison->earlier == Comparison::Earlier::Compared) {
            AppendCodes(text, '+', comparison->addedCodes, comparison->addedCodeCount);
            AppendCodes(text, '-', comparison->goneCodes, comparison->goneCodeCount);
        }
        for (const Kind& kind : kinds_)
            if (kind.table == table)
                text += "  " + kind.reason + ": " + GroupThousands(kind.count) + "\n";
    }
    if (!keptSet_.empty())
        text += "Las tablas reemplazadas se guardan en '" + DisplayPath(keptSet_) +
                "' (pasarela-cli restore las vuelve a poner)\n";
    return text;
}

std::vector<std::string> RunReport::Tables() const
{
    std::vector<std::string> tables;
    const auto list = [&tables](const std::string& table) {
        if (std::find(tables.begin(), tables.end(), table) == tables.end())
            tables.push_back(table);
    };
    for (const auto& [name, count] : rows_)
        list(name);
    for (const auto& [name, comparison] : comparisons_)
        list(name);
    for (const Kind& kind : kinds_)
        list(kind.table);
    return tables;
}

void RunReport::WriteFullText(const TextSink& out, const std::filesystem::path& noticeList) const
{
    out("Resumen\n");
    out(Summary());
    if (notices_.Count() == 0) {
        out("\nNo se ha omitido ni alterado ninguna entrada.\n");
        return;
    }
    std::string text = "\nAvisos (" + GroupThousands(notices_.Count()) + ")\n";
    if (!noticeList.empty())
        text += "La lista completa, un aviso por línea, está en '" + DisplayPath(noticeList) + "'.\n";
    // By table, as the summary lists them, and within a table by reason, in the order first noted.
    for (const std::string& table : Tables())
        for (const Kind& kind : kinds_) {
            if (kind.table != table)
                continue;
            text += "\n" + kind.table + ": " + kind.reason + " (" + GroupThousands(kind.count) + ")\n";
            for (const std::string& entry : kind.first)
                text.append("  ").append(entry).append(1, '\n');
            if (kind.count > kind.first.size())
                text += "  y " + GroupThousands(kind.count - kind.first.size()) + " más del mismo tipo\n";
            out(text);
            text.clear();
        }
    out(text);
}

std::string RunReport::FullText() const
{
    std::string text;
    WriteFullText([&text](std::string_view piece) { text.append(piece); });
    return text;
}

namespace {

// A field as RFC 4180 quotes it, ';' being the separator.
void AppendCsvField(std::string& line, std::string_view field)
{
    if (field.find_first_of(";\"\r\n") == std::string_view::npos) {
        line.append(field);
        return;
    }
    line.push_back('"');
    for (const char c : field) {
        if (c == '"')
            line.push_back('"');
        line.push_back(c);
    }
    line.push_back('"');
}

}  // namespace

void SaveNoticeList(const std::filesystem::path& path, const RunReport& report)
{
    AtomicFile out(path);
    std::string piece =
        "\xEF\xBB\xBF" "Tabla;Motivo;N.º de entrada;Código;Nombre;Identificador;Valor;Entrada\r\n";
    report.ForEachNotice([&](const RunReport::NoticeView& notice) {
        const RunReport::Parts& parts = notice.parts;
        const std::string number = parts.number == 0 ? std::string() : std::to_string(parts.number);
        bool first = true;
        for (const std::string_view field :
             {notice.table, notice.reason, std::string_view(number), parts.code, parts.name, parts.id, parts.value,
              notice.entry}) {
            if (!first)
                piece.push_back(';');
            AppendCsvField(piece, field);
            first = false;
        }
        piece.append("\r\n");
        if (piece.size() >= 64 * 1024) {
            out.Write(piece);
            piece.clear();
        }
    });
    out.Write(piece);
    out.Commit();
}

void WriteReportText(const ReportHeading& heading, const RunReport* report, const TextSink& out)
{
    std::string head = "Informe de Pasarela\n";
    for (const auto& [label, value] : {std::pair<std::string_view, std::string>{"Fecha y hora: ", heading.dateTime},
                                       {"Programa: ", heading.program},
                                       {"Trabajo: ", heading.job},
                                       {"Archivo: ", DisplayPath(heading.file)},
                                       {"Carpeta de trabajo: ", DisplayPath(heading.workingDir)},
                                       {"Resultado: ", heading.outcome}})
        head.append(label).append(value).append(1, '\n');
    out(head);
    if (report != nullptr) {
        out("\n");
        report->WriteFullText(out, heading.noticeList);
    }
}

std::string ReportText(const ReportHeading& heading, const RunReport* report)
{
    std::string text;
    WriteReportText(heading, report, [&text](std::string_view piece) { text.append(piece); });
    return text;
}

void SaveReport(const std::filesystem::path& path, std::string_view text)
{
    AtomicFile out(path);
    out.Write(text);
    out.Commit();
}

void SaveReport(const std::filesystem::path& path, const ReportHeading& heading, const RunReport* report)
{
    AtomicFile out(path);
    WriteReportText(heading, report, [&out](std::string_view piece) { out.Write(piece); });
    out.Commit();
}

namespace {

// Turns UTF-8 text, handed on in pieces, into what Notepad opens (see NotepadText).
class NotepadSink {
public:
    explicit NotepadSink(const TextSink& out) : out_(out) { out_("\xEF\xBB\xBF"); }

    void operator()(std::string_view text)
    {
        converted_.clear();
        for (const char c : text) {
            if (c == '\n' && last_ != '\r')
                converted_ += '\r';
            converted_ += c;
            last_ = c;
        }
        out_(converted_);
    }

private:
    TextSink out_;
    std::string converted_;
    char last_ = '\0';
};

}  // namespace

std::string NotepadText(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 16 + 3);
    NotepadSink notepad([&out](std::string_view piece) { out.append(piece); });
    notepad(text);
    return out;
}

namespace {

// "-YYYYMMDD-HHMMSS" for the local time at which a file was last written.
std::string WrittenStamp(const std::filesystem::path& path)
{
    std::error_code ec;
    const auto written = std::filesystem::last_write_time(path, ec);
    const auto when = ec ? std::chrono::system_clock::now()
                         : std::chrono::time_point_cast<std::chrono::system_clock::duration>(
                               std::chrono::file_clock::to_sys(written));
    const std::tm local = LocalTime(when);
    char stamp[80];
    std::snprintf(stamp, sizeof stamp, "-%04d%02d%02d-%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return stamp;
}

// Whether `name` is `stem`, a stamp made by WrittenStamp (perhaps with a counter) and `extension`.
bool IsKeptName(std::u8string_view name, std::u8string_view stem, std::u8string_view extension)
{
    if (name.size() < stem.size() + 16 + extension.size() || !name.starts_with(stem) || !name.ends_with(extension))
        return false;
    const std::u8string_view stamp = name.substr(stem.size(), 16);
    for (std::size_t i = 0; i < stamp.size(); ++i) {
        const bool dash = i == 0 || i == 9;
        if (dash ? stamp[i] != u8'-' : (stamp[i] < u8'0' || stamp[i] > u8'9'))
            return false;
    }
    return true;
}

// Whether a saved report is that of a run that got as far as its summary: a run that
// failed has only the heading. Read from its start, where the summary begins.
bool IsFinishedRunReport(const std::filesystem::path& path)
{
    try {
        File file = File::Open(path, File::Mode::Read);
        std::string head(16 * 1024, '\0');
        head.resize(file.ReadAt(0, head.data(), head.size()));
        for (const char* line : {"\nResumen\r\n", "\nResumen\n", "\xEF\xBB\xBFResumen\r\n"})
            if (head.find(line) != std::string::npos)
                return true;
        return false;
    } catch (const Error&) {
        // Unreadable: counted with the finished, so it is never what keeps a failure's report.
        return true;
    }
}

void KeepEarlierAndSave(const std::filesystem::path& path, const std::function<void(const TextSink&)>& write,
                        std::size_t kept)
{
    // Written aside first: should the rest fail, the latest report is still the earlier one.
    AtomicFile out(path);
    {
        const TextSink file = [&out](std::string_view piece) { out.Write(piece); };
        NotepadSink notepad(file);
        write([&notepad](std::string_view piece) { notepad(piece); });
    }

    const std::filesystem::path folder = path.parent_path();
    const std::u8string stem = path.stem().u8string();
    const std::u8string extension = path.extension().u8string();
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) {
        // A report another program holds open stays where it is, as Windows would insist:
        // moving it aside would pull it from under that program.
        File::Open(path, File::Mode::Read).Close();
        const std::string stamp = WrittenStamp(path);
        const auto keptName = [&](int counter) {
            std::string tail = stamp;
            if (counter > 1)
                tail.append(1, '-').append(std::to_string(counter));
            std::filesystem::path name = folder / path.stem();
            name += PathFromUtf8(tail);
            name += path.extension();
            return name;
        };
        // Two reports within one second: the later keeps a counter rather than replace the other.
        std::filesystem::path keptPath = keptName(1);
        for (int counter = 2; std::filesystem::exists(keptPath, ec); ++counter)
            keptPath = keptName(counter);
        ReplaceFileChecked(path, keptPath);
    }
    out.Commit();

    // The kept names sort by their time, oldest first. Reports of runs that finished and of
    // runs that failed are counted apart: a few failures in a row must not push out the report
    // of the last import that changed the tables.
    std::vector<std::filesystem::path> finished;
    std::vector<std::filesystem::path> failed;
    for (const auto& item : std::filesystem::directory_iterator(folder, ec))
        if (IsKeptName(item.path().filename().u8string(), stem, extension) && item.is_regular_file(ec))
            (IsFinishedRunReport(item.path()) ? finished : failed).push_back(item.path());
    for (std::vector<std::filesystem::path>* earlier : {&finished, &failed}) {
        std::sort(earlier->begin(), earlier->end());
        for (std::size_t i = 0; i + kept < earlier->size(); ++i)
            RemoveFile((*earlier)[i]);
    }
}

}  // namespace

void SaveReportKeepingEarlier(const std::filesystem::path& path, std::string_view text, std::size_t kept)
{
    KeepEarlierAndSave(path, [text](const TextSink& out) { out(text); }, kept);
}

void SaveReportKeepingEarlier(const std::filesystem::path& path, const ReportHeading& heading,
                              const RunReport* report, std::size_t kept)
{
    KeepEarlierAndSave(path, [&](const TextSink& out) { WriteReportText(heading, report, out); }, kept);
}

}  // namespace pasarela
