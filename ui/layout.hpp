#pragma once

// Dialogs are described as tables of controls placed in dialog units and built by one builder,
// so a layout reads as data and a change of place or text is a change of one row.

#include <QHash>
#include <QString>

#include <functional>
#include <span>
#include <string_view>

class QButtonGroup;
class QDialog;
class QWidget;

namespace gorva::ui {

// x, y, width, height in dialog units.
struct DuRect {
    int x = 0, y = 0, w = 0, h = 0;
};

enum class Ctl {
    DefaultButton,  // push button answering Return
    Button,         // push button
    GroupBox,       // frame with a title; takes no part in the tab order
    Label,          // static text, left-aligned, wrapping
    Field,          // label + single-line edit; the label text comes from the field table
    ResultText,     // sunken text shown by the program; selectable and copyable
    ScrollText,     // the same for a text that may be longer than its box: it scrolls
    RadioFirst,     // radio button starting a group
    Radio,          // further radio button of the group started above
    Icon,           // the program icon
    Progress,       // progress bar
    Check,          // check box
};

struct Row {
    Ctl kind;
    int id;                 // control id; 0 for a control the program never addresses
    std::string_view text;  // caption; empty for edits, result texts and table-labelled fields
    DuRect at;              // the control (for a Field: its label)
    DuRect edit{};          // a Field's edit
    std::string_view tip{};  // tooltip in plain words (a Field: on its label and its edit)
};

struct Layout {
    std::string_view caption;
    int width, height;  // client area in dialog units
    std::span<const Row> rows;
};

// Dialog units to pixels with one factor per axis taken from the dialog font: 4 horizontal units
// per average character width, 8 vertical units per character height.
class DialogUnits {
public:
    explicit DialogUnits(const QWidget& dialog);
    int x(int du) const;
    int y(int du) const;
    int base_x() const { return base_x_; }
    // Widens the horizontal unit to at least `base_x` pixels per 4 units.
    void widen_to(int base_x);

private:
    int base_x_;
    int base_y_;
};

// The controls of a built dialog, by id. A radio group is found by the id of its first button;
// its buttons carry their index in layout order as button id.
class Controls {
public:
    QWidget* control(int id) const { return controls_.value(id, nullptr); }
    QButtonGroup* group(int first_id) const { return groups_.value(first_id, nullptr); }

    void add(int id, QWidget* w) { controls_.insert(id, w); }
    void add_group(int first_id, QButtonGroup* g) { groups_.insert(first_id, g); }

private:
    QHash<int, QWidget*> controls_;
    QHash<int, QButtonGroup*> groups_;
};

// Creates every control of `layout` on a page of `dialog`, in row order (which makes the tab
// order the layout order), and sets the caption. The page has the drawn size and sits in a scroll
// area filling the window; the window takes the drawn size where the screen has room and can be
// made smaller, not larger. Where the drawn size would not fit the screen's available area (a
// small screen, a large scale factor) the dialog font is made smaller first, down to 60 %.
// `field_label` gives the label of a Field row by its id.
//
// The tables were drawn for a narrower font than most desktop fonts: where a one-line text would
// not fit its rectangle, the horizontal unit grows for the whole dialog (the arrangement stays
// as drawn, only wider), and a wrapping label grows downwards to hold all its lines.
Controls build_dialog(QDialog& dialog, const Layout& layout,
                      const std::function<QString(int)>& field_label = {});

// The text of a ResultText or ScrollText control.
QString result_text(const QWidget* control);
void set_result_text(QWidget* control, const QString& text);

}  // namespace gorva::ui
