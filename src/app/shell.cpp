#include "app/shell.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <new>
#include <memory>
#include <utility>

#include "app/ini_file.h"
#include "app/report_heading.h"
#include "app/version.h"
#include "export/export_run.h"
#include "import/import_run.h"
#include "import/restore_run.h"
#include "orlavi/orlavi_tables.h"
#include "os/date_stamp.h"
#include "os/error.h"
#include "os/file.h"
#include "text/text.h"

namespace pasarela {
namespace {

constexpr char kSettingsSection[] = "Transformadores";
constexpr char kSettingsKey[] = "Transformado";
constexpr char kReportName[] = "PASARELA-INFORME.TXT";
// Every notice of the last run that got as far as a report, for a spreadsheet.
constexpr char kNoticeListName[] = "PASARELA-AVISOS.CSV";
// Earlier reports kept beside the latest, so a second run does not wipe out the first one's.
constexpr std::size_t kEarlierReportsKept = 5;

// The completion message: for an export the file it saved; how to undo a run that replaced
// tables; a pointer to the report when entries were left out or altered, so the user learns
// of them without a second dialog in Orlavi's batch runs; and, when the report could not be
// written, why.
std::string FinishedMessage(const RunReport& report, const std::filesystem::path& outputFile,
                            const std::filesystem::path& reportFile, const std::string& reportError)
{
    // What must not be missed comes before everything else: another school's tables
    // replaced, a set that could not be kept, a timetable older than its tables.
    std::string message;
    for (const std::string& headline : report.Headlines())
        message += headline + "\r\n\r\n";
    message += kFinishedOutcome;
    if (const std::string changes = report.ChangesBlock(); !changes.empty()) {
        message += "\r\n\r\nFilas frente a las tablas que había:";
        for (std::size_t at = 0; at < changes.size();) {
            const std::size_t end = changes.find('\n', at);
            message += "\r\n" + changes.substr(at, end - at);
            at = end == std::string::npos ? changes.size() : end + 1;
        }
    }
    if (!outputFile.empty())
        message += "\r\n\r\nGuardado en:\r\n" + DisplayPath(outputFile);
    // A run that replaced tables can be undone: the user learns how while they are kept.
    if (!report.KeptSet().empty())
        message += "\r\n\r\nLas tablas que había antes se han guardado: para volver a ellas, pulse «Deshacer…».";
    if (report.HasNotices()) {
        const std::size_t count = report.NoticeCount();
        message += "\r\n\r\n" + GroupThousands(count) + (count == 1 ? " aviso" : " avisos") +
                   " (entradas omitidas o alteradas).";
        if (reportError.empty())
            return message + " Informe completo en:\r\n" + DisplayPath(reportFile);
        return message + " No se pudo escribir el informe:\r\n" + reportError;
    }
    if (!reportError.empty())
        message += "\r\n\r\nNo se pudo escribir el informe:\r\n" + reportError;
    return message;
}

// Rows per table of a kept set, as the confirmation lists them.
std::string RowsPerTable(const KeptGeneration& set)
{
    std::string text;
    for (const auto& [table, rows] : set.rows)
        text += (text.empty() ? "" : ", ") + table + " " + GroupThousands(rows);
    return text.empty() ? "desconocidas" : text;
}

// Names the set that Restaurar would put back and what becomes of the tables it replaces,
// so that a slip on the list is caught before anything changes.
std::string RestoreQuestion(const KeptGeneration& set, const std::filesystem::path& workingDir)
{
    const KeptSetColumns columns = DescribeKeptSet(set);
    return "¿Volver a poner en " + DisplayPath(workingDir) + " estas tablas guardadas?\r\n\r\n"
           "Importadas: " + columns.date + "\r\n"
           "Archivo: " + columns.file + "\r\n"
           "Centro: " + columns.school + "\r\n"
           "Filas: " + RowsPerTable(set) + "\r\n\r\n"
           "Las tablas que hay ahora se guardarán antes, así que también esto se podrá deshacer.";
}

constexpr std::string_view kReportPhase = "Escribiendo el informe…";

// Each phase weighs the share of the run it took under Wine on the generated files of 500
// and 865 schools (58 and 100 MB): an import over the tables of the same file, as a school
// imports its file again (reading 78 %, comparing 9, replacing 2, keeping 4.5, the report
// 7); an export of a 1,000,000-row timetable (Orlavi's tables 6 %, the file 9, writing 82,
// the report 3); a restore of either file's tables (checking 11 %, copying 69, replacing
// 10, keeping 3, the report 7). docs/performance.md has the figures.
constexpr JobPhase kImportPhases[] = {
    {"Leyendo el archivo…", 0.78},                    // ImportPhase::Reading
    {"Comparando con las tablas anteriores…", 0.09},  // ImportPhase::Comparing
    {"Guardando las tablas…", 0.02},                  // ImportPhase::Replacing
    {"Guardando la copia para deshacer…", 0.04},      // ImportPhase::Keeping
    {kReportPhase, 0.07},
};
constexpr JobPhase kExportPhases[] = {
    {"Leyendo las tablas de Orlavi…", 0.06},          // ExportPhase::ReadingTables
    {"Leyendo el archivo…", 0.09},                    // ExportPhase::ReadingFile
    {"Escribiendo el horario en el archivo…", 0.82},  // ExportPhase::Writing
    {kReportPhase, 0.03},
};
constexpr JobPhase kRestorePhases[] = {
    {"Comprobando las tablas guardadas…", 0.11},  // RestorePhase::Checking
    {"Copiando las tablas guardadas…", 0.69},     // RestorePhase::Copying
    {"Guardando las tablas…", 0.10},              // RestorePhase::Replacing
    {"Guardando la copia para deshacer…", 0.03},  // RestorePhase::Keeping
    {kReportPhase, 0.07},
};

// Turns a job's phase and the share of it done into the share of the whole run. The
// share never goes back, so a phase told late, or one a run skips, only moves it on.
class RunProgress {
public:
    RunProgress(std::span<const JobPhase> phases, ProgressFunction show) : phases_(phases), show_(std::move(show)) {}

