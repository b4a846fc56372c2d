#pragma once

#include <cstdint>
#include <optional>

#include "base/settings.hpp"
#include "ui/parameter_dialog.hpp"

namespace gorva::ui {

// The genetic-algorithm parameter dialog (layout 130). Built with the settings' own starting
// values; the main window sets the opening values before running it.
// Below the settings, "Seed": the clock reading the search starts from (empty: the clock).
class CAlgoritmoGeneticoDlg final : public ParameterDialog<GaParameters> {
public:
    static constexpr int kSeedId = 1055;
    static constexpr int kResetId = 1058;  // "Reset to defaults"

    explicit CAlgoritmoGeneticoDlg(QWidget* parent);

    // The seed the dialog holds: the one set, replaced by the field when OK is taken.
    std::optional<std::int64_t> seed() const { return seed_; }
    void set_seed(std::optional<std::int64_t> seed);
    // "Reset to defaults": the values a run uses when nothing was set, and no seed.
    void reset_to_defaults();

protected:
    bool accept_more() override;

private:
    QLineEdit* seed_edit() const;
    std::optional<std::int64_t> seed_;
};

}  // namespace gorva::ui
