#include "ui/gorva_dlg.hpp"

#include <algorithm>
#include <cstdio>

#include <QAbstractButton>
#include <QAction>
#include <QContextMenuEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>

#include "base/threshold_variable.hpp"
#include "numeric/fatal.hpp"
#include "run/plan.hpp"
#include "ui/about_dlg.hpp"
#include "ui/algoritmo_genetico_dlg.hpp"
#include "run/model_statistics.hpp"
#include "ui/charts_window.hpp"
#include "ui/icon.hpp"
#include "ui/modello_dlg.hpp"
#include "ui/screen_fit.hpp"

namespace gorva::ui {

namespace {

// Our own controls: the search's progress below the results, the charts button below Exit and
// the course file the next run reads.
constexpr int kProgressId = 1050;
constexpr int kChartsId = 1051;
constexpr int kCourseFileId = 1053;
constexpr int kSeedId = 1056;

// Layout 102, plus the charts button, the seed of the last search below the iteration, the course
// file and the progress bar below the result group.
constexpr Row kRows[] = {
    {Ctl::DefaultButton, 1, "OK", {471, 7, 50, 14}},
    {Ctl::Button, 2, "Exit", {471, 24, 50, 14}},
    {Ctl::Button, kChartsId, "Charts", {471, 41, 50, 14}},
    {Ctl::Button, 1000, "Parameter of Model", {19, 14, 76, 19}},
    {Ctl::Button, 1011, "Parametr of GA", {128, 15, 76, 19}},
    {Ctl::GroupBox, 0, "Parameter Estimate", {18, 47, 248, 276}},
    {Ctl::ScrollText, 1014, {}, {33, 62, 97, 125}},
    {Ctl::ScrollText, 1015, {}, {147, 62, 97, 125}},
    {Ctl::ScrollText, 1016, {}, {33, 191, 97, 125}},
    {Ctl::ScrollText, 1017, {}, {147, 191, 97, 125}},
    {Ctl::Label, 0, "Iteration", {261, 18, 30, 12}},
    {Ctl::ResultText, 1018, {}, {297, 20, 51, 19}},
    {Ctl::Label, 1019, "AIC", {291, 103, 22, 8}},
    {Ctl::ResultText, 1020, {}, {332, 103, 56, 19}},
    {Ctl::Label, 0, "Residual Variance", {404, 68, 46, 17}},
    {Ctl::ResultText, 1021, {}, {452, 70, 56, 19}},
    {Ctl::Label, 0, "Observation", {404, 178, 39, 8}},
    {Ctl::ResultText, 1022, {}, {453, 182, 56, 76}},
    {Ctl::Label, 0, "Threshold", {291, 174, 34, 16}},
    {Ctl::ResultText, 1023, {}, {332, 179, 56, 76}},
    {Ctl::Label, 0, "Fitness", {359, 18, 24, 16}},
    {Ctl::ResultText, 1024, {}, {387, 21, 56, 19}},
    {Ctl::Label, 0, "Variance", {291, 68, 32, 15}},
    {Ctl::ResultText, 1035, {}, {332, 70, 56, 19}},
    {Ctl::Label, 0, "Variance of Regime", {291, 261, 34, 19}},
    {Ctl::ResultText, 1036, {}, {332, 269, 56, 76}},
    {Ctl::Label, 0, "R Square", {404, 266, 32, 11}},
    {Ctl::ResultText, 1037, {}, {451, 271, 56, 76}},
    {Ctl::Label, 0, "NAIC", {404, 103, 29, 15}},
    {Ctl::ResultText, 1040, {}, {451, 103, 57, 19}},
    {Ctl::Label, 0, "MSE", {291, 135, 22, 16}},
    {Ctl::ResultText, 1041, {}, {332, 132, 56, 19}},
    {Ctl::Label, 0, "Ljung-Box", {404, 135, 33, 13}},
    {Ctl::ResultText, 1042, {}, {451, 132, 57, 19}},
    {Ctl::Label, kCourseFileId, "Course file:", {18, 331, 490, 10}},
    {Ctl::Label, kSeedId, {}, {291, 44, 170, 10}, {}, "The seed the last search started from; type it in the GA dialog to repeat the search"},
    {Ctl::Progress, kProgressId, {}, {18, 353, 490, 10}},
};

constexpr Layout kLayout{"  GORVA", 528, 377, kRows};


// The text of the about command; the ampersand marks its access key.
constexpr auto kAboutCommand = "Infor&mazioni su GORVA...";

}  // namespace

CGorvaDlg::CGorvaDlg(QWidget* parent)
    : QDialog(parent),
      run_({.refresh = [this](const ResultTexts& texts) { show_texts(texts); },
            .progress = [this](int generation, int last) { show_progress(generation, last); },
            .message = [this](const QString& text) { hooks_.message_box(text); },
            .finished = [this](const BackgroundRun::Finished& f) { finish_run(f); }}) {
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    controls_ = build_dialog(*this, kLayout);
    setWindowIcon(program_icon());
    setAcceptDrops(true);

    hooks_.run = estimation_run;
    hooks_.error_box = [this](const QString& text) { QMessageBox::critical(this, QStringLiteral("Error"), text); };
    hooks_.message_box = [this](const QString& text) {
        QMessageBox box(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok, this);
        box.exec();
    };
    hooks_.end_program = [this](int code) {
        exit_code_ = code;
        done(QDialog::Rejected);
    };

    auto button = [this](int id) { return qobject_cast<QAbstractButton*>(control(id)); };
    connect(button(1), &QAbstractButton::clicked, this, &CGorvaDlg::run_estimation);
    connect(button(2), &QAbstractButton::clicked, this, &CGorvaDlg::reject);
    connect(button(1000), &QAbstractButton::clicked, this, &CGorvaDlg::open_model_dialog);
    connect(button(1011), &QAbstractButton::clicked, this, &CGorvaDlg::open_ga_dialog);
    connect(button(kChartsId), &QAbstractButton::clicked, this, &CGorvaDlg::show_charts);
    button(kChartsId)->setEnabled(false);  // until a model has been published

    charts_action_ = new QAction(QStringLiteral("&Charts"), this);
    charts_action_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    charts_action_->setEnabled(false);
    connect(charts_action_, &QAction::triggered, this, &CGorvaDlg::show_charts);
    addAction(charts_action_);

    about_action_ = new QAction(QString::fromUtf8(kAboutCommand), this);
    about_action_->setShortcut(QKeySequence(Qt::Key_F1));
    connect(about_action_, &QAction::triggered, this, &CGorvaDlg::show_about);
    addAction(about_action_);

    progress_bar()->setTextVisible(false);  // no "0%" before a search has started
    auto* seed = qobject_cast<QLabel*>(control(kSeedId));
    seed->setTextInteractionFlags(Qt::TextSelectableByMouse);
    show_texts();
    set_course_file_label();
}

CGorvaDlg::~CGorvaDlg() = default;

QProgressBar* CGorvaDlg::progress_bar() const { return qobject_cast<QProgressBar*>(control(kProgressId)); }

void CGorvaDlg::run_estimation() {
    if (running()) {
        stop_run();
        return;
    }
    // The run's plan tells whether it searches and what its progress counts.
    const ProgressUnit unit = resolve(ctx_.settings).progress_unit;
    searching_ = unit != ProgressUnit::None;  // the genetic or the exhaustive search
    exhaustive_ = unit == ProgressUnit::Candidate;
    exit_after_run_ = false;
    last_generation_ = -1;
    last_of_ = 0;

    QProgressBar* bar = progress_bar();
    bar->setRange(0, 1);
    bar->setValue(0);
    bar->setTextVisible(false);
    focus_before_run_ = focusWidget();
    texts_before_run_ = ctx_.texts;
    set_running_look(true);
    run_.start(hooks_.run, ctx_);
}

void CGorvaDlg::stop_run() {
    if (!running() || !searching_) return;
    run_.request_stop();  // the search ends after the generation being scored
}

void CGorvaDlg::finish_run(const BackgroundRun::Finished& finished) {
    set_running_look(false);
    // Controls disabled during the run pushed the focus on (to Exit, say): give it back.
    if (focus_before_run_ && focus_before_run_->isEnabled()) focus_before_run_->setFocus(Qt::OtherFocusReason);
    if (!finished.outcome) {
        const ErrorReport error = finished.error.value_or(ErrorReport{});
        if (error.kind == ErrorKind::OutOfMemory) {
            // Never shown in a window: the three lines on standard error, exit code 1.
            show_texts();
            const std::string lines = fatal_error_lines(error.text);
            std::fwrite(lines.data(), 1, lines.size(), stderr);
            std::fflush(stderr);
            hooks_.end_program(1);
        } else {
            // The failed run ends, the program does not: the window goes back to the texts, model
            // and charts of the last run, and the bar to empty.
            ctx_.texts = texts_before_run_;
            show_texts();
            QProgressBar* bar = progress_bar();
            bar->setRange(0, 1);
            bar->setValue(0);
            bar->setTextVisible(false);
            hooks_.error_box(QString::fromStdString(error.text));
            if (exit_after_run_) hooks_.end_program(0);
        }
        emit run_finished();
        return;
    }
    const RunOutcome& outcome = *finished.outcome;
    QProgressBar* bar = progress_bar();
    if (outcome.searched) {
        bar->setTextVisible(true);
        if (exhaustive_ && last_generation_ >= 0 && last_generation_ < last_of_) {
            bar->setRange(0, std::max(1, last_of_));
            bar->setValue(last_generation_);
            bar->setFormat(QStringLiteral("Stopped after %1 of %2 candidates").arg(last_generation_).arg(last_of_));
        } else if (!exhaustive_ && last_generation_ >= 0 && last_generation_ < last_of_) {
            bar->setRange(0, last_of_ + 1);
            bar->setValue(last_generation_ + 1);
            bar->setFormat(QStringLiteral("Stopped after generation %1 of %2").arg(last_generation_).arg(last_of_));
        } else {
            bar->setValue(bar->maximum());
        }
    } else {
        bar->setRange(0, 1);
        bar->setValue(1);
        bar->setTextVisible(false);
    }
    if (outcome.model) {
        model_ = *outcome.model;
        // Nothing of an earlier model stays beside this one: the boxes of regimes it lacks, the
        // threshold of a model without one, the generation count of a run without a search.
        clear_texts_absent_from_model(ctx_.texts, static_cast<int>(model_->bounds.size()) - 1, model_->order);
        if (!outcome.searched) ctx_.texts.iteration_text.clear();
        statistics_seed_ = statistics_seed(outcome.seed, ctx_.clock());
        control(kChartsId)->setEnabled(true);
        charts_action_->setEnabled(true);
        if (charts_) charts_->show_model(*model_, statistics_seed_);
    }
    show_texts();
    set_course_file_label();
    auto* seed = qobject_cast<QLabel*>(control(kSeedId));
    seed->setText(outcome.seed ? QStringLiteral("Seed: %1").arg(*outcome.seed) : QString());
    report_file_problems(outcome);
    if (exit_after_run_) hooks_.end_program(0);
    emit run_finished();
}

void CGorvaDlg::report_file_problems(const RunOutcome& outcome) {
    if (outcome.output_xls_unopened) {
        std::fputs("File could not be opened\n", stdout);
        std::fflush(stdout);
        hooks_.message_box(QStringLiteral("Output.xls could not be opened; the other result files were written."));
    }
    if (!outcome.file_failure) return;
    const QString reason = QString::fromStdString(*outcome.file_failure);
    if (!outcome.files_mixed) {
        hooks_.message_box(
            QStringLiteral("The result files could not be written (%1); the previous ones are kept.").arg(reason));
        return;
    }
    // Some files are new and their old contents could not be put back: say which.
    QStringList replaced;
    for (const auto& f : outcome.files)
        if (f.written) replaced << QString::fromStdString(f.path.filename().string());
    hooks_.message_box(QStringLiteral("The result files were only partly replaced (%1); new: %2, the others are "
                                      "the previous ones.")
                           .arg(reason, replaced.join(QStringLiteral(", "))));
}

void CGorvaDlg::set_running_look(bool running) {
    auto* ok = qobject_cast<QPushButton*>(control(1));
    ok->setText(running && searching_ ? QStringLiteral("Stop") : QStringLiteral("OK"));
    ok->setEnabled(!running || searching_);
    control(2)->setEnabled(true);
    for (int id : {1000, 1011}) control(id)->setEnabled(!running);
    if (running)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

// A dialog opens with the opening values until it has been confirmed once, then with the settings
// in force; OK installs what it holds, Cancel leaves the settings as they were.
void CGorvaDlg::open_model_dialog() {
    if (running()) return;
    CModelloDlg dlg(this);
    ModelParameters opening = ctx_.settings.model_set == 0 ? model_opening_values() : ctx_.settings.model;
    opening.column = ctx_.settings.model.column;  // not in the dialog: kept until a file is chosen
    opening.start = ctx_.settings.model.start;
    opening.threshold_variable = ctx_.settings.model.threshold_variable;
    dlg.set_values(opening);
    dlg.set_work_dir(work_dir());
    dlg.set_delay_up_to(ctx_.select_delay_up_to > 0 ? std::optional<int>(ctx_.select_delay_up_to) : std::nullopt);
    dlg.set_refine(ctx_.refine);
    if (dlg.exec() != QDialog::Accepted) return;
    ctx_.settings.model = dlg.values();
    ctx_.select_delay_up_to = dlg.delay_up_to().value_or(0);
    ctx_.refine = dlg.refine();
    ++ctx_.settings.model_set;
    set_course_file_label();
}

void CGorvaDlg::open_ga_dialog() {
    if (running()) return;
    CAlgoritmoGeneticoDlg dlg(this);
    dlg.set_values(ctx_.settings.ga_set == 0 ? ga_opening_values() : ctx_.settings.ga);
    dlg.set_seed(seed_);
    if (dlg.exec() != QDialog::Accepted) return;
    ctx_.settings.ga = dlg.values();
    ++ctx_.settings.ga_set;
    seed_ = dlg.seed();
    // A seed stands for the clock reading the search starts from, as gorva-batch --seed does.
    if (seed_)
        ctx_.clock = [seed = *seed_] { return seed; };
    else
        ctx_.clock = system_clock_seconds;
}

void CGorvaDlg::show_about() {
    CAboutDlg dlg(this);
    dlg.exec();
}

void CGorvaDlg::show_charts() {
    if (!model_) return;
    if (!charts_) {
        charts_ = new ChartsWindow(this);
        charts_->setWindowIcon(windowIcon());
        charts_->show_model(*model_, statistics_seed_);
        place_on_screen(*charts_, *this);
    }
    charts_->show();
    charts_->raise();
    charts_->activateWindow();
}

QString CGorvaDlg::work_dir() const {
    return ctx_.work_dir.empty() ? QDir::currentPath() : QString::fromStdString(ctx_.work_dir.string());
}

void CGorvaDlg::set_course_file(const QString& path) {
    if (running()) return;
    const std::string name = course_file_name(path, work_dir()).toStdString();
    // Before the model dialog was ever confirmed a run takes the first-run values; it still does,
    // with this course file, once they are installed as if the dialog had been confirmed (which
    // also makes the dialog open with them).
    if (ctx_.settings.model_set == 0) {
        apply_model_first_run(ctx_.settings.model);
        ++ctx_.settings.model_set;
    }
    ctx_.settings.model.course_file = name;
    const TableChoice current{{}, {}, QString::fromStdString(ctx_.settings.model.threshold_variable)};
    apply_table_choice(ctx_.settings.model, choose_table_column(path, current, table_dialog_ask(this)));
    set_course_file_label();
}

void CGorvaDlg::set_course_file_label() {
    Settings effective = ctx_.settings;
    effective.apply_first_run_rule();
    auto* label = qobject_cast<QLabel*>(control(kCourseFileId));
    const ModelParameters& m = effective.model;
    std::string what = m.course_file;
    // What the chooser set beside the name: nothing for a plain file fitted on its own lag.
    std::vector<std::string> parts;
    if (!m.column.empty()) parts.push_back("column " + m.column);
    if (!m.start.empty()) parts.push_back("from " + m.start);
    if (const auto v = parse_threshold_variable(m.threshold_variable); v && v->kind != ThresholdKind::Lag)
        parts.push_back("z = " + threshold_variable_label(*v, m.delay));
    for (std::size_t i = 0; i < parts.size(); ++i) what += (i == 0 ? " (" : ", ") + parts[i];
    if (!parts.empty()) what += ")";
    const QString text = QStringLiteral("Course file: %1").arg(QString::fromStdString(what));
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideMiddle, label->width()));
    label->setToolTip(text);
}

