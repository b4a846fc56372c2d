#pragma once

// What a front end hands the estimation run: the settings as the window holds them, the result
// texts it shows, its toolkit, the clock that seeds the search and the working folder. Only the
// run's entry point (estimation_run) takes it; everything below works on the run's const plan.

#include <filesystem>
#include <string_view>

#include "base/settings.hpp"
#include "numeric/random.hpp"
#include "report/result_texts.hpp"

namespace gorva {

// What the run needs of a front end while it goes on.
class Toolkit {
public:
    virtual ~Toolkit() = default;
    // Copy the result texts to the screen now.
    virtual void refresh(const ResultTexts& texts) = 0;
    // A plain message box (no caption of ours, no icon); the run goes on when it returns.
    virtual void message(std::string_view text) = 0;
    // A search is about to score generation `done` of 0..`last`, or the exhaustive search has
    // scored `done` of `last` candidates (the plan's progress unit says which).
    virtual void progress(int /*done*/, int /*last*/) {}
    // Asked after each generation of a search and now and then by other long runs; true ends the
    // run early with the final report of the best model found so far.
    virtual bool stop_requested() { return false; }
};

// A toolkit that shows nothing.
class SilentToolkit final : public Toolkit {
public:
    void refresh(const ResultTexts&) override {}
    void message(std::string_view) override {}
};

struct Context {
    Settings settings;
    ResultTexts texts;
    Toolkit* toolkit = nullptr;
    Clock clock = system_clock_seconds;
    // Relative file names (the course file, the result files) are taken relative to this folder;
    // empty means the process's current directory.
    std::filesystem::path work_dir;
    // Run the search on the plain path (every fit from scratch, gene-major operators, no cache):
    // the reference the fast path is checked against.
    bool plain_path = false;
    // Refine the result of the genetic search or the typed fit by a local search over threshold
    // sets (run/refine.hpp).
    bool refine = false;
    // Above 0: the run chooses the delay among 1..select_delay_up_to.
    int select_delay_up_to = 0;
    // Above 0: the run tests m against m + 1 regimes with this many bootstrap replications and
    // publishes the exhaustive search's optimum with the regime count the tests choose at 5 %.
    int select_regimes_replications = 0;
    // Those tests in their robust form (HC3 Wald, wild bootstrap).
    bool select_regimes_robust = false;

    const ModelParameters& model() const { return settings.model; }
    const GaParameters& ga() const { return settings.ga; }
};

}  // namespace gorva
