#pragma once

#include "base/settings.hpp"
#include "ui/parameter_dialog.hpp"

namespace gorva::ui {

// The genetic-algorithm parameter dialog (layout 130). Built with the settings' own starting
// values; the main window sets the opening values before running it.
class CAlgoritmoGeneticoDlg final : public ParameterDialog<GaParameters> {
public:
    explicit CAlgoritmoGeneticoDlg(QWidget* parent);
};

}  // namespace gorva::ui
