#pragma once

// What every computing routine of a run receives: the settings, `sample_start`, the sixteen
// result texts and the seam to the window toolkit.

#include <array>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "numeric/random.hpp"
#include "base/settings.hpp"

namespace gorva {

// The result texts of the main window, in the order of exchange. They start empty and are only
// ever overwritten, never cleared.
struct ResultTexts {
    std::string aic_text;
    std::string fitness_text;
    std::string iteration_text;
    std::string observations_text;
    std::array<std::string, 4> regime_text;
    std::string threshold_text;
    std::string residual_variance_text;
    std::string regime_variance_text;
    std::string variance_text;
    std::string r_square_text;
    std::string ljung_box_text;
    std::string mse_text;
    std::string naic_text;

    bool operator==(const ResultTexts&) const = default;
};

// One result text: its member name, the main window's control and the label beside it, in the
// order of exchange. The four regime texts share the label of their group.
struct ResultTextField {
    std::string_view name;
    int control;
    std::string_view label;
    const std::string& (*get)(const ResultTexts&);
};

std::span<const ResultTextField> result_text_fields();

// What the core needs of a front end while a run goes on.
class Toolkit {
public:
    virtual ~Toolkit() = default;
    // Copy the result texts to the screen now.
    virtual void refresh(const ResultTexts& texts) = 0;
    // A plain message box (no caption of ours, no icon); the run goes on when it returns.
    virtual void message(std::string_view text) = 0;
    // A search is about to score generation `generation` of 0..`last`.
    virtual void progress(int /*generation*/, int /*last*/) {}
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
    int sample_start = 0;
    ResultTexts texts;
    Toolkit* toolkit = nullptr;
    Clock clock = system_clock_seconds;
    // Relative file names (the course file, the result files) are taken relative to this folder;
    // empty means the process's current directory.
    std::filesystem::path work_dir;
    // Run the search on the plain path (every fit from scratch, gene-major operators, no cache):
    // the reference the fast path is checked against.
    bool plain_path = false;

    const ModelParameters& model() const { return settings.model; }
    const GaParameters& ga() const { return settings.ga; }

    std::filesystem::path path(const std::filesystem::path& name) const {
        return work_dir.empty() ? name : work_dir / name;
    }
    void refresh() {
        if (toolkit) toolkit->refresh(texts);
    }
    void message(std::string_view text) {
        if (toolkit) toolkit->message(text);
    }
};

}  // namespace gorva
