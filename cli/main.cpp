/*
 * Starts the batch program: the build decides which chart writer is handed to the front end, whose
 * exit code becomes that of the process.
 */
#include "cli/batch.hpp"

#ifdef GORVA_CHARTS
#include "ui/chart_export.hpp"
#endif

int main(int argc, char** argv) {
#ifdef GORVA_CHARTS
    const gorva::batch::ChartWriter charts = [](const gorva::PublishedModel& m, const std::string& dir,
                                                const gorva::Forecast* forecast) {
        return gorva::ui::write_chart_files(m, dir, forecast);
    };
#else
    const gorva::batch::ChartWriter charts;  // built without Qt: --charts is refused
#endif
    // argv + 1 skips the program name, which the parser would refuse as an unknown argument.
    return gorva::batch::main(std::vector<std::string>(argv + 1, argv + argc), {}, charts);
}