    void operator()(std::size_t phase, double share)
    {
        if (!show_ || phase >= phases_.size())
            return;
        double before = 0.0;
        for (std::size_t i = 0; i < phase; ++i)
            before += phases_[i].weight;
        const double within = share >= 0.0 ? std::min(share, 1.0) : 0.0;  // NaN as well
        // The last phase ends the run: its end is 1 whatever the weights add up to.
        shown_ = phase + 1 == phases_.size() && within == 1.0
                     ? 1.0
                     : std::max(shown_, std::min(before + phases_[phase].weight * within, 1.0));
        show_({shown_, phases_[phase].name});
    }

private:
    std::span<const JobPhase> phases_;
    ProgressFunction show_;
    double shown_ = 0.0;
};

// Writes the report of the run that started at `started`; the reason when it could not.
std::string WriteReport(const ShellSettings& settings, const std::string& title, const std::filesystem::path& file,
                        std::chrono::system_clock::time_point started, const std::string& outcome,
                        const RunReport* report)
{
    ReportHeading heading{UserDateTimeText(started), std::string("Pasarela ") + PASARELA_VERSION, title,
                          file, settings.workingDir, outcome};
    // Written first, so the report can say where it is; rewritten by every run with a
    // report, so it is never an earlier run's list. Without it the report is still written.
    std::string listError;
    if (report != nullptr) {
        try {
            SaveNoticeList(settings.workingDir / kNoticeListName, *report);
            heading.noticeList = settings.workingDir / kNoticeListName;
        } catch (const std::exception& e) {
            listError = "(la lista de avisos " + DisplayPath(settings.workingDir / kNoticeListName) + ") " +
                        UserMessage(e);
        }
    }
    try {
        SaveReportKeepingEarlier(settings.workingDir / kReportName, heading, report, kEarlierReportsKept);
        return listError;
    } catch (const std::exception& e) {
        return UserMessage(e);
    }
}

std::chrono::system_clock::time_point Now(const ShellSettings& settings)
{
    return settings.now ? settings.now() : std::chrono::system_clock::now();
}

// "Última importación", as the line under the buttons starts.
std::string LastRunOf(Job job)
{
    if (job == Job::Export)
        return "Última exportación";
    if (job == Job::Restore)
        return "Última restauración";
    return "Última importación";
}

// "10:42", the hour a run ended.
std::string HourText(std::chrono::system_clock::time_point when)
{
    const std::tm local = LocalTime(when);
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", local.tm_hour % 100, local.tm_min % 100);
    return text;
}

// Why a run failed, in a few words for the line under the buttons; the message and the
// report say the rest.
std::string FailureWords(const std::exception& e)
{
    if (dynamic_cast<const MissingInputError*>(&e) != nullptr || dynamic_cast<const FileNotFoundError*>(&e) != nullptr)
        return "faltaba un archivo";
    if (dynamic_cast<const FileInUseError*>(&e) != nullptr)
        return "un archivo estaba abierto en otro programa";
    if (dynamic_cast<const NoPermissionError*>(&e) != nullptr)
        return "faltaba permiso para un archivo";
    if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr)
        return "no había memoria suficiente";
    return "se detuvo por un error";
}

// Where the report is, or that it could not be written.
std::string ReportWords(const std::filesystem::path& reportFile, const std::string& reportError)
{
    return reportError.empty() ? "Informe: " + DisplayPath(reportFile) : "No se pudo escribir el informe.";
}

}  // namespace

