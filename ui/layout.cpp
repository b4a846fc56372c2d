#include "ui/layout.hpp"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "ui/icon.hpp"
#include "ui/screen_fit.hpp"

namespace gorva::ui {

DialogUnits::DialogUnits(const QWidget& dialog) {
    const QFontMetrics fm(dialog.font());
    // Average width of the Latin letters, rounded to whole pixels.
    const int letters = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    base_x_ = (letters / 26 + 1) / 2;
    base_y_ = fm.height();
}

int DialogUnits::x(int du) const { return static_cast<int>(std::lround(du * base_x_ / 4.0)); }
void DialogUnits::widen_to(int base_x) { base_x_ = std::max(base_x_, base_x); }

int DialogUnits::y(int du) const { return static_cast<int>(std::lround(du * base_y_ / 8.0)); }

namespace {

QRect to_pixels(const DialogUnits& du, const DuRect& r) {
    // Convert the edges, so that controls that touch in dialog units touch in pixels.
    const int left = du.x(r.x), top = du.y(r.y);
    return {left, top, du.x(r.x + r.w) - left, du.y(r.y + r.h) - top};
}

QString text_of(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// A radio group is one tab stop: its checked button (the first while none is checked). Arrow
// keys move within the group.
void tab_stop_on_checked(QButtonGroup& group) {
    const QList<QAbstractButton*> buttons = group.buttons();
    QAbstractButton* stop = group.checkedButton() ? group.checkedButton() : buttons.value(0);
    for (QAbstractButton* b : buttons) b->setFocusPolicy(b == stop ? Qt::StrongFocus : Qt::ClickFocus);
}

QLabel* make_label(QWidget& page, const QString& text) {
    auto* label = new QLabel(text, &page);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
    return label;
}

// What a window manager's title bar and borders take, roughly.
constexpr QSize kFrameAllowance(16, 48);
// The smallest share of the platform font a layout is shrunk to.
constexpr double kSmallestFont = 0.6;

// The room a window has on its screen, less a title bar and borders.
QSize screen_room(const QWidget& window) {
    const QScreen* screen = window.screen();
    if (!screen) return {};
    const QRect available = screen->availableGeometry();
    return {available.width() - kFrameAllowance.width(), available.height() - kFrameAllowance.height()};
}

// The platform font at `share` of its size.
QFont scaled_font(QFont font, double share) {
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * share);
    else
        font.setPixelSize(std::max(1, static_cast<int>(font.pixelSize() * share)));
    return font;
}

// The controls of `layout` on `page`, placed; `drawn` is the size they take.
Controls build_page(QDialog& dialog, QWidget* page, const Layout& layout,
                    const std::function<QString(int)>& field_label, QSize& drawn);

}  // namespace

Controls build_dialog(QDialog& dialog, const Layout& layout, const std::function<QString(int)>& field_label) {
    dialog.setWindowTitle(text_of(layout.caption));
    // The controls live on a page inside a scroll area filling the window. On a small screen, or
    // at a large scale factor, the page is drawn again with a smaller font until it fits (down to
    // kSmallestFont of the platform font); what still does not fit scrolls.
    auto* area = new QScrollArea(&dialog);
    area->setFrameShape(QFrame::NoFrame);
    area->setFocusPolicy(Qt::NoFocus);
    area->setAlignment(Qt::AlignCenter);
    auto* frame = new QVBoxLayout(&dialog);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(area);

    const QSize room = screen_room(dialog);
    const QFont platform = dialog.font();
    double share = 1.0;
    Controls out;
    QSize drawn;
    for (;;) {
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("page"));
        area->setWidget(page);  // deletes the page drawn before; the controls inherit the window's font
        out = build_page(dialog, page, layout, field_label, drawn);
        if (room.isEmpty() || share <= kSmallestFont) break;
        const double fits = std::min(static_cast<double>(room.width()) / drawn.width(),
                                     static_cast<double>(room.height()) / drawn.height());
        if (fits >= 1.0) break;
        // Text widths round to whole pixels: aim a little below.
        share = std::max(kSmallestFont, share * fits * 0.97);
        dialog.setFont(scaled_font(platform, share));
    }
    // The window takes the drawn size where the screen has room, else what the screen has, and
    // can be made smaller (the page scrolls) but not larger.
    dialog.setMaximumSize(drawn);
    dialog.resize(room.isEmpty() ? drawn : drawn.boundedTo(room));
    keep_on_screen_when_shown(dialog);
    return out;
}

