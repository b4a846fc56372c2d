/*
 * Presents the comparison of regime counts and orders as a table with notes below it, and holds
 * the controls that ask for it. Results come in through show_results, which keeps copies, fills
 * the cells and cuts the notes out of text(), the same string "Copy table" puts on the clipboard.
 * set_model has to be called before the compute button can be enabled, and it drops the earlier
 * results. Which controls are open follows from the task's running state, has_model_ and the tests
 * box, combined in set_running_look.
 */
#include "ui/selection_page.hpp"

#include <QCheckBox>
#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <map>

#include "analysis/analysis.hpp"
#include "report/statistics_texts.hpp"
#include "run/regime_tests.hpp"
#include "ui/statistic_task.hpp"
#include "ui/window_statistics.hpp"

namespace gorva::ui {

namespace {

// The order is shared by the header labels, the header tips and the cells in show_results, which
// are plain lists matched by position: a new column goes into all of them at the same place.
// kColumns stays last, as it is the count.
enum Column { kRegimes, kOrder, kParameters, kSsr, kReferenceAic, kFitness, kAic, kBic, kHq, kThresholds, kColumns };

// Infinite and undefined values are shown as "-", like a value that is absent.
QString number(double v, char format, int precision) {
    return std::isfinite(v) ? QString::number(v, format, precision) : QStringLiteral("-");
}

// A table whose Ctrl+C copies every selected cell (the view's own copies the current one only).
class CopyingTable final : public QTableWidget {
public:
    CopyingTable(int rows, int columns, QWidget* parent, std::function<void()> copy)
        : QTableWidget(rows, columns, parent), copy_(std::move(copy)) {}

protected:
    // The copy key is handled here and not passed on, because the base class would then put its
    // single cell on the clipboard over the copied selection. Other keys keep their usual effect.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->matches(QKeySequence::Copy)) {
            copy_();
            event->accept();
            return;
        }
        QTableWidget::keyPressEvent(event);
    }

private:
    std::function<void()> copy_;
};

}  // namespace