std::span<const JobPhase> JobPhases(Job job)
{
    if (job == Job::Export)
        return kExportPhases;
    if (job == Job::Restore)
        return kRestorePhases;
    return kImportPhases;
}

KeptSetColumns DescribeKeptSet(const KeptGeneration& set)
{
    std::size_t rows = 0;
    for (const auto& table : set.rows)
        rows += table.second;
    return {set.dateTime.empty() ? "desconocida" : set.dateTime,
            set.file.empty() ? "desconocido" : DisplayPath(set.file.filename()), SchoolText(set.school),
            set.rows.empty() ? "desconocidas" : GroupThousands(rows)};
}

LaunchMode ParseLaunchMode(const std::vector<std::string>& parameters)
{
    std::size_t count = 0;
    while (count < parameters.size() && !parameters[count].empty())
        ++count;
    LaunchMode mode;
    if (count != 2)
        return mode;
    mode.batchMode = kBatchMode;
    const std::string word = LowerAscii(parameters[0]);
    if (word == "importar") {
        mode.startJob = Job::Export;
        mode.showImportArea = false;
    } else if (word == "exportar") {
        mode.startJob = Job::Import;
        mode.showExportArea = false;
    }
    return mode;
}

Shell::Shell(LaunchMode mode, ShellSettings settings, UserInterface& ui)
    : mode_(mode), settings_(std::move(settings)), ui_(ui)
{
}

void Shell::OnShow()
{
    ui_.SetUndoAvailable(CanUndo());
    if (mode_.startJob == Job::Export)
        RunExport();
    else if (mode_.startJob == Job::Import)
        RunImport();
}

void Shell::InputMissing(const std::string& message)
{
    ui_.ShowMessage(message, MessageKind::Error);
    if (mode_.batchMode == kBatchMode) {
        transformResult_ = kTransformInputMissing;
        ui_.CloseWindow();
    }
}

void Shell::EndBusy()
{
    ui_.SetBusy(false);
    ui_.SetUndoAvailable(CanUndo());
}

void Shell::Finish(const std::string& message, MessageKind kind)
{
    transformResult_ = kTransformDone;
    ui_.ShowMessage(message, kind);
    if (mode_.batchMode == kBatchMode)
        ui_.CloseWindow();
}

// Checked before the wait cursor, so a run that never starts does not touch it.
bool Shell::ChooseInput(const std::string& missingMessage, const std::filesystem::path& alsoNeeded)
{
    // Cancel never starts a job: a job rewrites tables, and the file chosen before is
    // offered in the dialog instead, for whoever meant to run it again.
    const auto picked = ui_.PickXmlFile(chosenFile_);
    if (!picked) {
        if (mode_.batchMode == kBatchMode)
            InputMissing(missingMessage);
        return false;
    }
    chosenFile_ = *picked;
    std::error_code ec;
    if (!chosenFile_.empty() && std::filesystem::is_regular_file(chosenFile_, ec) &&
        (alsoNeeded.empty() || std::filesystem::is_regular_file(alsoNeeded, ec)))
        return true;
    InputMissing(missingMessage);
    return false;
}

void Shell::RunImport()
{
    if (!ChooseInput("No existe archivo"))
        return;
    // The job gets copies: it runs on another thread while the window's goes on.
    RunJob(Job::Import, {std::string(kImportJobTitle), chosenFile_},
           [file = chosenFile_, settings = settings_](const PhaseProgress& progress) {
               return JobResult{pasarela::RunImport({.xmlFile = file,
                                                     .workingDir = settings.workingDir,
                                                     .checkOnly = false,
                                                     .decimalSeparator = settings.decimalSeparator,
                                                     .progress =
                                                         [&progress](ImportPhase phase, double share) {
                                                             progress(static_cast<std::size_t>(phase), share);
                                                         }}),
                                {}};
           });
}

