/*
 * Carries a run from its settings to the replaced result files. run_estimation resolves the plan,
 * reads the course and picks one of three ways: a choice of delay, a choice of regime count, or a
 * single estimate. Each leads to estimate, which prepares the sample, follows the plan's road and
 * collects the texts, the report files in memory and the outcome. Nothing is put on disk by
 * estimate itself as a result file; estimation_run hands the collected files to
 * replace_result_files at the end, and a run without a model replaces none.
 */
#include "run/estimation.hpp"

#include "base/error.hpp"
#include "model/bounds.hpp"
#include "model/model_choice.hpp"
#include "numeric/format.hpp"
#include "run/delay_selection.hpp"
#include "run/exhaustive.hpp"
#include "run/genetic_search.hpp"
#include "run/publish.hpp"
#include "run/refine.hpp"
#include "run/regime_tests.hpp"
#include "run/score.hpp"
#include "run/table.hpp"

namespace gorva {

// The name of the threshold column is passed only when the chosen threshold variable takes one;
// otherwise it is an empty string.
CourseValues read_course_file(const RunPlan& plan, const StopCheck& stop) {
    const ModelParameters& mp = plan.model();
    return read_course(plan.course_path, mp.course_file, mp.column, mp.start, static_cast<std::size_t>(plan.total()),
                       plan.threshold.row().takes_column ? plan.threshold.column : std::string(), stop);
}

namespace {

// The end of a search: the fitness and variance texts, then the best chromosome (none when
// nothing scored above 0) fitted once more in report mode.
void finish_search(const RunPlan& plan, const Sample& sample, const std::vector<int>& best_chromosome,
                   double best_fitness, RunView& view, ReportFiles& files, RunOutcome& outcome) {
    view.texts().fitness_text = fitness_text(best_fitness);
    view.refresh();
    view.texts().variance_text = variance_text(sample.variance);
    if (best_fitness > 0.0) {
        outcome.model = report_model(
            plan, sample, [&] { return chromosome_bounds(plan, sample, best_chromosome); }, view, files);
        // Written as a negated comparison so that a NaN fitness drops the model as well as zero or
        // a negative one.
        if (outcome.model && !(outcome.model->fitness > 0.0)) outcome.model.reset();
    } else {
        view.refresh();
        view.message("No model could be fitted with these settings: every candidate was rejected.");
    }
    if (!outcome.model)
        outcome.no_model_reason = best_fitness > 0.0 ? "the best candidate was rejected when fitted again"
                                                     : "every candidate was rejected";
    outcome.searched = true;
    outcome.best_fitness = best_fitness;
    // The search's own best fitness is reported, not the refit's; it stays set even when the refit
    // was rejected.
    outcome.fitness = best_fitness;
}

// Why a fit was rejected, in a few words; empty for a fit that was not.
std::string rejection_reason(const FitResult& fit, int min_obs) {
    switch (fit.rejection) {
        case FitRejection::RegimeTooSmall:
            // Names the first regime below the limit, counted from 1: counts of 40, 7 and 30 with
            // a minimum of 10 give "regime 2 holds 7 observations". The general sentence below
            // serves when no count shows the shortage.
            for (int i = 0; i < fit.n_regimes; ++i)
                if (fit.regime_counts[static_cast<std::size_t>(i)] < min_obs)
                    return format("regime %d holds %d observations, fewer than Min. Oss (%d)", i + 1,
                                  fit.regime_counts[static_cast<std::size_t>(i)], min_obs);
            return "a regime holds fewer observations than Min. Oss";
        case FitRejection::Singular: return "the design is singular at these thresholds";
        case FitRejection::NoOrder: return "no order gave a finite AIC";
        case FitRejection::EmptySample:
        case FitRejection::RowCount:
        case FitRejection::NoBounds: return "no rows to fit";
        case FitRejection::None: break;
    }
    return {};
}

}  // namespace

// Takes the values by copy because the sample takes them over; a caller that needs them for
// another run passes its vector, one that is done with it moves it. `texts` is filled as the run
// goes on, and the returned plan may differ from the one given when typed thresholds are adjusted.
Estimate estimate(const RunPlan& plan, std::vector<double> values, std::int64_t clock_reading, ResultTexts& texts,
                  Toolkit* toolkit, std::span<const double> external) {
    Estimate out;
    RunOutcome& outcome = out.outcome;
    outcome.plan = plan;
    const ModelParameters& mp = plan.model();

    if (!plan.threshold_known)
        throw RunError("threshold_variable: lag, difference or column:NAME", ErrorKind::BadSetting);
    // The other column is paired with the series row by row, so both must have the same length; an
    // absent column has length 0 and fails here too.
    if (plan.threshold.row().takes_column && external.size() != values.size())
        throw RunError("threshold_variable " + mp.threshold_variable +
                           ": the other column is read from a course file that is a table",
                       ErrorKind::Input);
    const Sample sample = prepare_sample(plan, std::move(values), external);
    outcome.series_variance = sample.variance;
    // On this road the count limits the loops that index user_thresholds below, so it must be 1 to
    // 3 before they run.
    if (plan.road == ModelSelection::UserThresholds && mp.n_thresholds <= 0)
        throw RunError("The number of threshold should be at least 1");
    if (plan.road == ModelSelection::UserThresholds && mp.n_thresholds > 3)
        throw RunError("The number of threshold should be at most 3");

    RunView view(texts, toolkit, plan.progress_unit);
    ReportFiles& files = out.files;
    switch (plan.road) {
        case ModelSelection::GeneticSearch: {
            PlainScorer plain(plan, sample);
            FastScorer fast(plan, sample);
            // The cast gives both arms of the conditional the common type Scorer&. The choice of
            // scorer is the only difference in this block between the plain and the fast path.
            CheckedScorer scorer(plan, plan.plain ? static_cast<Scorer&>(plain) : fast);
            SearchResult s = genetic_search(plan, sample, clock_reading, scorer, view);
            outcome.seed = s.seed;
            // With a best fitness of 0 there is no accepted candidate to start the refinement
            // from.
            if (plan.refine && s.best_fitness > 0.0) {
                const Refinement r = refine_result(plan, sample, candidate_of_genes(s.best_chromosome), s.best_fitness, view);
                outcome.refine = RefineOutcome{r.from_fitness, r.candidates};
                // The refined candidate is written back as genes and its fitness replaces the
                // search's, so finish_search refits and reports the refined result without knowing
                // of the refinement.
                candidate_genes(r.best, s.best_chromosome);
                s.best_fitness = r.fitness;
            }
            finish_search(plan, sample, s.best_chromosome, s.best_fitness, view, files, outcome);
            break;
        }
        case ModelSelection::Exhaustive: {
            PlainScorer plain(plan, sample);
            // The exhaustive road scores through the plain scorer whatever plan.plain says.
            CheckedScorer first(plan, plain);
            const ExhaustiveResult s = exhaustive_search(plan, sample, first, view);
            view.texts().iteration_text = iteration_text(static_cast<int>(s.n_scored));
            finish_search(plan, sample, s.best_chromosome, s.best_fitness, view, files, outcome);
            outcome.candidates = s.n_scored;
            break;
        }
        case ModelSelection::UserThresholds: {
            // A typed threshold that stands for one sample value as printed is taken as that value.
            std::optional<RunPlan> resolved;
            for (int j = 0; j < mp.n_thresholds; ++j) {
                const double v = mp.user_thresholds[static_cast<std::size_t>(j)];
                const TypedThreshold t = typed_threshold(sample.sorted_series, plan.n, v);
                if (!t.rounded) continue;
                // The plan is copied at the first adjusted threshold and left alone when there is
                // none; further adjustments go into the same copy.
                if (!resolved) resolved = plan;
                resolved->settings.model.user_thresholds[static_cast<std::size_t>(j)] = t.value;
                outcome.notes.push_back(format("Threshold %d typed as %s is taken as the sample value %s", j + 1,
                                               shortest(v).c_str(), shortest(t.value).c_str()));
            }
            if (resolved) outcome.plan = *resolved;
            // From here `plan` and `mp` hide the outer names on purpose of the adjusted
            // thresholds: the fit, the refinement and the report below must all see the values
            // recorded in the outcome.
            const RunPlan& plan = outcome.plan;
            const ModelParameters& mp = plan.model();
            view.texts().variance_text = variance_text(sample.variance);
            // With refine, the typed thresholds are the start of the refinement, whose result is
            // reported instead when it fits better.
            std::optional<std::vector<int>> refined;
            if (plan.refine) {
                const ModelBounds typed = user_bounds(plan, sample);
                const Scored start = score_bounds(plan, sample, typed);
                // Typed thresholds whose fit gives no fitness count as 0, so a refinement that
                // reaches anything above 0 replaces them.
                const double from = start.assessment && start.assessment->fitness ? *start.assessment->fitness : 0.0;
                const Candidate c = candidate_of_values(
                    sample.sorted_series, std::span<const double>(mp.user_thresholds.data(),
                                                                  static_cast<std::size_t>(mp.n_thresholds)));
                const Refinement r = refine_result(plan, sample, c, from, view);
                outcome.refine = RefineOutcome{r.from_fitness, r.candidates};
                // Only a strictly better result is taken; on a tie the typed thresholds are the
                // ones reported.
                if (r.fitness > from) {
                    // A chromosome has one gene per observation, hence the length plan.n, and must
                    // have that size before candidate_genes fills it.
                    refined.emplace(static_cast<std::size_t>(plan.n));
                    candidate_genes(r.best, *refined);
                }
            }
            if (refined)
                outcome.model = report_model(
                    plan, sample, [&] { return chromosome_bounds(plan, sample, *refined); }, view, files);
            else
                outcome.model = report_model(plan, sample, [&] { return user_bounds(plan, sample); }, view, files);
            outcome.fitness = outcome.model ? outcome.model->fitness : 0.0;
            // Catches NaN too. The reset comes before the texts and the message, which depend on
            // whether a model is left.
            if (!(outcome.fitness > 0.0)) outcome.model.reset();
            view.texts().fitness_text = fitness_text(outcome.fitness);
            view.refresh();
            if (!outcome.model) {
                view.message("No model could be fitted with these thresholds.");
                outcome.no_model_reason = "the fit with these thresholds was rejected";
                // The typed thresholds are scored once more just to learn why they were rejected.
                // This is skipped after a refinement, as the rejected bounds are then not the
                // typed ones.
                if (!refined) {
                    const Scored again = score_bounds(plan, sample, user_bounds(plan, sample));
                    if (const std::string why = rejection_reason(again.fit, plan.fit.min_obs); !why.empty())
                        *outcome.no_model_reason += ": " + why;
                }
            }
            break;
        }
    }
    if (!outcome.model) {
        // No model, no result: the previous files stay as they were.
        files.files.clear();
        files.output_xls_unopened = false;
    }
    outcome.output_xls_unopened = files.output_xls_unopened;
    outcome.output_xls_obstacle = files.output_xls_obstacle;
    return out;
}

// Lists the files the plan would have produced, each marked as not written for the same reason:
// the residuals file in every case, Output.xls when printing is on, the predictions when their
// number is not 0.
std::vector<FileOutcome> unwritten_files(const RunPlan& plan, const std::string& reason) {
    std::vector<FileOutcome> files{{plan.residuals_path, false, reason}};
    if (plan.print) files.push_back({plan.output_xls_path, false, reason});
    if (plan.n_predictions != 0) files.push_back({plan.predictions_path, false, reason});
    return files;
}

void replace_result_files(const RunPlan& plan, const ReportFiles& files, RunOutcome& outcome, const ReplaceHooks& hooks) {
    if (!outcome.model) {
        outcome.files = unwritten_files(plan, "no model was fitted");
        return;
    }
    // One lock for the set, in the working folder (the user road's residuals file lives below it).
    const auto folder = plan.output_xls_path.has_parent_path() ? plan.output_xls_path.parent_path()
                                                               : std::filesystem::path(".");
    Replacement r = replace_files(files.files, folder, hooks);
    outcome.file_failure = std::move(r.failure);
    outcome.files = std::move(r.files);
    outcome.files_mixed = r.mixed;
    if (files.output_xls_unopened) {
        // In the order of the other road: after the residuals file.
        const auto at = outcome.files.empty() ? outcome.files.end() : outcome.files.begin() + 1;
        outcome.files.insert(at, FileOutcome{plan.output_xls_path, false, files.output_xls_obstacle});
    }
}

// Derives the plan of an exhaustive search for exactly `regimes` regimes: 3 regimes need 2
// thresholds. The setting and the plan's road are changed together, since estimate follows the
// road while readers of the settings see select_model.
RunPlan exact_regimes_plan(const RunPlan& plan, int regimes) {
    RunPlan out = plan;
    out.settings.model.select_model = static_cast<int>(ModelSelection::Exhaustive);
    out.settings.model.max_regimes = regimes;
    out.road = ModelSelection::Exhaustive;
    out.progress_unit = ProgressUnit::Candidate;
    // The search road's residuals file, beside Output.xls.
    out.residuals_path = plan.output_xls_path.parent_path() / kSearchResidualsFile;
    out.exact_thresholds = regimes - 1;
    return out;
}

Estimate run_estimation(Context& ctx, std::optional<CourseValues> given, bool check_files) {
    RunPlan plan = resolve(ctx.settings, ctx.work_dir, ctx.plain_path);
    plan.check_files = check_files;
    plan.refine = ctx.refine;
    // A stop asked while the course file is read (a device, a pipe) ends the run there.
    CourseValues course = given ? std::move(*given)
                                : read_course_file(plan, [toolkit = ctx.toolkit] {
                                      return toolkit && toolkit->stop_requested();
                                  });
    Estimate e;
    if (ctx.select_delay_up_to > 0) {
        DelaySelection s = select_delay(ctx.settings, ctx.work_dir, ctx.plain_path, course.values, ctx.clock(),
                                        ctx.select_delay_up_to, ctx.toolkit, course.threshold_values, ctx.refine);
        ctx.texts = s.texts;
        if (ctx.toolkit) ctx.toolkit->refresh(ctx.texts);
        e = std::move(s.best);  // the chosen delay's own plan and paths
        e.outcome.delays = std::move(s.delays);
    } else if (ctx.select_regimes_replications > 0) {
        // Read once, so that the first run and the exact run after the tests share the same
        // reading.
        const std::int64_t clock = ctx.clock();
        // This run supplies the model the tests start from, and gets a copy of the series because
        // the second run below needs it again.
        Estimate first = estimate(plan, course.values, clock, ctx.texts, ctx.toolkit, course.threshold_values);
        if (first.outcome.model) {
            // The tests stop with the run's stop request; the count is chosen from those done.
            const auto progress = [&](int, int, int) { return !(ctx.toolkit && ctx.toolkit->stop_requested()); };
            RegimeTests tests = regime_tests(*first.outcome.model, ctx.select_regimes_replications,
                                             static_cast<std::uint64_t>(first.outcome.seed.value_or(clock)), true,
                                             progress, ctx.select_regimes_robust);
            const RunPlan chosen = exact_regimes_plan(plan, tests.chosen);
            // Clears the first run's texts, so the published ones come from the chosen run alone.
            ctx.texts = ResultTexts{};
            e = estimate(chosen, std::move(course.values), clock, ctx.texts, ctx.toolkit, course.threshold_values);
            e.outcome.regime_tests = std::move(tests);
        } else {
            e = std::move(first);
            // Default-constructed tests mark that the choice of a regime count was asked for,
            // although there was no model to test.
            e.outcome.regime_tests = RegimeTests{};
        }
    } else {
        e = estimate(plan, std::move(course.values), ctx.clock(), ctx.texts, ctx.toolkit, course.threshold_values);
    }
    // The dates are attached after estimation for all three ways, and before estimation_run's
    // caller receives the outcome; the move is their last use here.
    if (e.outcome.model) e.outcome.model->dates = std::move(course.dates);
    if (e.outcome.model) e.outcome.model_choice = model_choice(*e.outcome.model);
    return e;
}

RunOutcome estimation_run(Context& ctx) {
    Estimate e = run_estimation(ctx, std::nullopt, true);
    // The outcome's plan is used rather than one resolved anew, because a chosen delay or regime
    // count brings its own paths.
    replace_result_files(e.outcome.plan, e.files, e.outcome);
    return e.outcome;
}

}  // namespace gorva