SelectionPage::SelectionPage(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    auto* tools = new QHBoxLayout;
    column->addLayout(tools);

    task_ = new StatisticTask(this, QStringLiteral("Co&mpute table"), QStringLiteral("Regime tests: replication %v of %m"));
    task_->setObjectName(QStringLiteral("model_selection"));
    // The optima have no count to show; the regime tests count their replications.
    task_->stage_format = [](int stage) {
        return stage == static_cast<int>(Stage::RegimeTests) ? QStringLiteral("Regime tests: replication %v of %m")
                                                             : QString();
    };
    task_->running_changed = [this](bool running) { set_running_look(running); };
    QPushButton* compute = task_->button();
    compute->setToolTip(QStringLiteral("Fit every regime count at its exact optimum at every order and compare "
                                        "them on AIC, BIC and HQ (each threshold counted as a parameter)"));
    with_tests_ = new QCheckBox(this);
    // Gives the box its text, which is why it has to follow the creation of the box.
    set_robust(false);
    with_tests_->setToolTip(QStringLiteral("Also test m against m + 1 regimes (sup F, bootstrap p-values) and "
                                           "choose the regime count at 5 %; robust (sup Wald with HC3, wild "
                                           "bootstrap) when \"Robust (HC3)\" on the Report tab is checked"));
    auto* replications_label = new QLabel(QStringLiteral("Re&plications"), this);
    replications_ = new QSpinBox(this);
    replications_->setRange(1, 99999);
    replications_->setValue(kDefaultRegimeTestReplications);
    replications_->setObjectName(QStringLiteral("regime_test_replications"));
    replications_->setToolTip(QStringLiteral("Bootstrap replications of each regime test"));
    replications_label->setBuddy(replications_);
    task_->progress()->setMinimumWidth(280);  // "Regime tests: replication 99999 of 99999"
    auto* copy = new QPushButton(QStringLiteral("Copy ta&ble"), this);
    copy->setToolTip(QStringLiteral("Copy the table and the tests as text"));
    for (QWidget* w : {static_cast<QWidget*>(compute), static_cast<QWidget*>(task_->progress()),
                       static_cast<QWidget*>(task_->cancel_button()), static_cast<QWidget*>(with_tests_),
                       static_cast<QWidget*>(replications_label), static_cast<QWidget*>(replications_),
                       static_cast<QWidget*>(task_->status())})
        tools->addWidget(w);
    tools->addStretch(1);
    tools->addWidget(copy);

    table_ = new CopyingTable(0, kColumns, this, [this] { copy_selected_cells(); });
    table_->setHorizontalHeaderLabels({QStringLiteral("Regimes"), QStringLiteral("Order"), QStringLiteral("K"),
                                       QStringLiteral("SSR"), QStringLiteral("Ref. AIC"), QStringLiteral("Fitness"),
                                       QStringLiteral("AIC"), QStringLiteral("BIC"), QStringLiteral("HQ"),
                                       QStringLiteral("Thresholds")});
    const QString header_tips[] = {
        QStringLiteral("Number of regimes, at the exact optimum of its thresholds"),
        QStringLiteral("Autoregressive order the thresholds are refitted at (*: the order the fit chooses by AIC)"),
        QStringLiteral("Parameters counted: coefficients, thresholds and the variance"),
        QStringLiteral("Sum of squared residuals over the fitted rows"),
        QStringLiteral("The reference's AIC: N ln(SSR / N) + 2 nonzero coefficients"),
        QStringLiteral("The reference's fitness exp(-AIC / N / adjusting constant); - under the fitness by MSE"),
        QStringLiteral("-2 ln L + 2K (Gaussian log-likelihood); lowest in bold"),
        QStringLiteral("-2 ln L + K ln N; lowest in bold"),
        QStringLiteral("-2 ln L + 2K ln ln N; lowest in bold"),
        QStringLiteral("The thresholds of the optimum"),
    };
    // The header items exist only once the labels have been set above.
    for (int c = 0; c < kColumns; ++c) table_->horizontalHeaderItem(c)->setToolTip(header_tips[c]);
    table_->verticalHeader()->setVisible(false);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    column->addWidget(table_, 3);

    notes_ = new QPlainTextEdit(this);
    notes_->setReadOnly(true);
    notes_->setLineWrapMode(QPlainTextEdit::NoWrap);
    notes_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    notes_->setPlaceholderText(QStringLiteral("Compute the table to compare the regime counts and orders."));
    column->addWidget(notes_, 1);

    connect(copy, &QPushButton::clicked, this, [this] {
        QGuiApplication::clipboard()->setText(text());
        if (copied && selection_) copied();
    });
    // This cannot open the field during a run by a click, since set_running_look disables the box
    // for that time.
    connect(with_tests_, &QCheckBox::toggled, replications_, &QWidget::setEnabled);
    replications_->setEnabled(false);
    set_running_look(false);
}

// has_model_ is set before set_running_look reads it. Passing the task's actual state keeps the
// button off if a computation is still running when the model changes.
void SelectionPage::set_model() {
    has_model_ = true;
    show_results({}, {});
    set_running_look(running());
}

std::optional<int> SelectionPage::regime_test_replications() const {
    return with_tests_->isChecked() ? std::optional<int>(replications_->value()) : std::nullopt;
}

// Changes the label and the flag only; tests already shown stay as they are.
void SelectionPage::set_robust(bool robust) {
    robust_ = robust;
    with_tests_->setText(robust ? QStringLiteral("with robust regime &tests") : QStringLiteral("with regime &tests"));
}

QPushButton* SelectionPage::compute_button() const { return task_->button(); }
QPushButton* SelectionPage::cancel_button() const { return task_->cancel_button(); }
QProgressBar* SelectionPage::progress() const { return task_->progress(); }
QLabel* SelectionPage::status() const { return task_->status(); }
bool SelectionPage::running() const { return task_->running(); }

void SelectionPage::set_running_look(bool running) {
    task_->button()->setEnabled(!running && has_model_);
    with_tests_->setEnabled(!running);
    // The box is asked too, so that the end of a run does not open the field when no tests are
    // wanted.
    replications_->setEnabled(!running && with_tests_->isChecked());
}

