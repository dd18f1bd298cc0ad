/*
 * Tests ParseLaunchMode and the Shell that ties the window to the import, export and restore jobs.
 * A scripted UserInterface answers the file dialog, the list of kept sets and the confirmations
 * from queues, and records every call in order, so each test compares the exact sequence the user
 * would see. Each ShellTest runs in a temporary folder holding the working folder VTEMP and the
 * settings file. Tests check the window calls, TransformResult and ExitStatus, the settings file
 * (written only by OnClose), the report, the progress phases and the undo of replaced tables. Jobs
 * run on a worker thread and can be held so a test can act while one runs.
 */
#include "app/shell.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app/report_heading.h"
#include "app/version.h"
#include "dbf/dbf_table.h"
#include "dbf/dbf_test_support.h"
#include "import/import_run.h"
#include "import/import_test_support.h"
#include "import/table_registry.h"
#include "os/date_stamp.h"
#include "os/file.h"
#include "os/local_moment.h"
#include "test_support.h"

namespace pasarela {

// gtest looks this overload up by argument-dependent lookup in namespace pasarela and uses it to
// print MessageKind values in failure messages. Any value that is neither Information nor Warning
// prints as "Error".
void PrintTo(MessageKind kind, std::ostream* out)
{
    *out << (kind == MessageKind::Information ? "Information" : kind == MessageKind::Warning ? "Warning" : "Error");
}

namespace {

// The launch mode in one line, so a failing row shows every field at once.
std::string Describe(const LaunchMode& mode)
{
    // Any job other than Import or Export, including none, prints as "none".
    const char* job = mode.startJob == Job::Import ? "import" : mode.startJob == Job::Export ? "export" : "none";
    // batchMode goes through std::to_string, so it prints as a number such as 0 or 2 rather than
    // as true or false.
    return "batchMode=" + std::to_string(mode.batchMode) + " job=" + job +
           " importArea=" + (mode.showImportArea ? "shown" : "hidden") +
           " exportArea=" + (mode.showExportArea ? "shown" : "hidden");
}

// The table fixes the launch rules. Only a list of exactly two parameters gives batch mode, and an
// empty parameter ends the list early. The first word is matched case-insensitively for ASCII
// only, with no trimming, and the second word is never read. "exportar" starts Job::Import and
// "importar" starts Job::Export. Any other first word gives batch mode with no job.
TEST(ParseLaunchModeTest, ReadsTheRawParameterList)
{
    // The four outcomes the table can give, written in the form Describe produces, so a mismatch
    // prints both full lines.
    const std::string interactive = "batchMode=0 job=none importArea=shown exportArea=shown";
    const std::string batchImport = "batchMode=2 job=import importArea=shown exportArea=hidden";
    const std::string batchExport = "batchMode=2 job=export importArea=hidden exportArea=shown";
    const std::string batchNoJob = "batchMode=2 job=none importArea=shown exportArea=shown";
    struct Case {
        const char* name;
        std::vector<std::string> parameters;
        std::string expected;
    };
    // Worked trace: {"exportar", "", "1"} has three entries, but the empty second one ends the
    // list at one parameter, so the result is interactive. {"exportar", "1"} has two and gives a
    // batch import.
    const Case cases[] = {
        {"no parameters", {}, interactive},
        {"one parameter", {"exportar"}, interactive},
        {"three parameters", {"exportar", "1", "2"}, interactive},
        {"exportar", {"exportar", "1"}, batchImport},
        {"EXPORTAR", {"EXPORTAR", "1"}, batchImport},
        {"Exportar", {"Exportar", "1"}, batchImport},
        {"second parameter not read", {"exportar", "importar"}, batchImport},
        {"importar", {"importar", "1"}, batchExport},
        {"IMPORTAR", {"IMPORTAR", "1"}, batchExport},
        {"non-ASCII capital", {"ÉXPORTAR", "1"}, batchNoJob},
        {"leading blank", {" exportar", "1"}, batchNoJob},
        {"trailing blank", {"importar ", "1"}, batchNoJob},
        {"another word", {"ayuda", "1"}, batchNoJob},
        {"empty second parameter ends the list", {"exportar", ""}, interactive},
        {"parameters after an empty one are not counted", {"exportar", "", "1"}, interactive},
        {"empty first parameter", {"", "1"}, interactive},
    };
    // SCOPED_TRACE adds the case name to every failure inside the loop, since all rows share one
    // EXPECT_EQ.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Describe(ParseLaunchMode(c.parameters)), c.expected);
    }
}

// One report of a job's progress, as the window received it.
struct ToldProgress {
    // Fraction of the whole job, between 0 and 1. The progress test requires that it never
    // decreases and ends at exactly 1.0.
    double share;
    // Kept as an owned string, so the phase's text is still there after the progress callback
    // returns.
    std::string phase;
};

// The window as a script: the file dialog gives the queued answers, and every call the
// shell makes is recorded in order, so a test reads like what the user sees. A job runs on
// a thread of its own, as in the window, and every other call must come from the thread
// that made the stand-in (the window's).
class ScriptedUserInterface : public UserInterface {
public:
    // The dialog's next answer: a file, or nothing when the user cancels.
    void WillPick(std::optional<std::filesystem::path> answer) { answers_.push_back(std::move(answer)); }
    // The calls made since the last time they were taken.
    std::vector<std::string> TakeCalls() { return std::exchange(calls_, {}); }
    // The icons of the messages shown since the last time they were taken.
    std::vector<MessageKind> TakeMessageKinds() { return std::exchange(kinds_, {}); }
    // What a job told of its progress, in order.
    std::vector<ToldProgress> TakeProgress() { return std::exchange(progress_, {}); }
    // The next job waits, as a long one does, until FinishHeldJob.
    void HoldNextJob() { holdNext_ = true; }
    // ASSERT_TRUE returns from this function at once when no job was held. The job is taken out of
    // held_ before it is called, so held_ is already empty while the job runs and finishes.
    void FinishHeldJob()
    {
        ASSERT_TRUE(held_) << "no job is held";
        std::exchange(held_, {})();
    }

    // The initial selection each dialog offered, in order.
    std::vector<std::filesystem::path> TakeOffered() { return std::exchange(offered_, {}); }
    // The list of kept sets' next answer: a set's number, or nothing for Cancelar; -1 takes
    // the set chosen as the list opens.
    void WillChooseKeptSet(std::optional<int> answer) { keptSetAnswers_.push_back(answer); }
    // The sets each list showed, as "number:file" in order, one text per list.
    std::vector<std::string> TakeListedSets() { return std::exchange(listed_, {}); }
    // The next confirmation's answer.
    void WillConfirm(bool answer) { confirmations_.push_back(answer); }
    // What the window's Deshacer shows, as the Shell last said: "none" before it said anything.
    std::string UndoButton() const { return undoButton_; }
    // The line under the buttons, as the Shell last said: empty before it said anything.
    std::string LastRun() const { return lastRun_; }

