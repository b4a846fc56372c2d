/*
 * Moves a settings record into the dialog's controls and back, driven by a table of fields that
 * gives each setting its control, kind and range. set_values stores the record and shows it. OK
 * reads into a copy, lets the derived dialog check and complete it, and installs it as the last
 * step, so a refused entry leaves the held record as it was.
 */
#include "ui/parameter_dialog.hpp"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QLineEdit>
#include <QMessageBox>

#include <cmath>
#include <string>

namespace gorva::ui {

namespace {

// The text settings of a record (only the course file has one).
std::string* text_setting(ModelParameters& m, std::string_view name) {
    // Returns a pointer into the record itself, so callers can read or write through it; null
    // means the name is not a text setting.
    return name == "course_file" ? &m.course_file : nullptr;
}
// Needed for the shared template code to compile for this record too, although it has no text
// settings.
std::string* text_setting(GaParameters&, std::string_view) { return nullptr; }

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

template <class Record>
QString refusal_text(const Field<Record>& f) {
    const QString what = f.kind == FieldKind::Int ? QStringLiteral("an integer") : QStringLiteral("a number");
    if (!f.range) return QStringLiteral("%1: please enter %2.").arg(qs(f.label), what);
    return QStringLiteral("%1: please enter %2 from %3.")
        .arg(qs(f.label), what, QString::fromStdString(describe_range(*f.range, f.kind)));
}

// A radio group's value is its setting's value: the lowest valid value for the first button.
template <class Record>
int radio_offset(const Field<Record>& f) {
    // If the lowest valid value is 1, the value 3 selects button 2, and reading button 2 gives 2 +
    // 1 = 3 again.
    return f.valid ? static_cast<int>(f.valid->lo) : 0;
}

}  // namespace

template <class Record>
ParameterDialog<Record>::ParameterDialog(QWidget* parent, const Layout& layout, std::span<const Field<Record>> fields)
    : QDialog(parent), fields_(fields) {
    // Supplies the label of a control from its setting; a control without a setting gets an empty
    // string.
    controls_ = build_dialog(*this, layout, [fields](int id) {
        for (const auto& f : fields)
            if (f.control == id) return qs(f.label);
        return QString();
    });
    refusal_box = [this](const QString& text) { QMessageBox::warning(this, windowTitle(), text); };
    connect(qobject_cast<QAbstractButton*>(control(1)), &QAbstractButton::clicked, this, &QDialog::accept);
    connect(qobject_cast<QAbstractButton*>(control(2)), &QAbstractButton::clicked, this, &QDialog::reject);
}

template <class Record>
QLineEdit* ParameterDialog<Record>::edit(const Field<Record>& f) const {
    return qobject_cast<QLineEdit*>(control(f.control));
}

template <class Record>
void ParameterDialog<Record>::set_values(const Record& r) {
    values_ = r;
    for (const auto& f : fields_) {
        switch (f.kind) {
        case FieldKind::Int:
            edit(f)->setText(QString::number(static_cast<int>(f.get(r))));
            break;
        case FieldKind::Real:
            // Shortest text that reads back as the same double in most cases ("0.9", "0.01", "0").
            edit(f)->setText(QString::number(f.get(r), 'g', 15));
            break;
        case FieldKind::Text:
            if (const std::string* s = text_setting(values_, f.name)) edit(f)->setText(QString::fromStdString(*s));
            break;
        case FieldKind::Radio:
            // A value that matches no button leaves the group's current choice in place.
            if (QAbstractButton* b = group(f.control)->button(static_cast<int>(f.get(r)) - radio_offset(f)))
                b->setChecked(true);
            break;
        }
    }
}

template <class Record>
std::optional<Record> ParameterDialog<Record>::read(Refusal& refusal) const {
    // Starting from the held values carries over settings that have no field or whose field is
    // disabled.
    Record r = values_;
    for (const auto& f : fields_) {
        QLineEdit* e = f.kind == FieldKind::Radio ? nullptr : edit(f);
        if (e && !e->isEnabled()) continue;  // a field the settings do not use keeps its value
        switch (f.kind) {
        case FieldKind::Int: {
            bool ok = false;
            const int v = e->text().trimmed().toInt(&ok);
            if (!ok || (f.range && !f.range->contains(v))) {
                refusal = {e, refusal_text(f)};
                return std::nullopt;
            }
            f.set(r, v);
            break;
        }
        case FieldKind::Real: {
            bool ok = false;
            const double v = e->text().trimmed().toDouble(&ok);
            if (!ok || !std::isfinite(v) || (f.range && !f.range->contains(v))) {
                refusal = {e, refusal_text(f)};
                return std::nullopt;
            }
            f.set(r, v);
            break;
        }
        case FieldKind::Text:
            if (std::string* s = text_setting(r, f.name)) *s = e->text().toStdString();
            break;
        case FieldKind::Radio:
            f.set(r, group(f.control)->checkedId() + radio_offset(f));
            break;
        }
    }
    return r;
}

template <class Record>
void ParameterDialog<Record>::accept() {
    Refusal refusal{};
    auto r = read(refusal);
    if (!r) {
        refuse(refusal.field, refusal.text);
        return;
    }
    if (!accept_more()) return;
    // Must come before the assignment below, since an override may compare the new record with
    // values(), which still holds the old one.
    complete(*r);
    values_ = *r;
    QDialog::accept();
}

template <class Record>
void ParameterDialog<Record>::refuse(QWidget* field, const QString& text) {
    // The default box is modal, so focus is set after it closes; the selected text can then be
    // overtyped directly.
    refusal_box(text);
    field->setFocus(Qt::OtherFocusReason);
    if (auto* e = qobject_cast<QLineEdit*>(field)) e->selectAll();
}

// The template bodies are in this source file and the header declares these instances extern, so a
// further record type needs its own line here to link.
template class ParameterDialog<ModelParameters>;
template class ParameterDialog<GaParameters>;

}  // namespace gorva::ui