void Shell::RunExport()
{
    ui_.ShowMessage("Deberá Abrir el fichero XML de DASTENO,\r\ndesde el cual realizó la Importación a Orlavi",
                    MessageKind::Information);
    if (!ChooseInput("No existe archivo XML o Solución.", settings_.workingDir / (std::string(SolutionTable::kName) + ".DBF")))
        return;
    RunJob(Job::Export, {std::string(kExportJobTitle), chosenFile_},
           [file = chosenFile_, settings = settings_](const PhaseProgress& progress) {
               ExportResult result = pasarela::RunExport(
                   {.xmlFile = file,
                    .workingDir = settings.workingDir,
                    .now = [clock = settings.now] { return clock ? clock() : std::chrono::system_clock::now(); },
                    .formatDate = {},
                    .progress = [&progress](ExportPhase phase,
                                            double share) { progress(static_cast<std::size_t>(phase), share); }});
               return JobResult{std::move(result.report), std::move(result.outputFile)};
           });
}

bool Shell::CanUndo() const
{
    try {
        return !ListKeptGenerations(settings_.workingDir).empty();
    } catch (const std::exception&) {
        return false;  // a folder that cannot be read has nothing Deshacer could put back
    }
}

void Shell::RunUndo()
{
    if (mode_.batchMode == kBatchMode)
        return;
    std::vector<KeptGeneration> sets;
    try {
        sets = ListKeptGenerations(settings_.workingDir);
    } catch (const std::exception& e) {
        ui_.ShowMessage(UserMessage(e), MessageKind::Error);
        return;
    }
    if (sets.empty()) {
        ui_.SetUndoAvailable(false);
        ui_.ShowMessage("No hay tablas guardadas que volver a poner: ninguna importación ha sustituido todavía "
                        "las tablas de " + DisplayPath(settings_.workingDir) + ".",
                        MessageKind::Information);
        return;
    }
    // No to the question goes back to the list, with the set asked about still chosen.
    const KeptGeneration* chosen = &sets.front();
    for (;;) {
        const auto number = ui_.ChooseKeptSet(sets, chosen->number);
        if (!number)
            return;
        const auto found = std::find_if(sets.begin(), sets.end(),
                                        [&](const KeptGeneration& set) { return set.number == *number; });
        if (found == sets.end())
            return;
        chosen = &*found;
        if (ui_.Confirm(RestoreQuestion(*chosen, settings_.workingDir)))
            break;
    }
    RunJob(Job::Restore, {std::string(kRestoreJobTitle), chosen->folder},
           [generation = chosen->number, settings = settings_](const PhaseProgress& progress) {
               // Its report's first headline names what is now in the folder, and so does the end message.
               return JobResult{pasarela::RunRestore({.workingDir = settings.workingDir,
                                                      .checkOnly = false,
                                                      .generation = generation,
                                                      .progress =
                                                          [&progress](RestorePhase phase, double share) {
                                                              progress(static_cast<std::size_t>(phase), share);
                                                          }}),
                                {}};
           });
}

// Every run that starts writes its report, failed ones too, so the report in Orlavi's
// folder is always the last run's and never an older one taken for it. The report is
// written on the job's thread, so the window still answers while a long one is written.
void Shell::RunJob(Job which, const JobHeading& heading, std::function<JobResult(const PhaseProgress&)> job)
{
    const auto started = Now(settings_);
    ui_.SetBusy(true);
    running_ = which;
    auto outcome = std::make_shared<JobOutcome>();
    try {
        ui_.RunInBackground(
            which,
            [which, job = std::move(job), outcome, heading, started,
             settings = settings_](const ProgressFunction& show) {
                const std::span<const JobPhase> phases = JobPhases(which);
                RunProgress progress(phases, show);
                const PhaseProgress told = [&progress](std::size_t phase, double share) { progress(phase, share); };
                // Nothing may leave the job's thread: what it raises is shown on the window's.
                try {
                    outcome->result = job(told);
                } catch (...) {
                    outcome->error = std::current_exception();
                }
                const std::size_t reportPhase = phases.size() - 1;
                progress(reportPhase, 0.0);
                try {
                    if (outcome->error)
                        std::rethrow_exception(outcome->error);
                    const JobResult& result = outcome->result;
                    // The job is done (tables replaced, output saved) by now: a report that
                    // cannot be written is told beside the completion, and the run still
                    // counts as completed.
                    outcome->reportError =
                        WriteReport(settings, heading.title, heading.file, started,
                                    result.outputFile.empty() ? std::string(kFinishedOutcome)
                                                              : ExportedOutcome(DisplayPath(result.outputFile)),
                                    &result.report);
                } catch (const std::exception& e) {
                    // Without Orlavi's folder there is nowhere to write, and the message says so already.
                    std::error_code ec;
                    if (std::filesystem::is_directory(settings.workingDir, ec))
                        outcome->reportError =
                            WriteReport(settings, heading.title, heading.file, started, FailedOutcome(e), nullptr);
                } catch (...) {
                    // Not one of ours: no report is written, and the window says the run did not end.
                }
                outcome->finished = Now(settings);
                progress(reportPhase, 1.0);
            },
            [this, which, outcome] { EndJob(which, *outcome); });
    } catch (const std::exception& e) {
        running_ = Job::None;
        EndBusy();
        ui_.ShowMessage(UserMessage(e), MessageKind::Error);
    }
}

