#include "ui/gorva_dlg.hpp"

#include <algorithm>
#include <cstdio>

#include <QAbstractButton>
#include <QAction>
#include <QContextMenuEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QUrl>

#include "analysis/analysis.hpp"
#include "base/threshold_variable.hpp"
#include "numeric/fatal.hpp"
#include "run/plan.hpp"
#include "ui/about_dlg.hpp"
#include "ui/algoritmo_genetico_dlg.hpp"
#include "ui/charts_window.hpp"
#include "ui/guide.hpp"
#include "ui/icon.hpp"
#include "ui/modello_dlg.hpp"
#include "ui/screen_fit.hpp"
#include "ui/window_store.hpp"

namespace gorva::ui {

namespace {

constexpr int kProgressId = CGorvaDlg::kProgressId;
constexpr int kChartsId = CGorvaDlg::kChartsId;
constexpr int kCourseFileId = CGorvaDlg::kCourseFileId;
constexpr int kSeedId = CGorvaDlg::kSeedId;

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
    {Ctl::Label, CGorvaDlg::kLjungBoxNoteId, {}, {404, 153, 104, 20}, {},
     "Ljung-Box above: over all n rows of the sample, the rows before the first fit counting as zero "
     "residuals; below: over the fitted rows only, with its chi-square p-value"},
    {Ctl::Label, kCourseFileId, "Course file:", {18, 331, 490, 10}},
    {Ctl::Label, kSeedId, {}, {291, 44, 170, 10}, {}, "The seed the last search started from; type it in the GA dialog to repeat the search"},
    {Ctl::Progress, kProgressId, {}, {18, 353, 490, 10}},
};

constexpr Layout kLayout{"  GORVA", 528, 377, kRows};


// The text of the about command; the ampersand marks its access key.
constexpr auto kAboutCommand = "Infor&mazioni su GORVA...";

}  // namespace