void CGorvaDlg::show_texts() { show_texts(ctx_.texts); }

void CGorvaDlg::show_texts(const ResultTexts& texts) {
    for (const auto& f : result_text_fields())
        set_result_text(control(f.control), QString::fromStdString(f.get(texts)));
}

void CGorvaDlg::show_progress(int generation, int last) {
    last_generation_ = generation;
    last_of_ = last;
    QProgressBar* bar = progress_bar();
    if (exhaustive_) {
        // The exhaustive search reports candidates scored out of all of them.
        bar->setRange(0, std::max(1, last));
        bar->setValue(generation);
        bar->setFormat(QStringLiteral("Candidate %1 of %2").arg(generation).arg(last));
        bar->setTextVisible(true);
        return;
    }
    // Generations 0..last are scored; the bar is full once the last one has been.
    bar->setRange(0, last + 1);
    bar->setValue(generation);
    bar->setFormat(QStringLiteral("Generation %1 of %2").arg(generation).arg(last));
    bar->setTextVisible(true);
}

void CGorvaDlg::reject() {
    // Exit, Escape or the close button during a run: stop it, and end once it has ended.
    if (running()) {
        exit_after_run_ = true;
        run_.request_stop();
        control(1)->setEnabled(false);
        control(2)->setEnabled(false);
        return;
    }
    QDialog::reject();
}

void CGorvaDlg::keyPressEvent(QKeyEvent* event) {
    // Escape during a run is Stop; the program goes on.
    if (running() && event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        stop_run();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CGorvaDlg::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.setSeparatorsCollapsible(false);
    menu.addAction(charts_action_);
    menu.addSeparator();
    menu.addAction(about_action_);
    menu.exec(event->globalPos());
}

namespace {

// The one local file a drag carries, if it carries exactly one.
QString dragged_file(const QMimeData* data) {
    if (!data || !data->hasUrls() || data->urls().size() != 1) return {};
    const QUrl url = data->urls().front();
    if (!url.isLocalFile() || !QFileInfo(url.toLocalFile()).isFile()) return {};
    return url.toLocalFile();
}

}  // namespace

void CGorvaDlg::dragEnterEvent(QDragEnterEvent* event) {
    if (!running() && !dragged_file(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void CGorvaDlg::dropEvent(QDropEvent* event) {
    const QString path = dragged_file(event->mimeData());
    if (running() || path.isEmpty()) return;
    set_course_file(path);
    event->acceptProposedAction();
}

}  // namespace gorva::ui
