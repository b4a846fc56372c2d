#pragma once

// A settings dialog: one control per setting, filled from a record and read back into it.
// OK reads the fields in the order of the settings table and checks each range right after its
// field is read (a disabled field is not read: it keeps its value); the first refusal stops the reading, says what is allowed, puts the focus on
// the field and keeps the dialog open. Cancel closes without reading.

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>
#include <span>

#include "base/settings.hpp"
#include "ui/layout.hpp"

class QButtonGroup;
class QLineEdit;

namespace gorva::ui {

template <class Record>
class ParameterDialog : public QDialog {
public:
    // The values the dialog holds: those last set, replaced by a reading that succeeded.
    const Record& values() const { return values_; }
    // Sets the held values and shows them.
    void set_values(const Record& r);

    QWidget* control(int id) const { return controls_.control(id); }
    QButtonGroup* group(int first_id) const { return controls_.group(first_id); }

    // Shows the text of a refused field; replaceable so that tests need no modal box.
    std::function<void(const QString&)> refusal_box;

    // OK: reads and checks every field; closes only when all pass.
    void accept() override;

protected:
    ParameterDialog(QWidget* parent, const Layout& layout, std::span<const Field<Record>> fields);
    // Reads what a dialog holds beyond the record, after the record's fields passed; false keeps
    // the dialog open (after refuse()).
    virtual bool accept_more() { return true; }
    // Completes the record read from the fields with what follows from them (settings without a
    // field), before it is installed.
    virtual void complete(Record&) {}
    // Says why `field` is refused and puts the focus on it.
    void refuse(QWidget* field, const QString& text);
    // The held values, for settings that have no field of the dialog.
    Record& held_values() { return values_; }

private:
    struct Refusal {
        QWidget* field;
        QString text;
    };
    // The record the controls hold, or the first field that cannot be taken.
    std::optional<Record> read(Refusal& refusal) const;
    QLineEdit* edit(const Field<Record>& f) const;

    std::span<const Field<Record>> fields_;
    Controls controls_;
    Record values_{};
};

extern template class ParameterDialog<ModelParameters>;
extern template class ParameterDialog<GaParameters>;

}  // namespace gorva::ui