CGorvaDlg::CGorvaDlg(QWidget* parent, std::unique_ptr<QSettings> store)
    : QDialog(parent),
      store_(std::move(store)),
      run_({.refresh = [this](const ResultTexts& texts) { show_texts(texts); },
            .progress = [this](int generation, int last) { show_progress(generation, last); },
            .message = [this](const QString& text) { hooks_.message_box(text); },
            .finished = [this](const BackgroundRun::Finished& f) { finish_run(f); }}) {
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    controls_ = build_dialog(*this, kLayout);
    setWindowIcon(program_icon());
    setAcceptDrops(true);

    hooks_.run = analyse_context;
    hooks_.error_box = [this](const QString& text) { QMessageBox::critical(this, QStringLiteral("Error"), text); };
    hooks_.message_box = [this](const QString& text) {
        QMessageBox box(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok, this);
        box.exec();
    };
    hooks_.choose_report_path = [this] {
        const QString start = last_folder_.isEmpty() ? work_dir() : last_folder_;
        return QFileDialog::getSaveFileName(this, QStringLiteral("Save report"), QDir(start).filePath(QStringLiteral("report.txt")),
                                            QStringLiteral("Text (*.txt);;HTML page (*.html);;All files (*)"));
    };
    hooks_.confirm_close = [this](const QString& text) {
        return QMessageBox::question(this, windowTitle(), text, QMessageBox::Close | QMessageBox::Cancel,
                                     QMessageBox::Cancel) == QMessageBox::Close;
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

    // F1 opens the guide; the about box stays the context menu's last command.
    guide_action_ = new QAction(QStringLiteral("&Guide"), this);
    guide_action_->setShortcut(QKeySequence(Qt::Key_F1));
    connect(guide_action_, &QAction::triggered, this, &CGorvaDlg::show_guide);
    addAction(guide_action_);

    about_action_ = new QAction(QString::fromUtf8(kAboutCommand), this);
    connect(about_action_, &QAction::triggered, this, &CGorvaDlg::show_about);
    addAction(about_action_);

    progress_bar()->setTextVisible(false);  // no "0%" before a search has started
    auto* seed = qobject_cast<QLabel*>(control(kSeedId));
    seed->setTextInteractionFlags(Qt::TextSelectableByMouse);
    show_texts();
    if (store_) recall_from_store();
    set_course_file_label();
}

CGorvaDlg::~CGorvaDlg() = default;

void CGorvaDlg::recall_from_store() {
    const Remembered kept = recall(*store_);
    if (kept.model) {
        ctx_.settings.model = *kept.model;
        ctx_.settings.model_set = 1;
        ctx_.select_delay_up_to = kept.delay_up_to.value_or(0);
    }
    if (kept.ga) {
        ctx_.settings.ga = *kept.ga;
        ctx_.settings.ga_set = 1;
        seed_ = kept.seed;
        if (seed_) ctx_.clock = [seed = *seed_] { return seed; };
    }
    last_folder_ = kept.last_folder;
    recent_files_ = kept.recent_files;
}

void CGorvaDlg::remember_file(const QString& path) {
    last_folder_ = QFileInfo(path).absolutePath();
    if (!store_) return;
    remember_folder(*store_, last_folder_);
    recent_files_ = remember_recent_file(*store_, path);
}

QProgressBar* CGorvaDlg::progress_bar() const { return qobject_cast<QProgressBar*>(control(kProgressId)); }

void CGorvaDlg::run_estimation() {
    if (running()) {
        stop_run();
        return;
    }
    // The run's plan tells whether it searches and what its progress counts.
    const RunPlan plan = resolve(ctx_.settings);
    const ProgressUnit unit = plan.progress_unit;
    held_out_before_run_ = !nothing_held_out_;
    nothing_held_out_ = plan.settings.model.n_predictions == 0;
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
    dlg.set_start_folder(last_folder_);
    dlg.set_recent_files(recent_files_);
    dlg.file_taken = [this, &dlg](const QString& path) {
        remember_file(path);
        dlg.set_recent_files(recent_files_);
    };
    dlg.set_refine(ctx_.refine);
    if (dlg.exec() != QDialog::Accepted) return;
    ctx_.settings.model = dlg.values();
    ctx_.select_delay_up_to = dlg.delay_up_to().value_or(0);
    ctx_.refine = dlg.refine();
    ++ctx_.settings.model_set;
    if (store_) remember_model(*store_, ctx_.settings.model, dlg.delay_up_to());
    set_course_file_label();
}

void CGorvaDlg::open_ga_dialog() {
    if (running()) return;
    CAlgoritmoGeneticoDlg dlg(this);
    // The values in force: before the first OK, those a run takes (the first-run values).
    Settings in_force = ctx_.settings;
    in_force.apply_first_run_rule();
    dlg.set_values(in_force.ga);
    dlg.set_seed(seed_);
    if (dlg.exec() != QDialog::Accepted) return;
    ctx_.settings.ga = dlg.values();
    ++ctx_.settings.ga_set;
    seed_ = dlg.seed();
    if (store_) remember_ga(*store_, ctx_.settings.ga, seed_);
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

void CGorvaDlg::show_guide() { gorva::ui::show_guide(*this); }

void CGorvaDlg::show_charts() {
    if (!model_) return;
    if (!charts_) {
        charts_ = new ChartsWindow(this);
        charts_->setWindowIcon(windowIcon());
        charts_->report_header = [this] { return report_header(); };
        add_report_tools();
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
    remember_file(QFileInfo(path).absoluteFilePath());
    if (store_)
        remember_model(*store_, ctx_.settings.model,
                       ctx_.select_delay_up_to > 0 ? std::optional<int>(ctx_.select_delay_up_to) : std::nullopt);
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

void CGorvaDlg::reject() {
    // What the charts window computed and nothing has taken yet is lost on closing: ask first.
    if (charts_ && !exit_after_run_) {
        if (const QStringList lost = charts_->unexported(); !lost.isEmpty()) {
            const QString text = QStringLiteral("The charts window holds %1 that %2 not saved, copied or exported. "
                                                "Close GORVA anyway?")
                                     .arg(lost.size() > 1 ? lost.mid(0, lost.size() - 1).join(QStringLiteral(", ")) +
                                                                QStringLiteral(" and ") + lost.back()
                                                          : lost.front(),
                                          lost.size() > 1 ? QStringLiteral("were") : QStringLiteral("was"));
            if (!hooks_.confirm_close(text)) return;
        }
    }
    // Exit, Escape or the close button during a run: stop it, and end once it has ended.
    if (running()) {
        exit_after_run_ = true;
        run_.request_stop();
        control(1)->setEnabled(false);
        control(2)->setEnabled(false);
        return;
    }
    if (charts_) charts_->hide();  // the statistics it computes are stopped once the window has closed
    QDialog::reject();
}

void CGorvaDlg::keyPressEvent(QKeyEvent* event) {
    // Escape during a run is Stop; otherwise it does nothing: closing the window on a key would
    // discard the model and its report. Exit and the close button end the program.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (running()) stop_run();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool CGorvaDlg::stop_statistics(std::chrono::milliseconds limit) {
    if (store_) store_->sync();
    if (charts_) charts_->hide();
    return !charts_ || charts_->stop_statistics(limit);
}

void CGorvaDlg::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.setSeparatorsCollapsible(false);
    menu.addAction(charts_action_);
    menu.addAction(guide_action_);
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