// Replaces everything shown. The members are set first because text() and the row pointers below
// read them, and the old contents are cleared before the early return, so that a call without a
// table leaves the page empty.
void SelectionPage::show_results(const std::optional<SelectionTable>& selection,
                                 const std::optional<RegimeTests>& tests) {
    selection_ = selection;
    tests_ = tests;
    table_->setRowCount(0);
    notes_->clear();
    if (!selection_) return;
    const SelectionTable& t = *selection_;
    table_->setRowCount(static_cast<int>(t.rows.size()));
    // Maps a criterion's column to the row where it is lowest. The pointers lead into selection_
    // and are used only within this call, while its rows stay unchanged.
    std::map<int, const ModelSelectionRow*> lowest_of;
    for (const auto& [c, member] : {std::pair{kAic, &ModelSelectionRow::aic}, std::pair{kBic, &ModelSelectionRow::bic},
                                    std::pair{kHq, &ModelSelectionRow::hq}})
        lowest_of[c] = lowest(t, member);
    for (int r = 0; r < table_->rowCount(); ++r) {
        const ModelSelectionRow& row = t.rows[static_cast<std::size_t>(r)];
        QStringList thresholds;
        // Six significant digits, so 0.12345678 is listed as 0.123457.
        for (const double v : row.thresholds) thresholds << QString::number(v, 'g', 6);
        const QString cells[kColumns] = {
            QString::number(row.regimes),
            QString::number(row.order) + (row.chosen_order ? QStringLiteral("*") : QString()),
            QString::number(row.parameters),
            number(row.ssr, 'g', 8),
            number(row.reference_aic, 'f', 6),
            row.reference_fitness ? number(*row.reference_fitness, 'f', 6) : QStringLiteral("-"),
            number(row.aic, 'f', 6),
            number(row.bic, 'f', 6),
            number(row.hq, 'f', 6),
            thresholds.isEmpty() ? QStringLiteral("-") : thresholds.join(QStringLiteral(", ")),
        };
        for (int c = 0; c < kColumns; ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            item->setTextAlignment((c == kThresholds ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
            // Rows are compared by address, not by value, so of several rows with equal values
            // only the one that lowest returned is bold. Columns missing from the map have no bold
            // cell.
            if (const auto best = lowest_of.find(c); best != lowest_of.end() && best->second == &row) {
                // Starting from the table's font keeps the fixed width in the bold cells.
                QFont bold = table_->font();
                bold.setBold(true);
                item->setFont(bold);
            }
            table_->setItem(r, c, item);
        }
    }
    table_->resizeColumnsToContents();
    // The lines under the table: which row each criterion chooses, the notes and the tests.
    const QString section = text();
    // The table part of the text is cut off, since the cells above already show it. The cut
    // depends on the wording that model_selection_text writes: if the marker is not found, indexOf
    // gives -1 and the whole section is shown. A change to that line has to be made here too.
    const qsizetype notes_from = section.indexOf(QStringLiteral("  (*:"));
    notes_->setPlainText(notes_from >= 0 ? section.mid(notes_from) : section);
}

// The table comes before the tests, and either is left out when absent, so the text is empty when
// neither is held.
QString SelectionPage::text() const {
    QString out;
    if (selection_) out += QString::fromStdString(model_selection_text(*selection_));
    if (tests_) out += QString::fromStdString(regime_tests_text(*tests_));
    return out;
}

// Copies the selection as tab-separated lines, which a spreadsheet can take. With nothing selected
// the clipboard keeps what it had.
void SelectionPage::copy_selected_cells() const {
    const auto ranges = table_->selectedRanges();
    if (ranges.isEmpty()) return;
    // The rectangle spanning the selection, tab-separated, under the columns' names.
    int top = table_->rowCount(), bottom = -1, left = kColumns, right = -1;
    // The limits start inside out, so the first range sets all four. Cells at row 2, column 1 and
    // row 4, column 3 span rows 2 to 4 and columns 1 to 3: a header line and three lines of three
    // fields.
    for (const auto& r : ranges) {
        top = std::min(top, r.topRow());
        bottom = std::max(bottom, r.bottomRow());
        left = std::min(left, r.leftColumn());
        right = std::max(right, r.rightColumn());
    }
    QStringList lines;
    QStringList header;
    for (int c = left; c <= right; ++c) header << table_->horizontalHeaderItem(c)->text();
    lines << header.join(QLatin1Char('\t'));
    for (int r = top; r <= bottom; ++r) {
        QStringList cells;
        for (int c = left; c <= right; ++c) {
            const QTableWidgetItem* item = table_->item(r, c);
            // A cell inside the rectangle that is not selected becomes an empty field, so the
            // others stay under their own column names.
            cells << (item && item->isSelected() ? item->text() : QString());
        }
        lines << cells.join(QLatin1Char('\t'));
    }
    QGuiApplication::clipboard()->setText(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

}  // namespace gorva::ui
