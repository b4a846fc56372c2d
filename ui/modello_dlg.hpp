#pragma once

#include "base/settings.hpp"
#include "ui/parameter_dialog.hpp"

namespace gorva::ui {

// The model parameter dialog (layout 129). Built with the settings' own starting values; the
// main window sets the opening values before running it.
class CModelloDlg final : public ParameterDialog<ModelParameters> {
public:
    explicit CModelloDlg(QWidget* parent);
};

}  // namespace gorva::ui
