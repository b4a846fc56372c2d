#include "ui/layout.hpp"

#include <QButtonGroup>
#include <QDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include <cmath>

#include "ui/icon.hpp"

namespace gorva::ui {

DialogUnits::DialogUnits(const QWidget& dialog) {
    const QFontMetrics fm(dialog.font());
    // Average width of the Latin letters, rounded to whole pixels.
    const int letters = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    base_x_ = (letters / 26 + 1) / 2;
    base_y_ = fm.height();
}

int DialogUnits::x(int du) const { return static_cast<int>(std::lround(du * base_x_ / 4.0)); }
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

QLabel* make_label(QDialog& dialog, const QString& text) {
    auto* label = new QLabel(text, &dialog);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
    return label;
}

}  // namespace

Controls build_dialog(QDialog& dialog, const Layout& layout, const std::function<QString(int)>& field_label) {
    Controls out;
    const DialogUnits du(dialog);
    dialog.setWindowTitle(text_of(layout.caption));
    dialog.setFixedSize(du.x(layout.width), du.y(layout.height));

    QButtonGroup* group = nullptr;
    for (const Row& row : layout.rows) {
        const QString text = text_of(row.text);
        QWidget* w = nullptr;
        if (row.kind != Ctl::Radio && row.kind != Ctl::GroupBox) group = nullptr;

        switch (row.kind) {
        case Ctl::DefaultButton:
        case Ctl::Button: {
            auto* b = new QPushButton(text, &dialog);
            b->setDefault(row.kind == Ctl::DefaultButton);
            w = b;
            break;
        }
        case Ctl::GroupBox:
            w = new QGroupBox(text, &dialog);
            break;
        case Ctl::Label:
            w = make_label(dialog, text);
            break;
        case Ctl::Field: {
            QLabel* label = make_label(dialog, text.isEmpty() && field_label ? field_label(row.id) : text);
            label->setGeometry(to_pixels(du, row.at));
            auto* edit = new QLineEdit(&dialog);
            edit->setGeometry(to_pixels(du, row.edit));
            label->setBuddy(edit);
            edit->setObjectName(QStringLiteral("c%1").arg(row.id));
            out.add(row.id, edit);
            continue;
        }
        case Ctl::ResultText: {
            QLabel* label = make_label(dialog, text);
            label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            w = label;
            break;
        }
        case Ctl::RadioFirst:
        case Ctl::Radio: {
            auto* b = new QRadioButton(text, &dialog);
            if (row.kind == Ctl::RadioFirst || !group) {
                group = new QButtonGroup(&dialog);
                out.add_group(row.id, group);
                QObject::connect(group, &QButtonGroup::buttonToggled,
                                 [group](QAbstractButton*, bool) { tab_stop_on_checked(*group); });
            }
            group->addButton(b, static_cast<int>(group->buttons().size()));
            tab_stop_on_checked(*group);
            w = b;
            break;
        }
        case Ctl::Icon: {
            // An icon control takes the icon's own size at the listed place.
            auto* label = new QLabel(&dialog);
            label->setPixmap(program_icon().pixmap(32, 32));
            label->setGeometry(du.x(row.at.x), du.y(row.at.y), 32, 32);
            w = label;
            break;
        }
        case Ctl::Progress: {
            auto* bar = new QProgressBar(&dialog);
            bar->setRange(0, 1);
            bar->setValue(0);
            bar->setTextVisible(true);
            w = bar;
            break;
        }
        }

        if (row.kind != Ctl::Icon) w->setGeometry(to_pixels(du, row.at));
        if (row.id != 0) {
            w->setObjectName(QStringLiteral("c%1").arg(row.id));
            out.add(row.id, w);
        }
    }
    return out;
}

}  // namespace gorva::ui