    // Records the dialog call and the path it offered first, then hands back the next queued
    // answer. With nothing queued, the test fails and the dialog acts as if it were cancelled.
    std::optional<std::filesystem::path> PickXmlFile(const std::filesystem::path& initialSelection) override
    {
        ExpectWindowThread("the file dialog");
        calls_.push_back("dialog");
        offered_.push_back(initialSelection);
        if (answers_.empty()) {
            ADD_FAILURE() << "file dialog shown without an answer queued";
            return std::nullopt;
        }
        auto answer = std::move(answers_.front());
        answers_.pop_front();
        return answer;
    }
    void ShowMessage(const std::string& text, MessageKind kind) override
    {
        ExpectWindowThread("a message");
        calls_.push_back("message: " + text);
        kinds_.push_back(kind);
    }
    void SetBusy(bool busy) override
    {
        ExpectWindowThread("the busy look");
        calls_.push_back(busy ? "busy on" : "busy off");
    }
    void CloseWindow() override
    {
        ExpectWindowThread("the close");
        calls_.push_back("close");
    }
    // Lists each set as "number:file name", so tests can check the order and which import each set
    // came from. An answer of -1 becomes `selected`, the number the shell asked the list to start
    // on.
    std::optional<int> ChooseKeptSet(const std::vector<KeptGeneration>& sets, int selected) override
    {
        ExpectWindowThread("the list of kept sets");
        calls_.push_back("kept sets, " + std::to_string(selected) + " chosen");
        std::string listed;
        for (const KeptGeneration& set : sets)
            listed += (listed.empty() ? "" : " ") + std::to_string(set.number) + ":" + set.file.filename().string();
        listed_.push_back(listed);
        if (keptSetAnswers_.empty()) {
            ADD_FAILURE() << "list of kept sets shown without an answer queued";
            return std::nullopt;
        }
        const auto answer = keptSetAnswers_.front();
        keptSetAnswers_.pop_front();
        // std::optional(selected) builds an optional<int> so that both branches of the conditional
        // have the same type.
        return answer == -1 ? std::optional(selected) : answer;
    }
    // With no queued answer the test fails and the question counts as answered No, so nothing goes
    // on to run.
    bool Confirm(const std::string& question) override
    {
        ExpectWindowThread("a question");
        calls_.push_back("confirm: " + question);
        if (confirmations_.empty()) {
            ADD_FAILURE() << "question asked without an answer queued";
            return false;
        }
        const bool answer = confirmations_.front();
        confirmations_.pop_front();
        return answer;
    }
    // Only the latest state is kept. UndoButton reads "none" until the shell first calls this.
    void SetUndoAvailable(bool available) override
    {
        ExpectWindowThread("Deshacer's look");
        undoButton_ = available ? "enabled" : "greyed";
    }
    void ShowLastRun(const std::string& line) override
    {
        ExpectWindowThread("the line of the last run");
        lastRun_ = line;
    }
    // The job's work runs on a new thread and is joined before `finished` is called. So `finished`
    // runs on the thread that called `run`: the window's thread when the job is not held, or the
    // test's thread inside FinishHeldJob.
    void RunInBackground(Job, std::function<void(const ProgressFunction&)> work,
                         std::function<void()> finished) override
    {
        ExpectWindowThread("the start of a job");
        // The whole run is wrapped in one closure, so it can run at once or be stored and started
        // later by FinishHeldJob.
        auto run = [this, work = std::move(work), finished = std::move(finished)] {
            // `work` is captured by reference. The join below keeps this closure's copy in place
            // until the worker has ended.
            std::thread worker([this, &work] {
                // Progress reports go into progress_ from the worker thread. The window's thread
                // is blocked in join meanwhile, so the vector has only one writer at a time.
                work([this](const JobProgress& told) {
                    EXPECT_NE(std::this_thread::get_id(), windowThread_) << "progress is told from the job's thread";
                    progress_.push_back({told.share, std::string(told.phase)});
                });
            });
            worker.join();
            finished();
        };
        // Clears the hold flag, so HoldNextJob affects only the next job.
        if (std::exchange(holdNext_, false))
            held_ = std::move(run);
        else
            run();
    }

private:
    void ExpectWindowThread(const char* what) const
    {
        EXPECT_EQ(std::this_thread::get_id(), windowThread_) << what << " comes from another thread";
    }

    const std::thread::id windowThread_ = std::this_thread::get_id();
    std::deque<std::optional<std::filesystem::path>> answers_;
    std::vector<std::string> calls_;
    std::vector<MessageKind> kinds_;
    std::vector<ToldProgress> progress_;
    bool holdNext_ = false;
    std::function<void()> held_;
    std::vector<std::filesystem::path> offered_;
    std::deque<std::optional<int>> keptSetAnswers_;
    std::vector<std::string> listed_;
    std::deque<bool> confirmations_;
    // "none" tells a shell that never set the button apart from one that greyed it.
    std::string undoButton_ = "none";
    std::string lastRun_;
};

// A default-built optional holds no path, which is the dialog's answer for a cancel.
const std::optional<std::filesystem::path> kCancelled;
// By the launch rules above, this starts the import job in batch mode.
const std::vector<std::string> kBatchImport = {"exportar", "1"};
// By the launch rules above, this starts the export job in batch mode.
const std::vector<std::string> kBatchExport = {"importar", "1"};
const std::vector<std::string> kInteractive = {};
// Shown before the export's file dialog in every export these tests run.
const std::string kExportFirstMessage =
    "message: Deberá Abrir el fichero XML de DASTENO,\r\ndesde el cual realizó la Importación a Orlavi";

// A run of the program in a folder of its own: Orlavi's working folder VTEMP and the
// settings file beside it, both removed afterwards.
class ShellTest : public test::TempFolderTest {
protected:
    // folder_ comes from TempFolderTest. The working folder is created empty, and the settings
    // file is only given a path here, so a test can tell whether anything wrote it.
    void SetUp() override
    {
        TempFolderTest::SetUp();
        workDir_ = folder_ / "VTEMP";
        std::filesystem::create_directory(workDir_);
        settings_.workingDir = workDir_;
        settings_.settingsFile = folder_ / "Orlavi.ini";
    }

    // Each call parses the parameters and builds a new Shell on the same settings and scripted
    // window. Changing settings_ therefore affects only shells started afterwards.
    Shell Start(const std::vector<std::string>& parameters) { return Shell(ParseLaunchMode(parameters), settings_, ui_); }

    // Imports `school`, picked in the dialog, as the run before the one a test looks at:
    // what the window was told of it is dropped.
    void ImportBefore(Shell& shell, const std::filesystem::path& school)
    {
        ui_.WillPick(school);
        shell.RunImport();
        // Only the calls are dropped; the offered paths are not. A later TakeOffered therefore
        // still begins with this import's first offer, an empty path.
        ui_.TakeCalls();
    }

    // Always writes to folder_/centro.xml, so calling it again replaces the file on disk under the
    // same name. Tests use this to change a file that was already chosen.
    std::filesystem::path WriteSchool(const test::SmallSchoolValues& values = {}) const
    {
        const auto path = folder_ / "centro.xml";
        test::WriteFileBytes(path, test::SmallSchool(values));
        return path;
    }

    // The settings file as Orlavi will read it, or a note that there is none.
    std::string SettingsText() const
    {
        // A missing file is reported as text, so one EXPECT_EQ can tell "not written" from a
        // written file.
        if (!std::filesystem::exists(settings_.settingsFile))
            return "<no settings file>";
        return test::ReadFileBytes(settings_.settingsFile);
    }

    // Every ABREV of PROFT, to tell which file an import read.
    std::vector<std::string> TeacherCodes() const
    {
        // Reads PROFT straight from the working folder. This tests what the import left on disk,
        // not what the shell holds in memory.
        DbfTable table = DbfTable::Open(workDir_ / "PROFT.DBF");
        std::vector<std::string> codes;
        for (table.First(); !table.Eof(); table.Next())
            codes.push_back(table.AsString(table.FieldIndex("ABREV")));
        return codes;
    }

    // Orlavi's timetable with one entry, in the codes the import of SmallSchool() gave.
    void WriteSolution() const
    {
        // The codes written below are those the SmallSchool import produces. The export maps them
        // back, and a run with other tables would have nothing to match them against.
        const auto path = workDir_ / "SOLUC.DBF";
        const FieldSpec fields[] = {
            {"DIA", FieldKind::Integer, 0},      {"HORA", FieldKind::Integer, 0},
            {"SESIONES", FieldKind::Integer, 0}, {"CODGRUPO", FieldKind::Character, 10},
            {"ASIG", FieldKind::Character, 10},  {"TAREA", FieldKind::Character, 10},
            {"PROF", FieldKind::Character, 10},  {"AULA", FieldKind::Character, 10},
        };
        DbfTable::Create(path, fields);
        // The table is opened for writing; the row is appended, filled field by field and posted,
        // then the table is closed so later opens by the shell see the row.
        DbfTable table = DbfTable::Open(path, test::ReadWrite());
        table.Append();
        table.SetInteger(table.FieldIndex("DIA"), 1);
        table.SetInteger(table.FieldIndex("HORA"), 2);
        table.SetInteger(table.FieldIndex("SESIONES"), 1);
        table.SetString(table.FieldIndex("CODGRUPO"), "1B");
        table.SetString(table.FieldIndex("ASIG"), "MAT");
        table.SetString(table.FieldIndex("TAREA"), "LEC");
        table.SetString(table.FieldIndex("PROF"), "LMM");
        table.SetString(table.FieldIndex("AULA"), "LAB");
        table.Post();
        table.Close();
    }

