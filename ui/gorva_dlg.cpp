#include "ui/gorva_dlg.hpp"

#include <cstdio>

#include <QAbstractButton>
#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>

#include "base/error.hpp"
#include "ui/about_dlg.hpp"
#include "ui/algoritmo_genetico_dlg.hpp"
#include "ui/icon.hpp"
#include "ui/modello_dlg.hpp"

namespace gorva::ui {

namespace {

constexpr int kProgressId = 1050;  // our own control: the search's progress below the results

// Layout 102, plus the progress bar below the result group and the result texts.
constexpr Row kRows[] = {
    {Ctl::DefaultButton, 1, "OK", {471, 7, 50, 14}},
    {Ctl::Button, 2, "Exit", {471, 24, 50, 14}},
    {Ctl::Button, 1000, "Parameter of Model", {19, 14, 76, 19}},
    {Ctl::Button, 1011, "Parametr of GA", {128, 15, 76, 19}},
    {Ctl::GroupBox, 0, "Parameter Estimate", {18, 47, 248, 276}},
    {Ctl::ResultText, 1014, {}, {33, 62, 97, 125}},
    {Ctl::ResultText, 1015, {}, {147, 62, 97, 125}},
    {Ctl::ResultText, 1016, {}, {33, 191, 97, 125}},
    {Ctl::ResultText, 1017, {}, {147, 191, 97, 125}},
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
    {Ctl::Progress, kProgressId, {}, {18, 353, 490, 10}},
};

constexpr Layout kLayout{"  GORVA", 528, 377, kRows};


// The text of the about command; the ampersand marks its access key.
constexpr auto kAboutCommand = "Infor&mazioni su GORVA...";

}  // namespace

// What the run needs of the window while it goes on.
class CGorvaDlg::WindowToolkit final : public Toolkit {
public:
    explicit WindowToolkit(CGorvaDlg& dlg) : dlg_(dlg) {}
    void refresh(const ResultTexts& texts) override { dlg_.show_texts(texts); }
    void message(std::string_view text) override {
        dlg_.hooks_.message_box(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    }
    void progress(int generation, int last) override { dlg_.show_progress(generation, last); }

private:
    CGorvaDlg& dlg_;
};

CGorvaDlg::CGorvaDlg(QWidget* parent) : QDialog(parent), toolkit_(std::make_unique<WindowToolkit>(*this)) {
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    controls_ = build_dialog(*this, kLayout);
    setWindowIcon(program_icon());
    ctx_.toolkit = toolkit_.get();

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

    about_action_ = new QAction(QString::fromUtf8(kAboutCommand), this);
    about_action_->setShortcut(QKeySequence(Qt::Key_F1));
    connect(about_action_, &QAction::triggered, this, &CGorvaDlg::show_about);
    addAction(about_action_);

    show_texts();
}

CGorvaDlg::~CGorvaDlg() = default;

QProgressBar* CGorvaDlg::progress_bar() const { return qobject_cast<QProgressBar*>(control(kProgressId)); }

void CGorvaDlg::run_estimation() {
    if (running_) return;
    running_ = true;
    RunOutcome outcome;
    try {
        outcome = hooks_.run(ctx_);
    } catch (const RunError& e) {
        running_ = false;
        show_texts();
        hooks_.error_box(QString::fromStdString(e.what()));
        hooks_.end_program(0);
        return;
    }
    running_ = false;
    if (outcome.searched) progress_bar()->setValue(progress_bar()->maximum());
    show_texts();
    report_file_problems(outcome);
}

void CGorvaDlg::report_file_problems(const RunOutcome& outcome) {
    if (outcome.output_xls_unopened) {
        std::fputs("File could not be opened\n", stdout);
        std::fflush(stdout);
        hooks_.message_box(QStringLiteral("Output.xls could not be opened; the other result files were written."));
    }
    if (outcome.file_failure)
        hooks_.message_box(QStringLiteral("The result files could not be written (%1); the previous ones are kept.")
                               .arg(QString::fromStdString(*outcome.file_failure)));
}

void CGorvaDlg::open_model_dialog() {
    CModelloDlg dlg(this);
    dlg.set_values(model_opening_values());
    dlg.exec();
    ctx_.settings.model = dlg.values();
    ++ctx_.settings.model_set;
}

void CGorvaDlg::open_ga_dialog() {
    CAlgoritmoGeneticoDlg dlg(this);
    dlg.set_values(ga_opening_values());
    dlg.exec();
    ctx_.settings.ga = dlg.values();
    ++ctx_.settings.ga_set;
}

void CGorvaDlg::show_about() {
    CAboutDlg dlg(this);
    dlg.exec();
}

void CGorvaDlg::show_texts() { show_texts(ctx_.texts); }

void CGorvaDlg::show_texts(const ResultTexts& texts) {
    for (const auto& f : result_text_fields())
        qobject_cast<QLabel*>(control(f.control))->setText(QString::fromStdString(f.get(texts)));
    flush();
}

void CGorvaDlg::show_progress(int generation, int last) {
    QProgressBar* bar = progress_bar();
    // Generations 0..last are scored; the bar is full once the last one has been.
    bar->setRange(0, last + 1);
    bar->setValue(generation);
    bar->setFormat(QStringLiteral("Generation %1 of %2").arg(generation).arg(last));
    flush();
}

void CGorvaDlg::flush() {
    if (!isVisible()) return;
    repaint();
    // Paint and window-system events only: user input waits until the run returns.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void CGorvaDlg::reject() {
    // The window does not close while a run goes on.
    if (running_) return;
    QDialog::reject();
}

void CGorvaDlg::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.setSeparatorsCollapsible(false);
    menu.addSeparator();
    menu.addAction(about_action_);
    menu.exec(event->globalPos());
}

}  // namespace gorva::ui