namespace {

Controls build_page(QDialog& dialog, QWidget* page, const Layout& layout,
                    const std::function<QString(int)>& field_label, QSize& drawn) {
    Controls out;
    // First pass: the controls, in row order, with the text each must show on one line.
    enum class Fit { AsDrawn, GrowDown, IconSize, RadioHeight };
    struct Placed {
        QWidget* widget;
        DuRect at;
        Fit fit = Fit::AsDrawn;
    };
    std::vector<Placed> placed;
    std::vector<std::pair<int, DuRect>> needs;  // pixels that must fit the width of a rectangle
    const QFontMetrics fm(dialog.font());
    // A rectangle lower than two lines (8 units each) shows its text on one line.
    const auto one_line = [&](int px, const DuRect& r) {
        if (r.h < 16) needs.emplace_back(px, r);
    };
    const auto longest_word = [&](const QString& text) {
        int w = 0;
        for (const QString& word : text.split(' ', Qt::SkipEmptyParts)) w = std::max(w, fm.horizontalAdvance(word));
        return w;
    };

    QButtonGroup* group = nullptr;
    for (const Row& row : layout.rows) {
        const QString text = text_of(row.text);
        QWidget* w = nullptr;
        if (row.kind != Ctl::Radio && row.kind != Ctl::GroupBox) group = nullptr;

        switch (row.kind) {
        case Ctl::DefaultButton:
        case Ctl::Button: {
            auto* b = new QPushButton(text, page);
            b->setDefault(row.kind == Ctl::DefaultButton);
            w = b;
            break;
        }
        case Ctl::GroupBox:
            w = new QGroupBox(text, page);
            break;
        case Ctl::Label:
        case Ctl::Field: {
            const QString shown = row.kind == Ctl::Field && text.isEmpty() && field_label ? field_label(row.id) : text;
            QLabel* label = make_label(*page, shown);
            placed.push_back({label, row.at, Fit::GrowDown});
            one_line(fm.horizontalAdvance(shown), row.at);
            needs.emplace_back(longest_word(shown), row.at);
            if (row.kind == Ctl::Label) {
                w = label;
                break;
            }
            auto* edit = new QLineEdit(page);
            label->setBuddy(edit);
            if (!row.tip.empty()) {
                label->setToolTip(text_of(row.tip));
                edit->setToolTip(text_of(row.tip));
            }
            edit->setObjectName(QStringLiteral("c%1").arg(row.id));
            out.add(row.id, edit);
            placed.push_back({edit, row.edit});
            continue;
        }
        case Ctl::ResultText: {
            QLabel* label = make_label(*page, text);
            label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            // Selectable by mouse and, once clicked, by keyboard (Ctrl+C copies); not a tab stop.
            label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            label->setFocusPolicy(Qt::ClickFocus);
            w = label;
            break;
        }
        case Ctl::ScrollText: {
            auto* box = new QPlainTextEdit(text, page);
            box->setReadOnly(true);
            box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            box->setLineWrapMode(QPlainTextEdit::NoWrap);
            box->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            box->setFocusPolicy(Qt::ClickFocus);
            box->setAcceptDrops(false);
            box->viewport()->setAcceptDrops(false);
            // Looks like the other result texts: the window's colour, not an edit's.
            box->viewport()->setBackgroundRole(QPalette::Window);
            box->document()->setDocumentMargin(1);
            w = box;
            break;
        }
        case Ctl::RadioFirst:
        case Ctl::Radio: {
            auto* b = new QRadioButton(text, page);
            if (row.kind == Ctl::RadioFirst || !group) {
                group = new QButtonGroup(page);
                out.add_group(row.id, group);
                QObject::connect(group, &QButtonGroup::buttonToggled,
                                 [group](QAbstractButton*, bool) { tab_stop_on_checked(*group); });
            }
            group->addButton(b, static_cast<int>(group->buttons().size()));
            tab_stop_on_checked(*group);
            one_line(b->sizeHint().width(), row.at);
            w = b;
            break;
        }
        case Ctl::Icon: {
            auto* label = new QLabel(page);
            label->setPixmap(program_icon().pixmap(32, 32));
            w = label;
            break;
        }
        case Ctl::Check: {
            auto* b = new QCheckBox(text, page);
            one_line(b->sizeHint().width(), row.at);
            w = b;
            break;
        }
        case Ctl::Progress: {
            auto* bar = new QProgressBar(page);
            bar->setRange(0, 1);
            bar->setValue(0);
            w = bar;
            break;
        }
        }

        if (!row.tip.empty()) w->setToolTip(text_of(row.tip));
        if (row.kind != Ctl::Label)
            placed.push_back({w, row.at,
                              row.kind == Ctl::Icon                                       ? Fit::IconSize
                              : row.kind == Ctl::Radio || row.kind == Ctl::RadioFirst || row.kind == Ctl::Check
                                  ? Fit::RadioHeight
                                                                                      : Fit::AsDrawn});
        if (row.id != 0) {
            w->setObjectName(QStringLiteral("c%1").arg(row.id));
            out.add(row.id, w);
        }
    }

    // Second pass: the units, then every place.
    DialogUnits du(dialog);
    for (const auto& [px, r] : needs)
        du.widen_to(static_cast<int>(std::ceil(4.0 * px / r.w)));
    drawn = QSize(du.x(layout.width), du.y(layout.height));
    page->setFixedSize(drawn);

    for (const Placed& p : placed) {
        QRect g = to_pixels(du, p.at);
        switch (p.fit) {
        case Fit::AsDrawn:
            break;
        case Fit::GrowDown:
            g.setHeight(std::max(g.height(), p.widget->heightForWidth(g.width())));
            break;
        case Fit::IconSize:  // an icon control takes the icon's own size at the listed place
            g.setSize(QSize(32, 32));
            break;
        case Fit::RadioHeight: {  // room for the indicator, around the listed middle
            const int h = p.widget->sizeHint().height();
            if (h > g.height()) g = QRect(g.x(), g.center().y() - h / 2, g.width(), h);
            break;
        }
        }
        p.widget->setGeometry(g);
    }
    return out;
}

}  // namespace

QString result_text(const QWidget* control) {
    if (const auto* label = qobject_cast<const QLabel*>(control)) return label->text();
    if (const auto* box = qobject_cast<const QPlainTextEdit*>(control)) return box->toPlainText();
    return {};
}

void set_result_text(QWidget* control, const QString& text) {
    if (auto* label = qobject_cast<QLabel*>(control)) label->setText(text);
    // Only a changed text is set again, so that a selection survives the run's repeated refreshes.
    if (auto* box = qobject_cast<QPlainTextEdit*>(control); box && box->toPlainText() != text) box->setPlainText(text);
}

}  // namespace gorva::ui
