#include "ui/algoritmo_genetico_dlg.hpp"

namespace gorva::ui {

namespace {

// Layout 130. Field rows take their label from the settings table. Ids 1032 and 1034 are also
// used by the model dialog, for other buttons.
constexpr Row kRows[] = {
    {Ctl::DefaultButton, 1, "OK", {303, 7, 50, 14}},
    {Ctl::Button, 2, "Cancel", {303, 24, 50, 14}},
    {Ctl::Field, 1005, {}, {13, 15, 81, 16}, {108, 15, 44, 21}},
    {Ctl::Field, 1006, {}, {13, 77, 78, 19}, {108, 79, 44, 21}},
    {Ctl::Field, 1007, {}, {13, 47, 78, 16}, {108, 47, 44, 21}},
    {Ctl::Field, 1008, {}, {166, 14, 49, 18}, {237, 15, 44, 21}},
    {Ctl::Field, 1009, {}, {166, 47, 65, 19}, {238, 47, 44, 21}},
    {Ctl::Field, 1010, {}, {166, 73, 67, 18}, {237, 79, 44, 21}},
    {Ctl::GroupBox, 0, "Print", {13, 108, 76, 42}},
    {Ctl::RadioFirst, 1038, "Yes", {19, 124, 25, 10}},
    {Ctl::Radio, 1039, "No", {61, 124, 25, 10}},
    {Ctl::GroupBox, 0, "Criter", {110, 108, 101, 42}},
    {Ctl::RadioFirst, 1045, "Absolute", {117, 124, 43, 10}},
    {Ctl::Radio, 1032, "Relative", {167, 124, 39, 10}},
    {Ctl::GroupBox, 0, "Fitness", {234, 108, 101, 42}},
    {Ctl::RadioFirst, 1046, "AIC", {247, 124, 27, 10}},
    {Ctl::Radio, 1034, "MSE", {297, 124, 31, 8}},
};

constexpr Layout kLayout{"Parameter of Genetic Algorithm", 360, 174, kRows};

}  // namespace

CAlgoritmoGeneticoDlg::CAlgoritmoGeneticoDlg(QWidget* parent) : ParameterDialog(parent, kLayout, ga_fields()) {
    set_values(ga_starting_values());
}

}  // namespace gorva::ui
