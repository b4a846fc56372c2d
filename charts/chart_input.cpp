#include "charts/chart_input.hpp"

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <type_traits>

namespace gorva::charts {

namespace {

constexpr std::string_view kInputMagic = "GORVA-CHART-INPUT 1\n";
constexpr std::string_view kPicturesMagic = "GORVA-CHART-PICTURES 1\n";

// A refused stream; caught at the top of each decoder and turned into its reason.
struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Writer {
public:
    explicit Writer(std::string_view magic) : out_(magic) {}
    void put_int(std::int64_t v) { put_raw(v); }
    void put(double v) { put_raw(v); }
    void put(bool v) { put_int(v ? 1 : 0); }
    void put(const std::string& s) {
        put_int(static_cast<std::int64_t>(s.size()));
        out_ += s;
    }
    void put(const std::optional<double>& v) {
        put(v.has_value());
        put(v.value_or(0.0));
    }
    template <class T>
    void put(const std::vector<T>& values) {
        put_int(static_cast<std::int64_t>(values.size()));
        for (const T& v : values) {
            if constexpr (std::is_same_v<T, int>)
                put_int(v);
            else
                put(v);
        }
    }
    std::string take() { return std::move(out_); }

private:
    template <class T>
    void put_raw(T v) {
        char bytes[sizeof v];
        std::memcpy(bytes, &v, sizeof v);
        out_.append(bytes, sizeof v);
    }
    std::string out_;
};

class Reader {
public:
    Reader(std::string_view bytes, std::string_view magic) : in_(bytes) {
        if (in_.substr(0, magic.size()) != magic) throw Refused("not a chart stream of this version");
        in_.remove_prefix(magic.size());
    }
    std::int64_t get_int() { return get_raw<std::int64_t>(); }
    int get_small(int lo, int hi) {
        const std::int64_t v = get_int();
        if (v < lo || v > hi) throw Refused("a count out of range");
        return static_cast<int>(v);
    }
    double get_double() { return get_raw<double>(); }
    bool get_bool() { return get_small(0, 1) == 1; }
    std::string get_string() {
        const std::size_t n = get_size(1);
        std::string s(in_.substr(0, n));
        in_.remove_prefix(n);
        return s;
    }
    std::optional<double> get_optional() {
        const bool has = get_bool();
        const double v = get_double();
        return has ? std::optional<double>(v) : std::nullopt;
    }
    // A count of items each at least `item_bytes` long: never more than what is left.
    std::size_t get_size(std::size_t item_bytes) {
        const std::int64_t n = get_int();
        if (n < 0 || static_cast<std::uint64_t>(n) > in_.size() / item_bytes) throw Refused("a length past the end");
        return static_cast<std::size_t>(n);
    }
    template <class T>
    void get(std::vector<T>& values) {
        values.resize(get_size(sizeof(std::int64_t)));
        for (T& v : values) get_one(v);
    }
    void get_one(double& v) { v = get_double(); }
    void get_one(int& v) { v = get_small(-(1 << 30), 1 << 30); }
    void get_one(std::string& v) { v = get_string(); }
    void get_one(std::optional<double>& v) { v = get_optional(); }
    template <class T>
    void get_one(std::vector<T>& v) { get(v); }
    void get_one(std::optional<ThresholdInterval>& v) {
        const bool has = get_bool();
        ThresholdInterval i{get_double(), get_double()};
        v = has ? std::optional<ThresholdInterval>(i) : std::nullopt;
    }
    bool done() const { return in_.empty(); }

private:
    template <class T>
    T get_raw() {
        if (in_.size() < sizeof(T)) throw Refused("the stream ends early");
        T v;
        std::memcpy(&v, in_.data(), sizeof v);
        in_.remove_prefix(sizeof v);
        return v;
    }
    std::string_view in_;
};

void put_interval(Writer& w, const std::optional<ThresholdInterval>& v) {
    w.put(v.has_value());
    w.put(v ? v->lower : 0.0);
    w.put(v ? v->upper : 0.0);
}

// Every setting by its table, in the tables' order.
void put_settings(Writer& w, const Settings& s) {
    for (const auto fields : {model_fields(), input_fields()})
        for (const auto& f : fields)
            if (f.kind == FieldKind::Text)
                w.put(*model_text(s.model, f.name));
            else
                w.put(f.get(s.model));
    for (const auto& f : ga_fields()) w.put(f.get(s.ga));
    w.put_int(s.model_set);
    w.put_int(s.ga_set);
}

void get_settings(Reader& r, Settings& s) {
    for (const auto fields : {model_fields(), input_fields()})
        for (const auto& f : fields)
            if (f.kind == FieldKind::Text)
                *model_text(s.model, f.name) = r.get_string();
            else
                f.set(s.model, r.get_double());
    for (const auto& f : ga_fields()) f.set(s.ga, r.get_double());
    s.model_set = r.get_small(0, 1 << 30);
    s.ga_set = r.get_small(0, 1 << 30);
}

// The shapes the charts index: a stream that passes cannot make them read out of bounds.
void check_shapes(const PublishedModel& m) {
    const std::size_t R = m.coefficients.size();
    const auto T = m.series.size();
    const auto row = static_cast<std::size_t>(2 * (m.order + 1));
    if (m.order < 0 || m.order > 1000 || R < 1 || m.thresholds.size() + 1 != R || m.bounds.size() != R + 1)
        throw Refused("the regimes do not match the thresholds");
    for (const auto& c : m.coefficients)
        if (c.size() != row) throw Refused("a coefficient row of the wrong length");
    if (m.fit_input.n < 1 || static_cast<std::size_t>(m.fit_input.n) > T || m.fit_input.first_t < 0 ||
        m.fit_input.first_t > m.fit_input.n || m.fit_input.delay < 0)
        throw Refused("the sample does not match the values");
    if (m.threshold_source.size() != T || (!m.dates.empty() && m.dates.size() != T) ||
        m.one_step_predictions.size() > T || m.residuals.size() > T || m.holdout_predictions.size() > T)
        throw Refused("a column does not match the values");
    for (const auto* table : {&m.inference.standard_errors, &m.inference.level_slope_covariance})
        if (!table->empty() && table->size() != R) throw Refused("a table does not match the regimes");
    for (const auto& r : m.inference.standard_errors)
        if (r.size() != row) throw Refused("a standard error row of the wrong length");
    for (const auto& r : m.inference.level_slope_covariance)
        if (r.size() < row / 2) throw Refused("a covariance row of the wrong length");
    if (m.inference.threshold_intervals.size() > m.thresholds.size())
        throw Refused("more intervals than thresholds");
    if (const auto& b = m.inference.threshold_bootstrap;
        b && (b->thresholds.size() > m.thresholds.size() || !(b->level > 0.0 && b->level < 1.0)))
        throw Refused("bootstrap intervals that do not match the thresholds");
}

}  // namespace

std::string encode_chart_input(const PublishedModel& m, const Forecast* forecast) {
    Writer w(kInputMagic);
    put_settings(w, m.settings);
    w.put(m.bounds);
    w.put(m.thresholds);
    w.put_int(m.order);
    w.put_int(m.n_eff);
    w.put(m.regime_counts);
    w.put(m.coefficients);
    w.put(m.series);
    w.put(m.threshold_source);
    w.put(m.dates);
    w.put_int(static_cast<int>(m.threshold.kind));
    w.put(m.threshold.column);
    w.put(m.one_step_predictions);
    w.put(m.residuals);
    w.put(m.holdout_predictions);
    w.put(m.holdout_errors);
    for (const double v : {m.residual_variance, m.aic, m.naic, m.mse, m.ljung_box, m.fitness}) w.put(v);
    w.put(m.regime_variance);
    w.put(m.r_square);
    const FitInput& in = m.fit_input;
    for (const int v : {in.n, in.p_max, in.delay, in.min_obs, in.first_t, static_cast<int>(in.constant_option),
                        static_cast<int>(in.criterion)})
        w.put_int(v);
    const CoefficientInference& inf = m.inference;
    w.put(inf.ssr);
    w.put_int(inf.degrees_of_freedom);
    w.put(inf.standard_errors);
    w.put(inf.t_values);
    w.put(inf.p_values);
    w.put(inf.level_slope_covariance);
    w.put_int(inf.joint_degrees_of_freedom);
    w.put(inf.threshold_standard_errors);
    w.put(inf.standard_errors_joint);
    w.put_int(static_cast<std::int64_t>(inf.threshold_intervals.size()));
    for (const auto& v : inf.threshold_intervals) put_interval(w, v);
    w.put(inf.threshold_bootstrap.has_value());
    if (inf.threshold_bootstrap) {
        w.put(inf.threshold_bootstrap->level);
        w.put_int(static_cast<std::int64_t>(inf.threshold_bootstrap->thresholds.size()));
        for (const auto& t : inf.threshold_bootstrap->thresholds) put_interval(w, t.interval);
    }

    w.put(forecast != nullptr);
    if (forecast) {
        for (const int v : {forecast->origin, forecast->paths, forecast->horizon, forecast->diverged_paths}) w.put_int(v);
        w.put(forecast->cancelled);
        w.put(forecast->stopped_at_delay);
        w.put_int(static_cast<std::int64_t>(forecast->steps.size()));
        for (const ForecastStep& s : forecast->steps) {
            w.put(s.mean);
            for (const double v : {s.median, s.lower80, s.upper80, s.lower95, s.upper95}) w.put(v);
            w.put_int(s.diverged);
        }
    }
    return w.take();
}

std::optional<ChartInput> decode_chart_input(std::string_view bytes, std::string& error) {
    try {
        Reader r(bytes, kInputMagic);
        ChartInput input;
        PublishedModel& m = input.model;
        get_settings(r, m.settings);
        r.get(m.bounds);
        r.get(m.thresholds);
        m.order = r.get_small(0, 1000);
        m.n_eff = r.get_small(0, 1 << 30);
        r.get(m.regime_counts);
        r.get(m.coefficients);
        r.get(m.series);
        r.get(m.threshold_source);
        r.get(m.dates);
        m.threshold.kind = static_cast<ThresholdKind>(r.get_small(0, 2));
        m.threshold.column = r.get_string();
        r.get(m.one_step_predictions);
        r.get(m.residuals);
        r.get(m.holdout_predictions);
        r.get(m.holdout_errors);
        for (double* v : {&m.residual_variance, &m.aic, &m.naic, &m.mse, &m.ljung_box, &m.fitness}) *v = r.get_double();
        r.get(m.regime_variance);
        r.get(m.r_square);
        FitInput& in = m.fit_input;
        for (int* v : {&in.n, &in.p_max, &in.delay, &in.min_obs, &in.first_t}) *v = r.get_small(-(1 << 30), 1 << 30);
        in.constant_option = static_cast<ConstantOption>(r.get_small(-1, 2));
        in.criterion = static_cast<Criterion>(r.get_small(0, 1));
        CoefficientInference& inf = m.inference;
        inf.ssr = r.get_double();
        inf.degrees_of_freedom = r.get_small(-(1 << 30), 1 << 30);
        r.get(inf.standard_errors);
        r.get(inf.t_values);
        r.get(inf.p_values);
        r.get(inf.level_slope_covariance);
        inf.joint_degrees_of_freedom = r.get_small(-(1 << 30), 1 << 30);
        r.get(inf.threshold_standard_errors);
        r.get(inf.standard_errors_joint);
        r.get(inf.threshold_intervals);
        if (r.get_bool()) {
            ThresholdBootstrap& b = inf.threshold_bootstrap.emplace();
            b.level = r.get_double();
            std::vector<std::optional<ThresholdInterval>> intervals;
            r.get(intervals);
            for (auto& v : intervals) b.thresholds.push_back({v, std::nullopt, 0, {}});
        }
        check_shapes(m);

        if (r.get_bool()) {
            Forecast& f = input.forecast.emplace();
            for (int* v : {&f.origin, &f.paths, &f.horizon, &f.diverged_paths}) *v = r.get_small(0, 1 << 30);
            f.cancelled = r.get_bool();
            f.stopped_at_delay = r.get_bool();
            f.steps.resize(r.get_size(7 * sizeof(double)));
            for (ForecastStep& s : f.steps) {
                s.mean = r.get_optional();
                for (double* v : {&s.median, &s.lower80, &s.upper80, &s.lower95, &s.upper95}) *v = r.get_double();
                s.diverged = r.get_small(0, 1 << 30);
            }
            if (f.horizon > kMaxForecastHorizon || f.steps.size() > static_cast<std::size_t>(f.horizon))
                throw Refused("a forecast longer than its horizon");
        }
        if (!r.done()) throw Refused("bytes after the end");
        return input;
    } catch (const Refused& e) {
        error = e.what();
        return std::nullopt;
    }
}

bool valid_picture_name(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view ending = name.substr(dot);
    if (ending != ".png" && ending != ".svg") return false;
    for (const char c : name.substr(0, dot))
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    return name.front() != '-';
}

std::string encode_pictures(std::span<const Picture> pictures) {
    Writer w(kPicturesMagic);
    w.put_int(static_cast<std::int64_t>(pictures.size()));
    for (const Picture& p : pictures) {
        w.put(p.name);
        w.put(p.bytes);
    }
    return w.take();
}

std::optional<std::vector<Picture>> decode_pictures(std::string_view bytes, std::string& error) {
    try {
        Reader r(bytes, kPicturesMagic);
        std::vector<Picture> pictures(r.get_size(2 * sizeof(std::int64_t)));
        for (Picture& p : pictures) {
            p.name = r.get_string();
            if (!valid_picture_name(p.name)) throw Refused("a picture name that is not a plain chart name");
            p.bytes = r.get_string();
        }
        if (!r.done()) throw Refused("bytes after the end");
        return pictures;
    } catch (const Refused& e) {
        error = e.what();
        return std::nullopt;
    }
}

}  // namespace gorva::charts
