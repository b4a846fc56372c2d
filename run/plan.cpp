/*
 * Turns the settings into the plan a run follows: sample sizes, fit and assessment input, file
 * paths and progress unit. The order of steps matters: the first-run rule changes the settings
 * before they are read, and the threshold variable is parsed before the first row and the
 * assessment input, which need its look-back.
 */
#include "run/plan.hpp"

#include <algorithm>

namespace gorva {

RunPlan resolve(Settings settings, const std::filesystem::path& work_dir, bool plain) {
    settings.apply_first_run_rule();
    RunPlan plan;
    plan.settings = settings;
    const ModelParameters& mp = plan.settings.model;
    const GaParameters& ga = plan.settings.ga;
    // An absolute name replaces work_dir instead of being appended to it.
    const auto at = [&](const std::filesystem::path& name) { return work_dir.empty() ? name : work_dir / name; };

    plan.road = model_selection_of(mp);
    plan.n = mp.n_observations;
    plan.n_predictions = mp.n_predictions;
    // Stays at the largest order even when the fit starts later: order 2, delay 3 and look-back 1
    // give sample_start 2 but first_t 4.
    plan.sample_start = mp.max_ar_order;

    plan.fit.n = mp.n_observations;
    plan.fit.p_max = mp.max_ar_order;
    plan.fit.delay = mp.delay;
    plan.fit.min_obs = mp.min_obs;
    const std::optional<ThresholdVariable> z = parse_threshold_variable(mp.threshold_variable);
    // A variable that cannot be parsed does not stop the plan; `threshold` keeps its default and
    // this flag tells the caller.
    plan.threshold_known = z.has_value();
    if (z) plan.threshold = *z;
    // A variable that looks further back (the change needs the value before) starts the fit later.
    plan.fit.first_t = std::max(plan.sample_start, mp.delay + plan.threshold.look_back());
    plan.fit.constant_option = constant_option_of(mp);
    plan.fit.criterion = criterion_of(ga);

    plan.assess = {mp.n_observations, plan.sample_start, mp.delay, mp.n_predictions, mp.n_autocorrelations,
                   fitness_kind_of(ga), ga.adjusting_constant, plan.threshold.look_back()};

    plan.course_path = at(mp.course_file);
    plan.residuals_path =
        at(plan.road == ModelSelection::UserThresholds ? kUserResidualsFile : kSearchResidualsFile);
    plan.output_xls_path = at(kOutputXlsFile);
    plan.predictions_path = at(kPredictionsFile);
    plan.print = ga.print_flag == 0;
    plan.plain = plain;
    // Compares the name as given in the settings, before work_dir is joined to it.
    plan.lynx_course = mp.course_file == kLynxCourseFile;
    plan.progress_unit = plan.road == ModelSelection::GeneticSearch ? ProgressUnit::Generation
                         : plan.road == ModelSelection::Exhaustive  ? ProgressUnit::Candidate
                                                                    : ProgressUnit::None;
    return plan;
}

}  // namespace gorva