void Shell::EndJob(Job which, const JobOutcome& outcome)
{
    running_ = Job::None;
    const std::filesystem::path reportFile = settings_.workingDir / kReportName;
    const std::string lastRun = LastRunOf(which) + ": ";
    try {
        if (outcome.error)
            std::rethrow_exception(outcome.error);
        const JobResult& result = outcome.result;
        const std::size_t notices = result.report.NoticeCount();
        EndBusy();
        ui_.ShowLastRun(lastRun + "terminada a las " + HourText(outcome.finished) + ", " +
                        (notices == 0 ? std::string("sin avisos")
                                      : GroupThousands(notices) + (notices == 1 ? " aviso" : " avisos")) +
                        ". " + ReportWords(reportFile, outcome.reportError));
        Finish(FinishedMessage(result.report, result.outputFile, reportFile, outcome.reportError),
               result.report.HasNotices() || !outcome.reportError.empty() ? MessageKind::Warning
                                                                         : MessageKind::Information);
    } catch (const std::exception& e) {
        std::string message = UserMessage(e);
        std::string report = ". " + ReportWords(reportFile, outcome.reportError);
        if (!outcome.reportError.empty())
            message += "\r\n\r\nNo se pudo escribir el informe:\r\n" + outcome.reportError;
        // Without Orlavi's folder no report was written, and the message says why.
        std::error_code ec;
        if (!std::filesystem::is_directory(settings_.workingDir, ec))
            report = ".";
        EndBusy();
        ui_.ShowLastRun(lastRun + "no terminó (" + HourText(outcome.finished) + "), " + FailureWords(e) + report);
        if (dynamic_cast<const MissingInputError*>(&e) != nullptr)
            InputMissing(message);
        else
            ui_.ShowMessage(message, MessageKind::Error);
    } catch (...) {
        EndBusy();
        ui_.ShowLastRun(lastRun + "no terminó (" + HourText(outcome.finished) + "), se detuvo por un error.");
        ui_.ShowMessage("Error inesperado: el proceso no terminó.", MessageKind::Error);
    }
}

bool Shell::CloseRequested()
{
    if (running_ == Job::None)
        return true;
    if (running_ == Job::Export)
        ui_.ShowMessage("La exportación tiene que terminar antes de cerrar la ventana: está escribiendo el horario "
                        "en el archivo para DASTENO, y si se parara a medias el archivo no quedaría guardado.",
                        MessageKind::Information);
    else
        ui_.ShowMessage(std::string(running_ == Job::Restore ? "La restauración" : "La importación") +
                            " tiene que terminar antes de cerrar la ventana: está cambiando a la vez todas las "
                            "tablas de Orlavi (profesores, grupos, materias, aulas, horas y asignaciones), y si se "
                            "parara a medias podrían quedar unas tablas nuevas mezcladas con otras antiguas.",
                        MessageKind::Information);
    return false;
}

void Shell::OnClose()
{
    if (mode_.batchMode != kBatchMode)
        return;
    try {
        WriteIniValue(settings_.settingsFile, kSettingsSection, kSettingsKey, std::to_string(transformResult_));
    } catch (const std::exception& e) {
        ui_.ShowMessage(UserMessage(e), MessageKind::Error);
    }
}

int Shell::ExitStatus() const
{
    if (transformResult_ == kTransformDone)
        return 0;
    if (transformResult_ == kTransformInputMissing)
        return 2;
    return 1;
}

}  // namespace pasarela