    std::filesystem::path workDir_;
    ShellSettings settings_;
    ScriptedUserInterface ui_;
};

// In batch mode OnShow runs the whole job: dialog, busy look, message, close. The settings file
// appears only at OnClose, with Transformado=1, and OnClose itself makes no window call.
TEST_F(ShellTest, BatchImportThatCompletesClosesTheWindowAndLeaves1)
{
    const auto school = WriteSchool();
    ui_.WillPick(school);
    Shell shell = Start(kBatchImport);

    shell.OnShow();

    EXPECT_THAT(ui_.TakeCalls(), ElementsAre("dialog", "busy on", "busy off", "message: Proceso finalizado", "close"));
    // TransformResult is what the settings file will record. ExitStatus is the status for scripts.
    // In every case in this file, results 1, 0 and -1 go with exit statuses 0, 1 and 2.
    EXPECT_EQ(shell.TransformResult(), 1);
    EXPECT_EQ(shell.ExitStatus(), 0);
    EXPECT_EQ(TeacherCodes(), (std::vector<std::string>{"ARG", "LMM"}));
    EXPECT_EQ(SettingsText(), "<no settings file>");  // written by the close, not by the run

    shell.OnClose();
    EXPECT_EQ(SettingsText(), "[Transformadores]\r\nTransformado=1\r\n");
    EXPECT_THAT(ui_.TakeCalls(), IsEmpty());
}

// Cancelling the batch dialog ends the run with "No existe archivo" and result -1. The folder
// holds only the empty VTEMP, so nothing was written.
TEST_F(ShellTest, BatchImportCancelledAtOnceClosesTheWindowAndLeavesMinus1)
{
    ui_.WillPick(kCancelled);
    Shell shell = Start(kBatchImport);

    shell.OnShow();

    EXPECT_THAT(ui_.TakeCalls(), ElementsAre("dialog", "message: No existe archivo", "close"));
    EXPECT_EQ(shell.TransformResult(), -1);
    EXPECT_EQ(shell.ExitStatus(), 2);
    EXPECT_THAT(FolderContents(), ElementsAre("VTEMP"));
    EXPECT_TRUE(std::filesystem::is_empty(workDir_));

    shell.OnClose();
    EXPECT_EQ(SettingsText(), "[Transformadores]\r\nTransformado=-1\r\n");
}

// Interactive OnShow starts nothing. A cancelled dialog gives no message for an import; an export
// shows its notice first, then the dialog. The result stays 0.
TEST_F(ShellTest, InteractiveCancelDoesNothing)
{
    Shell shell = Start(kInteractive);
    shell.OnShow();
    EXPECT_THAT(ui_.TakeCalls(), IsEmpty());

    ui_.WillPick(kCancelled);
    shell.RunImport();
    EXPECT_THAT(ui_.TakeCalls(), ElementsAre("dialog"));

    ui_.WillPick(kCancelled);
    shell.RunExport();
    EXPECT_THAT(ui_.TakeCalls(), ElementsAre(kExportFirstMessage, "dialog"));

    // Both dialogs offered an empty path, since no file had been chosen yet.
    EXPECT_THAT(ui_.TakeOffered(), ElementsAre(std::filesystem::path(), std::filesystem::path()));
    EXPECT_EQ(shell.TransformResult(), 0);
    EXPECT_EQ(shell.ExitStatus(), 1);
    EXPECT_TRUE(std::filesystem::is_empty(workDir_));
}

TEST_F(ShellTest, InteractiveModeKeepsTheWindowOpenAndWritesNoSettingsFile)
{
    ui_.WillPick(WriteSchool());
    Shell shell = Start(kInteractive);

    shell.RunImport();
    EXPECT_THAT(ui_.TakeCalls(), ElementsAre("dialog", "busy on", "busy off", "message: Proceso finalizado"));
    EXPECT_EQ(shell.TransformResult(), 1);

    shell.OnClose();
    EXPECT_THAT(ui_.TakeCalls(), IsEmpty());
    EXPECT_EQ(SettingsText(), "<no settings file>");
}

// Worked trace for batch mode: "ayuda" gives batch mode with no job, so the import run here is
// started as from the window. The cancel that follows ends the run and sets -1, as a batch cancel
// does, while interactive mode keeps the 1 from the earlier import.
TEST_F(ShellTest, CancelAfterARunNeverRunsItAgain)
{
    // Orlavi's user changes a table after the import; a Cancel must not undo that.
    const auto school = WriteSchool();
    struct Case {
        const char* name;
        std::vector<std::string> parameters;
        std::vector<std::string> calls;
        int transformResult;
    };
    const Case cases[] = {
        {"interactive: nothing happens", kInteractive, {"dialog"}, 1},
        {"batch mode: the run ends as when no file is chosen", {"ayuda", "1"},
         {"dialog", "message: No existe archivo", "close"}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shell shell = Start(c.parameters);
        ImportBefore(shell, school);
        // Replacing PROFT with arbitrary bytes shows that the cancel leaves the table exactly as
        // it was, without re-running or restoring anything.
        test::WriteFileBytes(workDir_ / "PROFT.DBF", "cambiado en Orlavi");

        ui_.WillPick(kCancelled);
        shell.RunImport();

        EXPECT_THAT(ui_.TakeCalls(), ElementsAreArray(c.calls));
        EXPECT_EQ(test::ReadFileBytes(workDir_ / "PROFT.DBF"), "cambiado en Orlavi");
        EXPECT_EQ(shell.TransformResult(), c.transformResult);
        // The file chosen before is offered, so running the job again is one Enter away.
        EXPECT_THAT(ui_.TakeOffered(), ElementsAre(std::filesystem::path(), school));
        EXPECT_EQ(shell.ChosenFile(), school);
    }
}

// The chosen file is read again on each run, even when it has the same name. The second import
// reports one teacher added and one missing against the tables it replaced.
TEST_F(ShellTest, OfferedFileTakenAgainIsReadAgain)
{
    const auto school = WriteSchool();
    Shell shell = Start(kInteractive);
    ImportBefore(shell, school);

    // The file changes on disk; the next run must read it again, not remember the tables.
    WriteSchool({.teacher = "NEW"});
    ui_.WillPick(school);  // Enter on the name offered
    shell.RunImport();
    // The second import replaced the first one's tables: the message says what changed, in
    // a few lines, and where they are kept.
    EXPECT_THAT(ui_.TakeCalls(),
                ElementsAre("dialog", "busy on", "busy off",
                            "message: Proceso finalizado\r\n\r\nFilas frente a las tablas que había:\r\n"
                            "PROFT: 1 nueva, 1 que falta\r\nASIGT: 1 nueva, 1 que falta\r\n"
                            "Sin cambios en: ASIGNOMT, AULAT, GRUPOST, DIASHORAST\r\n"
                            "\r\nLas tablas que había antes se han guardado: para volver a ellas, pulse "
                            "«Deshacer…»."));
    // The report names them.
    EXPECT_THAT(test::ReadFileBytes(workDir_ / "PASARELA-INFORME.TXT"),
                HasSubstr(" 0 cambiadas)\r\n  + NEW  Luis, Mora\r\n  - LMM  Luis, Mora\r\n"));
    EXPECT_THAT(ui_.TakeOffered(), ElementsAre(std::filesystem::path(), school));
    EXPECT_EQ(TeacherCodes(), (std::vector<std::string>{"ARG", "NEW"}));

    // Choosing a file that no longer exists shows "No existe archivo". The tables and the earlier
    // result of 1 stay as they were.
    std::filesystem::remove(school);
    ui_.WillPick(school);
    shell.RunImport();
    EXPECT_THAT(ui_.TakeCalls(), ElementsAre("dialog", "message: No existe archivo"));
    EXPECT_EQ(shell.TransformResult(), 1);  // a missing file outside batch mode changes no outcome
    EXPECT_EQ(TeacherCodes(), (std::vector<std::string>{"ARG", "NEW"}));
}

// A file chosen in the export's dialog becomes the shell's chosen file even though the export
// ended at once, and the next import's dialog offers it.
TEST_F(ShellTest, FileChosenByAnExportIsOfferedToAnImport)
{
    const auto school = WriteSchool();
    Shell shell = Start(kInteractive);
    ui_.WillPick(school);
    shell.RunExport();  // no SOLUC yet, so it ends at once, but the choice stays
    EXPECT_THAT(ui_.TakeCalls(),
                ElementsAre(kExportFirstMessage, "dialog", "message: No existe archivo XML o Solución."));
    EXPECT_EQ(shell.TransformResult(), 0);

    ui_.WillPick(school);
    shell.RunImport();
    EXPECT_THAT(ui_.TakeCalls(), ElementsAre("dialog", "busy on", "busy off", "message: Proceso finalizado"));
    EXPECT_THAT(ui_.TakeOffered(), ElementsAre(std::filesystem::path(), school));
    EXPECT_EQ(TeacherCodes(), (std::vector<std::string>{"ARG", "LMM"}));
}

// Both paths give the same calls and -1: a cancelled dialog, and a chosen file with no SOLUC
// table. A new Shell is built for each case, and the settings file is removed at the end, so the
// next case starts without one.
TEST_F(ShellTest, BatchExportWithoutItsInputClosesTheWindowAndLeavesMinus1)
{
    struct Case {
        const char* name;
        bool chooseFile;
    };
    const Case cases[] = {
        {"dialog cancelled before any file was chosen", false},
        {"file chosen but no SOLUC", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui_.WillPick(c.chooseFile ? std::optional(WriteSchool()) : kCancelled);
        Shell shell = Start(kBatchExport);

        shell.OnShow();

        EXPECT_THAT(ui_.TakeCalls(), ElementsAre(kExportFirstMessage, "dialog",
                                                 "message: No existe archivo XML o Solución.", "close"));
        EXPECT_EQ(shell.TransformResult(), -1);
        EXPECT_EQ(shell.ExitStatus(), 2);
        shell.OnClose();
        EXPECT_EQ(SettingsText(), "[Transformadores]\r\nTransformado=-1\r\n");
        std::filesystem::remove(settings_.settingsFile);
    }
}

TEST_F(ShellTest, BatchExportThatCompletesClosesTheWindowAndLeaves1)
{
    const auto school = WriteSchool();
    // Imports directly, without the shell, so the export has tables to work from and the window
    // sees only the export's calls.
    RunImport({.xmlFile = school, .workingDir = workDir_, .checkOnly = false, .decimalSeparator = '.', .progress = {}});
    WriteSolution();
    ui_.WillPick(school);
    Shell shell = Start(kBatchExport);

    shell.OnShow();

    // The output goes beside the chosen XML file, named from "ResultadoOrlavis" plus that file's
    // stem, and the message gives its full path.
    EXPECT_THAT(ui_.TakeCalls(), ElementsAre(kExportFirstMessage, "dialog", "busy on", "busy off",
                                             "message: Proceso finalizado\r\n\r\nGuardado en:\r\n" +
                                                 DisplayPath(folder_ / "ResultadoOrlaviscentro.xml"),
                                             "close"));
    EXPECT_EQ(shell.TransformResult(), 1);
    EXPECT_EQ(shell.ExitStatus(), 0);
    // The row written carries the day 1, hour 2 and one session from WriteSolution's single entry.
    EXPECT_THAT(test::ReadFileBytes(folder_ / "ResultadoOrlaviscentro.xml"),
                HasSubstr(R"(<dsolucion casig="901" cgrupo="7002" cprofe="502" caula="9002" cactiv="950" )"
                          R"(dia="1" hora="2" sesiones="1" idcurso="301")"));
    shell.OnClose();
    EXPECT_EQ(SettingsText(), "[Transformadores]\r\nTransformado=1\r\n");
}

// The chosen file names a different school code from the imported tables. The export refuses,
// writes no output, and records result 0 rather than -1.
TEST_F(ShellTest, BatchExportOfAnotherSchoolsFileIsAnErrorThatLeaves0AndWritesNothing)
{
    const auto school = WriteSchool();
    RunImport({.xmlFile = school, .workingDir = workDir_, .checkOnly = false, .decimalSeparator = '.', .progress = {}});
    WriteSolution();
    // The dialog offered the file of another school, kept under the same name.
    WriteSchool({.schoolCode = "29000002", .schoolName = "IES Otro"});
    ui_.WillPick(school);
    Shell shell = Start(kBatchExport);

    shell.OnShow();

    EXPECT_THAT(ui_.TakeCalls(),
                ElementsAre(kExportFirstMessage, "dialog", "busy on", "busy off",
                            "message: El archivo '" + DisplayPath(school) +
                                "' es del centro 29000002 (IES Otro, 2013), pero las tablas de Orlavi son del centro "
                                "41000001 (IES Ejemplo, 2013): no se ha exportado nada. Elija el archivo de DASTENO "
                                "del centro 41000001 (IES Ejemplo, 2013), el que importó"));
    EXPECT_FALSE(std::filesystem::exists(folder_ / "ResultadoOrlaviscentro.xml"));
    shell.OnClose();
    EXPECT_EQ(SettingsText(), "[Transformadores]\r\nTransformado=0\r\n");
}

// The warning about the school change comes first in the final message, before "Proceso
// finalizado" and the row summary. The size check guards the index into calls.
TEST_F(ShellTest, ImportOfAnotherSchoolSaysSoBeforeEverythingElse)
{
    const auto school = WriteSchool();
    Shell shell = Start(kInteractive);
    ImportBefore(shell, school);

    WriteSchool({.schoolCode = "29000002", .schoolName = "IES Otro"});
    ui_.WillPick(school);
    shell.RunImport();
    const std::vector<std::string> calls = ui_.TakeCalls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_THAT(calls[3], StartsWith("message: ATENCIÓN: las tablas que había eran del centro 41000001 (IES Ejemplo, "
                                     "2013) y ahora son del centro 29000002 (IES Otro, 2013). Si no era lo que quería, "
                                     "«Deshacer» (o pasarela-cli restore) vuelve a poner las del centro 41000001 (IES "
                                     "Ejemplo, 2013).\r\n\r\nProceso finalizado\r\n\r\nFilas frente a las tablas que "
                                     "había:\r\n"));
}

// A value the import rejects (12.5 in the integer field MAXALUM) ends the job with an error
// message. Even in batch mode there is no "close", so the user reads it, and the result is 0.
TEST_F(ShellTest, ErrorDuringAnImportIsShownAndTheWindowStaysOpen)
{
    ui_.WillPick(WriteSchool({.capacity = "12.5"}));
    Shell shell = Start(kBatchImport);

    shell.OnShow();

    EXPECT_THAT(ui_.TakeCalls(),
                ElementsAre("dialog", "busy on", "busy off",
                            AllOf(StartsWith("message: "),
                                  HasSubstr("'12.5' is not a valid integer value for field 'MAXALUM'"))));
    EXPECT_EQ(shell.TransformResult(), 0);
    EXPECT_EQ(shell.ExitStatus(), 1);

    // The user closes the window: Orlavi learns that nothing was transformed.
    shell.OnClose();
    EXPECT_EQ(SettingsText(), "[Transformadores]\r\nTransformado=0\r\n");
}

// A teacher code used twice is replaced for the second teacher and counted as one notice. The
// message then points at the report, and the report points at the CSV list of notices.
TEST_F(ShellTest, CompletionMessagePointsAtTheReportOfAlteredEntries)
{
    ui_.WillPick(WriteSchool({.teacher = "ARG"}));  // a repeated code gets another one
    Shell shell = Start(kInteractive);

    shell.RunImport();

    const auto report = workDir_ / "PASARELA-INFORME.TXT";
    EXPECT_THAT(ui_.TakeCalls(),
                ElementsAre("dialog", "busy on", "busy off",
                            "message: Proceso finalizado\r\n\r\n1 aviso (entradas omitidas o alteradas). "
                            "Informe completo en:\r\n" + DisplayPath(report)));
    EXPECT_THAT(test::ReadFileBytes(report), HasSubstr("PROFT: código repetido o largo: se usa otro (1)\r\n"));
    // Every notice also in the list beside the report, which the report names.
    EXPECT_THAT(test::ReadFileBytes(workDir_ / "PASARELA-AVISOS.CSV"),
                HasSubstr("\r\nPROFT;código repetido o largo: se usa otro;"));
    EXPECT_THAT(test::ReadFileBytes(report),
                HasSubstr("La lista completa, un aviso por línea, está en '" +
                          DisplayPath(workDir_ / "PASARELA-AVISOS.CSV") + "'."));
    EXPECT_EQ(shell.TransformResult(), 1);
}

// The first report is dated a day back before the second run. After that run exactly one kept
// copy, named from PASARELA-INFORME-, exists, and like the new report it starts with the UTF-8
// byte order mark.
TEST_F(ShellTest, ReportIsForNotepadAndTheOneBeforeItIsKept)
{
    Shell shell = Start(kInteractive);
    ui_.WillPick(WriteSchool({.teacher = "ARG"}));
    shell.RunImport();
    const auto report = workDir_ / "PASARELA-INFORME.TXT";
    std::filesystem::last_write_time(report, std::filesystem::file_time_type::clock::now() - std::chrono::hours(24));
    ui_.WillPick(WriteSchool({.teacher = "ARG"}));

    shell.RunImport();

    // Notepad reads UTF-8 reliably only after a byte order mark, and wants CR LF lines.
    EXPECT_THAT(test::ReadFileBytes(report), StartsWith("\xEF\xBB\xBFInforme de Pasarela\r\n"));
    std::vector<std::string> kept;
    for (const auto& item : std::filesystem::directory_iterator(workDir_))
        if (item.path().filename().string().starts_with("PASARELA-INFORME-"))
            kept.push_back(item.path().filename().string());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(test::ReadFileBytes(workDir_ / kept[0]).substr(0, 3), "\xEF\xBB\xBF");
}

// One shell runs the cases in order, so each run starts from the state the one before left. The
// second import is compared with the first, the export reads the imported tables, and the failing
// import's report has a heading and no body.
TEST_F(ShellTest, EveryRunReplacesTheReportWithOneHeadedByItsDateProgramFileAndOutcome)
{
    using namespace std::chrono;
    const auto moment = sys_days{2013y / March / 15} + 9h + 5min + 7s;
    // A fixed clock, so the heading's date and the export's date can be computed here with
    // UserDateTimeText.
    settings_.now = [moment] { return moment; };
    const auto school = folder_ / "centro.xml";
    const auto report = workDir_ / "PASARELA-INFORME.TXT";
    const std::string shown = "<the message shown>";
    struct Case {
        const char* name;
        std::function<void()> prepare;
        bool exportJob;
        std::string job;
        std::string outcome;  // `shown` for the message the window showed
        std::string body;     // what follows the heading
    };
    // One window, run after run: each report is the last run's, finished or failed.
    const Case cases[] = {
        {"first import", [&] { WriteSchool(); }, false, "importación (de DASTENO a Orlavi)", "Proceso finalizado",
         "\r\nPROFT: 2 filas (no había tabla antes)\r\n"},
        {"import of a file with another teacher", [&] { WriteSchool({.teacher = "NEW"}); }, false,
         "importación (de DASTENO a Orlavi)", "Proceso finalizado",
         "\r\nPROFT: 2 filas (frente a la tabla que había: 1 nueva, 1 que falta, 0 cambiadas)\r\n"},
        {"export", [&] { WriteSolution(); }, true, "exportación (de Orlavi a DASTENO)",
         "Proceso finalizado. Guardado en " + DisplayPath(folder_ / "ResultadoOrlaviscentro.xml"),
         "\r\ndsolucion: 1 fila\r\n"},
        {"import that fails", [&] { WriteSchool({.capacity = "12.5"}); }, false,
         "importación (de DASTENO a Orlavi)", "Error: " + shown, ""},
    };
    Shell shell = Start(kInteractive);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        ui_.WillPick(school);
        if (c.exportJob)
            shell.RunExport();
        else
            shell.RunImport();
        // The last call of each run is its final message, with the "message: " prefix cut off, so
        // the failing case's outcome can hold the exact text shown.
        const std::string message = ui_.TakeCalls().back().substr(std::string("message: ").size());

        std::string outcome = c.outcome;
        // Only the failing case holds the placeholder `shown`, which is replaced by the message.
        // The other outcomes are compared as written.
        if (const auto at = outcome.find(shown); at != std::string::npos)
            outcome.replace(at, shown.size(), message);
        const std::string text = test::ReadFileBytes(report);
        // "\r\n", "Programa: Pasarela ", PASARELA_VERSION, "\r\n" and "Trabajo: " are adjacent
        // literals, joined into one at compile time, so PASARELA_VERSION has to expand to a string
        // literal.
        EXPECT_THAT(text, StartsWith("\xEF\xBB\xBFInforme de Pasarela\r\n"
                                     "Fecha y hora: " + UserDateTimeText(moment) + "\r\n"
                                     "Programa: Pasarela " PASARELA_VERSION "\r\n"
                                     "Trabajo: " + c.job + "\r\n"
                                     "Archivo: " + DisplayPath(school) + "\r\n"
                                     "Carpeta de trabajo: " + DisplayPath(workDir_) + "\r\n"
                                     "Resultado: " + outcome + "\r\n"));
        // An empty body means the heading ends the report. Otherwise a blank line and "Resumen"
        // separate the heading from the body.
        if (c.body.empty())
            EXPECT_THAT(text, EndsWith("Resultado: " + outcome + "\r\n"));
        else
            EXPECT_THAT(text, HasSubstr("\r\n\r\nResumen\r\n"));
        EXPECT_THAT(text, HasSubstr(c.body));
    }
    // The export's date is the report's.
    EXPECT_THAT(test::ReadFileBytes(folder_ / "ResultadoOrlaviscentro.xml"),
                HasSubstr("fecha_exportacion=\"" + UserDateTimeText(moment) + "\""));
}

// The report is held open by another handle, so it cannot be replaced. The job still succeeds with
// result 1, and only a Warning notes the failed report. The earlier report's bytes are left
// untouched.
TEST_F(ShellTest, ReportThatCannotBeWrittenIsAWarningBesideTheCompletion)
{
    // Another program holds the report open: the tables are replaced all the same, and
    // Orlavi's batch run learns that the job was done.
    const auto report = workDir_ / "PASARELA-INFORME.TXT";
    test::WriteFileBytes(report, "informe anterior");
    // Opening the file for reading is enough to keep the shell from writing it on the platform
    // this test relies on.
    File heldByAnEditor = File::Open(report, File::Mode::Read);
    ui_.WillPick(WriteSchool({.teacher = "ARG"}));
    Shell shell = Start(kBatchImport);

    shell.OnShow();
    shell.OnClose();

    EXPECT_THAT(ui_.TakeMessageKinds(), ElementsAre(MessageKind::Warning));
    EXPECT_THAT(ui_.TakeCalls(),
                ElementsAre("dialog", "busy on", "busy off",
                            "message: Proceso finalizado\r\n\r\n1 aviso (entradas omitidas o alteradas). No se pudo "
                            "escribir el informe:\r\nEl archivo '" + DisplayPath(report) +
                                "' está en uso por otro programa",
                            "close"));
    EXPECT_THAT(ui_.LastRun(), EndsWith(", 1 aviso. No se pudo escribir el informe."));
    EXPECT_EQ(shell.TransformResult(), 1);
    EXPECT_EQ(shell.ExitStatus(), 0);
    EXPECT_EQ(SettingsText(), "[Transformadores]\r\nTransformado=1\r\n");
    EXPECT_TRUE(std::filesystem::exists(workDir_ / "PROFT.DBF"));
    heldByAnEditor.Close();  // Windows lets nobody read it before
    EXPECT_EQ(test::ReadFileBytes(report), "informe anterior");
}

// With batch mode but no job, OnShow starts nothing. At close the settings file still gets result
// 0, and the exit status is 1.
TEST_F(ShellTest, BatchModeWithAnUnrecognisedWordStartsNothingAndLeaves0)
{
    Shell shell = Start({"ayuda", "1"});

    shell.OnShow();
    shell.OnClose();

    EXPECT_THAT(ui_.TakeCalls(), IsEmpty());
    EXPECT_EQ(SettingsText(), "[Transformadores]\r\nTransformado=0\r\n");
    EXPECT_EQ(shell.ExitStatus(), 1);
}

// A run the user starts by hand in batch mode with no job still ends with "close", as a batch job
// does.
TEST_F(ShellTest, RunStartedByTheUserInBatchModeStillClosesTheWindow)
{
    Shell shell = Start({"ayuda", "1"});
    ui_.WillPick(WriteSchool());

    shell.RunImport();

    EXPECT_THAT(ui_.TakeCalls(), ElementsAre("dialog", "busy on", "busy off", "message: Proceso finalizado", "close"));
    EXPECT_EQ(shell.TransformResult(), 1);
}

// The settings file's folder does not exist. OnClose reports the path and the missing folder as an
// Error, creates neither the folder nor the file, and the exit status still reflects the cancelled
// run.
TEST_F(ShellTest, SettingsFileThatCannotBeWrittenIsShownNamingTheFile)
{
    settings_.settingsFile = folder_ / "falta" / "Orlavi.ini";
    ui_.WillPick(kCancelled);
    Shell shell = Start(kBatchImport);
    shell.OnShow();
    // Drops what OnShow produced, so only OnClose's calls and icons are checked.
    ui_.TakeCalls();
    ui_.TakeMessageKinds();

    shell.OnClose();

    EXPECT_THAT(ui_.TakeCalls(), ElementsAre("message: No se pudo guardar el resultado en '" +
                                             DisplayPath(settings_.settingsFile) + "': No existe la carpeta '" +
                                             DisplayPath(folder_ / "falta") + "'"));
    EXPECT_THAT(ui_.TakeMessageKinds(), ElementsAre(MessageKind::Error));
    EXPECT_FALSE(std::filesystem::exists(folder_ / "falta"));
    EXPECT_EQ(shell.ExitStatus(), 2);  // the outcome for scripts stands even when Orlavi cannot be told
}

// A held job lets OnShow return after "busy on" with nothing written and a result of 0.
// FinishHeldJob then runs the job, and the rest of the calls follow on the test's thread.
TEST_F(ShellTest, JobRunsWhileTheWindowGoesOnAndEndsOnTheWindowsThread)
{
    ui_.WillPick(WriteSchool());
    ui_.HoldNextJob();
    Shell shell = Start(kBatchImport);

    shell.OnShow();  // returns to the window's message loop while the job works

    EXPECT_THAT(ui_.TakeCalls(), ElementsAre("dialog", "busy on"));
    EXPECT_FALSE(std::filesystem::exists(workDir_ / "PROFT.DBF"));
    EXPECT_EQ(shell.TransformResult(), 0);

    ui_.FinishHeldJob();

    EXPECT_THAT(ui_.TakeCalls(), ElementsAre("busy off", "message: Proceso finalizado", "close"));
    EXPECT_EQ(shell.TransformResult(), 1);
    EXPECT_EQ(TeacherCodes(), (std::vector<std::string>{"ARG", "LMM"}));
}

// The bar of every job moves only forward, through each of its phases in order, each
// named, to its end; each phase starts where the weights of those before it end.
TEST_F(ShellTest, ProgressGoesThroughEveryPhaseOfTheJobByItsWeight)
{
    // Writes SOLUC before the cases, so the export case has a timetable to write.
    const auto school = WriteSchool();
    WriteSolution();
    Shell shell = Start(kInteractive);
    struct Case {
        const char* name;
        Job job;
        std::function<void()> run;
        std::vector<std::string> phases;
    };
    // The cases share one shell and run in order. The export uses the first import's tables, the
    // second import keeps the first's tables, and the restore puts them back.
    const Case cases[] = {
        {"first import, into an empty folder", Job::Import, [&] { ui_.WillPick(school); shell.RunImport(); },
         {"Leyendo el archivo…", "Comparando con las tablas anteriores…", "Guardando las tablas…",
          "Guardando la copia para deshacer…", "Escribiendo el informe…"}},
        {"export", Job::Export, [&] { ui_.WillPick(school); shell.RunExport(); },
         {"Leyendo las tablas de Orlavi…", "Leyendo el archivo…", "Escribiendo el horario en el archivo…",
          "Escribiendo el informe…"}},
        {"second import, which keeps the first's tables", Job::Import,
         [&] { ui_.WillPick(WriteSchool({.teacher = "NEW"})); shell.RunImport(); },
         {"Leyendo el archivo…", "Comparando con las tablas anteriores…", "Guardando las tablas…",
          "Guardando la copia para deshacer…", "Escribiendo el informe…"}},
        {"restore", Job::Restore,
         [&] {
             ui_.WillChooseKeptSet(-1);
             ui_.WillConfirm(true);
             shell.RunUndo();
         },
         {"Comprobando las tablas guardadas…", "Copiando las tablas guardadas…", "Guardando las tablas…",
          "Guardando la copia para deshacer…", "Escribiendo el informe…"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
        ASSERT_THAT(ui_.TakeCalls(), ::testing::Contains(StartsWith("message: ")));
        ASSERT_THAT(ui_.TakeMessageKinds(), Not(::testing::Contains(MessageKind::Error)));

        const std::vector<ToldProgress> told = ui_.TakeProgress();
        ASSERT_FALSE(told.empty());
        std::vector<std::string> phases;
        // Worked example: if the first phase weighed 0.4, the second phase's first report must be
        // at 0.4, and every report within that phase at most 0.4 plus its own weight.
        double before = 0.0;  // the share where the phase now told starts
        for (std::size_t i = 0; i < told.size(); ++i) {
            SCOPED_TRACE("report " + std::to_string(i) + ": " + told[i].phase + " at " + std::to_string(told[i].share));
            if (i > 0) {
                EXPECT_GE(told[i].share, told[i - 1].share) << "the bar went back";
            }
            // A change of phase name starts the next phase. The weight of the phase that just
            // ended is added to `before`, and the first report of the new phase must sit exactly
            // there.
            if (phases.empty() || phases.back() != told[i].phase) {
                if (!phases.empty())
                    before += JobPhases(c.job)[phases.size() - 1].weight;
                phases.push_back(told[i].phase);
                EXPECT_NEAR(told[i].share, before, 1e-9) << "a phase is named as it starts";
            }
            // Checked before indexing JobPhases, so a job that names more phases than it declares
            // stops here instead of reading past the end.
            ASSERT_LE(phases.size(), JobPhases(c.job).size());
            EXPECT_LE(told[i].share, before + JobPhases(c.job)[phases.size() - 1].weight + 1e-9);
        }
        EXPECT_EQ(phases, c.phases);
        // Exact equality: the last report must be 1.0 itself, not only a value close to it.
        EXPECT_EQ(told.back().share, 1.0);
    }
}

// The weights of every job must be positive and sum to 1 within 1e-9, and the last phase of every
// job must be writing the report. This is what lets the progress test above reach exactly 1.0.
TEST_F(ShellTest, PhaseWeightsOfEveryJobAddUpToTheWholeRun)
{
    for (const Job job : {Job::Import, Job::Export, Job::Restore}) {
        double total = 0.0;
        for (const JobPhase& phase : JobPhases(job)) {
            EXPECT_GT(phase.weight, 0.0) << phase.name;
            total += phase.weight;
        }
        EXPECT_NEAR(total, 1.0, 1e-9);
        EXPECT_EQ(JobPhases(job).back().name, "Escribiendo el informe…");
    }
}

// Closing the window, or Escape, while a job runs is refused with a sentence saying why the
// job must finish first; once it has ended the window may close.
TEST_F(ShellTest, CloseDuringARunSaysWhyTheRunMustFinishFirst)
{
    const auto school = WriteSchool();
    // Imports directly, without the shell, so the held import in the first case replaces existing
    // tables.
    RunImport({.xmlFile = school, .workingDir = workDir_, .checkOnly = false, .decimalSeparator = '.', .progress = {}});
    Shell shell = Start(kInteractive);
    // With no job running, a close is allowed without any message.
    EXPECT_TRUE(shell.CloseRequested());  // no job: nothing said
    EXPECT_THAT(ui_.TakeCalls(), IsEmpty());
    struct Case {
        const char* name;
        std::function<void()> run;
        std::string message;
    };
    const Case cases[] = {
        {"import", [&] { shell.RunImport(); },
         "message: La importación tiene que terminar antes de cerrar la ventana: está cambiando a la vez todas "
         "las tablas de Orlavi (profesores, grupos, materias, aulas, horas y asignaciones), y si se parara a medias "
         "podrían quedar unas tablas nuevas mezcladas con otras antiguas."},
        // The timetable computed after the import before it, so no notice of an old one.
        {"export", [&] { WriteSolution(); shell.RunExport(); },
         "message: La exportación tiene que terminar antes de cerrar la ventana: está escribiendo el horario en el "
         "archivo para DASTENO, y si se parara a medias el archivo no quedaría guardado."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui_.WillPick(school);
        ui_.HoldNextJob();
        c.run();
        ui_.TakeCalls();

        // Each refused close shows the reason again, as an Information message. Nothing is
        // remembered between requests.
        EXPECT_FALSE(shell.CloseRequested());
        EXPECT_FALSE(shell.CloseRequested());  // asked again, told again
        EXPECT_THAT(ui_.TakeCalls(), ElementsAre(c.message, c.message));
        EXPECT_THAT(ui_.TakeMessageKinds(), ::testing::Each(MessageKind::Information));

        ui_.FinishHeldJob();
        // Once the held job ends, the close is allowed silently.
        EXPECT_THAT(ui_.TakeCalls(), ElementsAre("busy off", StartsWith("message: Proceso finalizado")));
        EXPECT_TRUE(shell.CloseRequested());
        EXPECT_THAT(ui_.TakeCalls(), IsEmpty());
        ui_.TakeMessageKinds();
    }
}

// The line under the buttons tells how the last run ended, with the hour and where the
// report is, and stays until another run ends.
TEST_F(ShellTest, LastRunLineTellsTheOutcomeAndWhereTheReportIs)
{
    // A fixed local moment, so every case's line shows the same hour, 10:42.
    const auto at = test::LocalMoment(2026, 3, 10, 10, 42);
    settings_.now = [at] { return at; };
    const std::string report = DisplayPath(workDir_ / "PASARELA-INFORME.TXT");
    Shell shell = Start(kInteractive);
    struct Case {
        const char* name;
        std::function<void()> run;
        std::string line;
    };
    // The cases share one shell and run in order, and each case's line builds on the previous
    // case's state. The cancelled dialog and the missing timetable run nothing, so both leave the
    // line from the case before unchanged.
    const Case cases[] = {
        {"import without notices", [&] { ui_.WillPick(WriteSchool()); shell.RunImport(); },
         "Última importación: terminada a las 10:42, sin avisos. Informe: " + report},
        {"export", [&] { WriteSolution(); ui_.WillPick(WriteSchool()); shell.RunExport(); },
         "Última exportación: terminada a las 10:42, sin avisos. Informe: " + report},
        {"a cancelled dialog runs nothing and leaves the line", [&] { ui_.WillPick(kCancelled); shell.RunImport(); },
         "Última exportación: terminada a las 10:42, sin avisos. Informe: " + report},
        {"import with one notice", [&] { ui_.WillPick(WriteSchool({.teacher = "ARG"})); shell.RunImport(); },
         "Última importación: terminada a las 10:42, 1 aviso. Informe: " + report},
        {"import that fails", [&] { ui_.WillPick(WriteSchool({.capacity = "12.5"})); shell.RunImport(); },
         "Última importación: no terminó (10:42), se detuvo por un error. Informe: " + report},
        {"import while Orlavi holds a table",
         [&] {
             // Holding PROFT open makes the import fail with the "open in another program" cause.
             File heldByOrlavi = File::Open(workDir_ / "PROFT.DBF", File::Mode::Read);
             ui_.WillPick(WriteSchool());
             shell.RunImport();
         },
         "Última importación: no terminó (10:42), un archivo estaba abierto en otro programa. Informe: " + report},
        {"export without its timetable",
         [&] {
             std::filesystem::remove(workDir_ / "SOLUC.DBF");
             ui_.WillPick(WriteSchool());
             shell.RunExport();
         },
         // The check after the file dialog finds it missing before any run starts.
         "Última importación: no terminó (10:42), un archivo estaba abierto en otro programa. Informe: " + report},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
        EXPECT_EQ(ui_.LastRun(), c.line);
        ui_.TakeCalls();
        ui_.TakeMessageKinds();
    }
}

// Icons by outcome: Information for a clean finish, Warning when there are notices, Error for a
// failure or a missing file. The export case shows two messages: its Information notice, then the
// Error.
TEST_F(ShellTest, MessagesCarryTheIconOfWhatTheyTell)
{
    using enum MessageKind;
    struct Case {
        const char* name;
        // Bound by reference to the constant parameter lists, which outlive the table.
        const std::vector<std::string>& parameters;
        std::optional<test::SmallSchoolValues> school;  // none: the dialog is cancelled
        std::vector<MessageKind> expected;
    };
    const Case cases[] = {
        {"finished import", kBatchImport, test::SmallSchoolValues{}, {Information}},
        {"import with a notice", kBatchImport, test::SmallSchoolValues{.teacher = "ARG"}, {Warning}},
        {"failed import", kBatchImport, test::SmallSchoolValues{.capacity = "12.5"}, {Error}},
        {"import without its file", kBatchImport, std::nullopt, {Error}},
        {"export's notice, then no SOLUC", kBatchExport, test::SmallSchoolValues{}, {Information, Error}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui_.WillPick(c.school ? std::optional(WriteSchool(*c.school)) : kCancelled);
        Shell shell = Start(c.parameters);

        shell.OnShow();

        // The calls are printed with a failure, to show which messages the icons belong to.
        EXPECT_EQ(ui_.TakeMessageKinds(), c.expected) << testing::PrintToString(ui_.TakeCalls());
        ui_.TakeCalls();
    }
}

// 1001 teachers sharing one code give 1000 notices. The count is written "1.000", with a dot
// between the thousands.
TEST_F(ShellTest, CountsInMessagesHaveTheirThousandsSetApart)
{
    // 1 001 teachers with one code: all but the first get another code, each with a notice.
    const auto school = folder_ / "centro.xml";
    test::WriteFileBytes(school, test::SectionWithCodes("profesores", "profesor", "idprofesor",
                                                        std::vector<std::string>(1001, "P")));
    ui_.WillPick(school);
    Shell shell = Start(kInteractive);

    shell.RunImport();

    EXPECT_THAT(ui_.TakeCalls(), ::testing::Contains(StartsWith("message: Proceso finalizado\r\n\r\n1.000 avisos (")));
}

// The window's Deshacer after imports of two files: each import keeps what it replaced.
class ShellUndoTest : public ShellTest {
protected:
    // Imports `name`, a SmallSchool with `teacher` as its second teacher, from the window.
    void Import(Shell& shell, const std::string& name, const std::string& teacher)
    {
        // Every file is a SmallSchool that differs only in its second teacher, so the teacher code
        // tells which import the tables came from.
        const auto file = folder_ / name;
        test::WriteFileBytes(file, test::SmallSchool({.teacher = teacher}));
        ui_.WillPick(file);
        shell.RunImport();
        // Asserts that each import finished, so a failed setup stops the test before undo results
        // are compared.
        ASSERT_THAT(ui_.TakeCalls(), ::testing::Contains(StartsWith("message: Proceso finalizado")));
        ui_.TakeMessageKinds();
    }

    // The bytes of the six tables, to tell one set from another.
    std::vector<std::string> Tables() const
    {
        std::vector<std::string> bytes;
        for (const ImportedTable& table : kImportedTables)
            bytes.push_back(test::ReadFileBytes(workDir_ / (std::string(table.name) + ".DBF")));
        return bytes;
    }

    std::string Report() const { return test::ReadFileBytes(workDir_ / "PASARELA-INFORME.TXT"); }
};

// The first import replaced nothing, so Deshacer stays greyed. The second keeps the first's tables
// as set 1. Undo puts that set back byte for byte and keeps the tables it replaced, so a second
// undo, offering b.xml's tables first, brings the second import back.
TEST_F(ShellUndoTest, PutsBackTheNewestSetByteForByteAndCanBeUndoneInTurn)
{
    Shell shell = Start(kInteractive);
    shell.OnShow();
    EXPECT_EQ(ui_.UndoButton(), "greyed");
    Import(shell, "a.xml", "LMM");
    EXPECT_EQ(ui_.UndoButton(), "greyed");  // the first import replaced nothing
    const auto first = Tables();
    Import(shell, "b.xml", "NEW");
    EXPECT_EQ(ui_.UndoButton(), "enabled");
    const auto second = Tables();

    ui_.WillChooseKeptSet(-1);  // Enter on the list as it opens
    ui_.WillConfirm(true);
    shell.RunUndo();

    EXPECT_THAT(ui_.TakeListedSets(), ElementsAre("1:a.xml"));
    EXPECT_THAT(ui_.TakeCalls(),
                ElementsAre("kept sets, 1 chosen",
                            AllOf(StartsWith("confirm: ¿Volver a poner en " + DisplayPath(workDir_) +
                                             " estas tablas guardadas?\r\n\r\nImportadas: "),
                                  HasSubstr("\r\nArchivo: a.xml\r\nCentro: 41000001 (IES Ejemplo, 2013)\r\n"),
                                  HasSubstr("PROFT 2"),
                                  EndsWith("\r\n\r\nLas tablas que hay ahora se guardarán antes, así que también "
                                           "esto se podrá deshacer.")),
                            "busy on", "busy off",
                            // What is now in the folder: the first file's tables.
                            AllOf(StartsWith("message: "), HasSubstr("Proceso finalizado\r\n\r\n"),
                                  HasSubstr("a.xml"), HasSubstr("41000001 (IES Ejemplo, 2013)"),
                                  EndsWith("Las tablas que había antes se han guardado: para volver a ellas, "
                                           "pulse «Deshacer…»."))));
    EXPECT_EQ(Tables(), first);
    EXPECT_EQ(TeacherCodes(), (std::vector<std::string>{"ARG", "LMM"}));
    EXPECT_THAT(Report(), HasSubstr("Trabajo: " + std::string(kRestoreJobTitle) + "\r\n"));
    EXPECT_THAT(Report(), HasSubstr("Resultado: Proceso finalizado\r\n"));
    EXPECT_EQ(ui_.UndoButton(), "enabled");
    // A restore does not change the chosen file, so the next dialog still offers b.xml.
    EXPECT_EQ(shell.ChosenFile(), folder_ / "b.xml");  // the file dialog still offers the last file chosen

    // Deshacer again: what the first undo replaced is the newest set now.
    ui_.WillChooseKeptSet(-1);
    ui_.WillConfirm(true);
    shell.RunUndo();

    // Sets are listed newest first. The set kept by the first undo holds b.xml's tables, and the
    // older a.xml set follows it.
    EXPECT_THAT(ui_.TakeListedSets(), ElementsAre(StartsWith("1:b.xml 2:")));
    EXPECT_EQ(Tables(), second);
    EXPECT_EQ(TeacherCodes(), (std::vector<std::string>{"ARG", "NEW"}));
}

// After three imports two sets are kept, newest first. A Cancelar on the list ends the undo. A No
// to the confirmation reopens the list with the set that was chosen. Neither changes the tables or
// the report, and Deshacer stays enabled.
TEST_F(ShellUndoTest, CancelOrNoChangesNothing)
{
    Shell shell = Start(kInteractive);
    Import(shell, "a.xml", "LMM");
    Import(shell, "b.xml", "NEW");
    Import(shell, "c.xml", "OTR");
    const auto tables = Tables();
    const auto report = Report();
    struct Case {
        const char* name;
        std::vector<std::optional<int>> choices;
        std::vector<bool> answers;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"Cancelar on the list", {std::nullopt}, {}, {"kept sets, 1 chosen"}},
        {"No goes back to the list with the same set chosen, then Escape",
         {2, std::nullopt},
         {false},
         {"kept sets, 1 chosen", "confirm", "kept sets, 2 chosen"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& choice : c.choices)
            ui_.WillChooseKeptSet(choice);
        for (const bool answer : c.answers)
            ui_.WillConfirm(answer);

        shell.RunUndo();

        std::vector<std::string> calls = ui_.TakeCalls();
        // The confirmation's text is checked elsewhere, so here it is reduced to "confirm" to
        // compare only the order of calls.
        for (std::string& call : calls)
            if (call.starts_with("confirm: "))
                call = "confirm";
        EXPECT_EQ(calls, c.calls);
        EXPECT_THAT(ui_.TakeListedSets(), ::testing::Each("1:b.xml 2:a.xml"));
        EXPECT_EQ(Tables(), tables);
        EXPECT_EQ(Report(), report);
        EXPECT_EQ(ui_.UndoButton(), "enabled");
    }
}

// Sets the button by hand to stand for one left enabled. With no kept set, RunUndo says so, greys
// the button, and writes nothing to the working folder.
TEST_F(ShellUndoTest, NothingKeptIsSaidAndGreysDeshacer)
{
    Shell shell = Start(kInteractive);
    ui_.SetUndoAvailable(true);  // as a button left enabled by a folder emptied since

    shell.RunUndo();

    EXPECT_THAT(ui_.TakeCalls(), ElementsAre("message: No hay tablas guardadas que volver a poner: ninguna "
                                             "importación ha sustituido todavía las tablas de " +
                                             DisplayPath(workDir_) + "."));
    EXPECT_THAT(ui_.TakeMessageKinds(), ElementsAre(MessageKind::Information));
    EXPECT_EQ(ui_.UndoButton(), "greyed");
    EXPECT_TRUE(std::filesystem::is_empty(workDir_));
}

// A kept set with PROFT.DBF removed is refused. The error is shown once, the current tables stay,
// the report names the kept set's folder as its file, and the imports' result of 1 stands.
TEST_F(ShellUndoTest, SetThatCannotBePutBackIsShownOnceAndReported)
{
    Shell shell = Start(kInteractive);
    Import(shell, "a.xml", "LMM");
    Import(shell, "b.xml", "NEW");
    const auto tables = Tables();
    const std::vector<KeptGeneration> kept = ListKeptGenerations(workDir_);
    ASSERT_EQ(kept.size(), 1u);
    std::filesystem::remove(kept[0].folder / "PROFT.DBF");
    ui_.WillChooseKeptSet(-1);
    ui_.WillConfirm(true);

    shell.RunUndo();

    EXPECT_THAT(ui_.TakeCalls(), ElementsAre("kept sets, 1 chosen", StartsWith("confirm: "), "busy on", "busy off",
                                             AllOf(StartsWith("message: "), HasSubstr("PROFT.DBF"))));
    EXPECT_THAT(ui_.TakeMessageKinds(), ElementsAre(MessageKind::Error));
    EXPECT_EQ(Tables(), tables);
    EXPECT_THAT(Report(), AllOf(HasSubstr("Trabajo: " + std::string(kRestoreJobTitle) + "\r\n"
                                          "Archivo: " + DisplayPath(kept[0].folder) + "\r\n"),
                                HasSubstr("Resultado: Error: ")));
    EXPECT_EQ(shell.TransformResult(), 1);  // the imports' outcome stands
}

// Two direct imports leave one kept set, but a shell in batch mode shows nothing for RunUndo and
// changes no table. Imports done outside the shell do not set its result, so it stays 0.
TEST_F(ShellUndoTest, BatchModeOffersNoUndo)
{
    for (const char* name : {"a.xml", "b.xml"}) {
        const auto file = folder_ / name;
        test::WriteFileBytes(file, test::SmallSchool());
        pasarela::RunImport(
            {.xmlFile = file, .workingDir = workDir_, .checkOnly = false, .decimalSeparator = '.', .progress = {}});
    }
    const auto tables = Tables();
    Shell shell = Start({"ayuda", "1"});

    shell.RunUndo();

    EXPECT_THAT(ui_.TakeCalls(), IsEmpty());
    EXPECT_EQ(Tables(), tables);
    EXPECT_EQ(shell.TransformResult(), 0);
}

}  // namespace
}  // namespace pasarela
