/*
 * Turns a model with its optional forecast, and a list of pictures, into byte streams and back.
 * Writer and Reader are mirror images: nothing in a stream names a field, so both must visit the
 * same values in the same order and width, and a change to one needs the same change in the other.
 * Reader checks sizes as it goes, check_shapes then compares the tables of the decoded model with
 * one another, and both report trouble by throwing Refused. The two decoders catch it and hand its
 * text back through `error`.
 */
#include "charts/chart_input.hpp"

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <type_traits>

#include "report/model_schema.hpp"

namespace gorva::charts {

namespace {

// Reader compares the whole line, number included, so raising the number when the layout changes
// makes the two sides refuse each other instead of misreading.
constexpr std::string_view kInputMagic = "GORVA-CHART-INPUT 2\n";
constexpr std::string_view kPicturesMagic = "GORVA-CHART-PICTURES 1\n";

// A refused stream; caught at the top of each decoder and turned into its reason.
struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Every value as its bytes: numbers and enumerations as 8 bytes, a string or a list as its
// length and its items, an optional as a flag and its value when present, a record member by
// member in the schema's order (report/model_schema.hpp), the settings by their tables.
class Writer {
public:
    explicit Writer(std::string_view magic) : out_(magic) {}
    void put_int(std::int64_t v) { put_raw(v); }
    // "ab" becomes 8 bytes holding 2, then the 2 characters: 10 bytes in all.
    void put(const std::string& s) {
        put_int(static_cast<std::int64_t>(s.size()));
        out_ += s;
    }
    template <class T>
    void value(const T& v) {
        // The order of the branches matters. A string also has size(), so without its own earlier
        // branch "ab" would be written as a list of characters, 8 bytes for the length and 8 for
        // each, which get_string could not read back.
        if constexpr (std::is_same_v<T, double>) {
            put_raw(v);
        } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
            put_int(static_cast<std::int64_t>(v));
        } else if constexpr (std::is_same_v<T, std::string>) {
            put(v);
        } else if constexpr (std::is_same_v<T, Settings>) {
            put_settings(v);
        } else if constexpr (requires { v.has_value(); }) {
            // The flag is a full 8 bytes, so an absent double takes 8 bytes and a present one 16.
            value(v.has_value());
            if (v) value(*v);
        } else if constexpr (requires { v.size(); }) {
            put_int(static_cast<std::int64_t>(v.size()));
            for (const auto& item : v) value(item);
        } else {
            // Recurses into the members through the schema; adding or moving one there changes the
            // stream on both sides without an edit here.
            schema::for_each_member(v, [&](const char*, const auto& member) { value(member); });
        }
    }
    // Moves the buffer out, so this has to be the last call on a Writer.
    std::string take() { return std::move(out_); }

private:
    // Every setting by its table, in the tables' order.
    void put_settings(const Settings& s) {
        // get_settings walks the same tables in the same order and reads every field that is not
        // text back as a double.
        for (const auto fields : {model_fields(), input_fields()})
            for (const auto& f : fields)
                if (f.kind == FieldKind::Text)
                    put(*model_text(s.model, f.name));
                else
                    value(f.get(s.model));
        for (const auto& f : ga_fields()) value(f.get(s.ga));
        put_int(s.model_set);
        put_int(s.ga_set);
    }
    template <class T>
    void put_raw(T v) {
        // The bytes are copied in the machine's own order, so both programs must run on the same
        // kind of machine. Copying bits also keeps NaN and infinities intact.
        char bytes[sizeof v];
        std::memcpy(bytes, &v, sizeof v);
        out_.append(bytes, sizeof v);
    }
    std::string out_;
};

class Reader {
public:
    Reader(std::string_view bytes, std::string_view magic) : in_(bytes) {
        // substr shortens itself on a stream smaller than the magic, so such a stream compares
        // unequal and is refused here.
        if (in_.substr(0, magic.size()) != magic) throw Refused("not a chart stream of this version");
        in_.remove_prefix(magic.size());
    }
    std::int64_t get_int() { return get_raw<std::int64_t>(); }
    int get_small(int lo, int hi) {
        // Both limits are allowed values. The test is made on 64 bits before narrowing: 4294967297
        // cast to a 32-bit int first would pass as 1.
        const std::int64_t v = get_int();
        if (v < lo || v > hi) throw Refused("a count out of range");
        return static_cast<int>(v);
    }
    std::string get_string() {
        const std::size_t n = get_size(1);
        std::string s(in_.substr(0, n));
        in_.remove_prefix(n);
        return s;
    }
    // A count of items each at least `item_bytes` long: never more than what is left.
    std::size_t get_size(std::size_t item_bytes) {
        const std::int64_t n = get_int();
        // Dividing what is left avoids a product that could overflow. With 40 bytes left and items
        // of 8, a count of 5 passes and 6 is refused. `item_bytes` must not be zero.
        if (n < 0 || static_cast<std::uint64_t>(n) > in_.size() / item_bytes) throw Refused("a length past the end");
        return static_cast<std::size_t>(n);
    }
    template <class T>
    void value(T& v) {
        if constexpr (std::is_same_v<T, double>) {
            v = get_raw<double>();
        } else if constexpr (std::is_same_v<T, int>) {
            v = get_small(-(1 << 30), 1 << 30);
        } else if constexpr (std::is_same_v<T, bool>) {
            // Any number other than 0 or 1 is refused, so a shifted stream is likely to be noticed
            // at a flag.
            v = get_small(0, 1) == 1;
        } else if constexpr (std::is_enum_v<T>) {
            // The schema's range is checked before the cast, so a value outside it does not become
            // an enumerator.
            v = static_cast<T>(get_small(schema::EnumRange<T>::lo, schema::EnumRange<T>::hi));
        } else if constexpr (std::is_same_v<T, long long>) {
            v = get_int();
        } else if constexpr (std::is_same_v<T, std::string>) {
            v = get_string();
        } else if constexpr (std::is_same_v<T, Settings>) {
            get_settings(v);
        } else if constexpr (requires { v.has_value(); }) {
            // A present value is built empty in place and then filled; an absent one clears
            // whatever `v` held.
            bool present = false;
            value(present);
            if (present)
                value(v.emplace());
            else
                v.reset();
        } else if constexpr (requires { v.resize(0); }) {
            // Every item takes at least 8 bytes.
            v.resize(get_size(sizeof(std::int64_t)));
            // The count has been checked against the bytes left before the resize, so a false
            // length cannot ask for an unbounded list.
            for (auto& item : v) value(item);
        } else {
            schema::for_each_member(v, [&](const char*, auto& member) { value(member); });
        }
    }
    // The decoders ask this last, to refuse a stream that goes on after its final value.
    bool done() const { return in_.empty(); }

private:
    // Two fields swapped against put_settings would be assigned to each other without an error, as
    // most settings are plain doubles on the stream.
    void get_settings(Settings& s) {
        for (const auto fields : {model_fields(), input_fields()})
            for (const auto& f : fields)
                if (f.kind == FieldKind::Text)
                    *model_text(s.model, f.name) = get_string();
                else
                    f.set(s.model, get_raw<double>());
        for (const auto& f : ga_fields()) f.set(s.ga, get_raw<double>());
        s.model_set = get_small(0, 1 << 30);
        s.ga_set = get_small(0, 1 << 30);
    }
    template <class T>
    T get_raw() {
        // Must come before the copy, which would otherwise read beyond the view.
        if (in_.size() < sizeof(T)) throw Refused("the stream ends early");
        T v;
        std::memcpy(&v, in_.data(), sizeof v);
        in_.remove_prefix(sizeof v);
        return v;
    }
    std::string_view in_;
};

// The shapes the charts index: a stream that passes cannot make them read out of bounds.
void check_shapes(const PublishedModel& m) {
    const std::size_t R = m.coefficients.size();
    const auto T = m.series.size();
    const auto row = static_cast<std::size_t>(2 * (m.order + 1));
    // R regimes need R - 1 thresholds and R + 1 bounds: 3 regimes go with 2 thresholds and 4
    // bounds. coefficient_chart reads bounds i and i + 1 for each regime.
    if (m.order < 0 || m.order > 1000 || R < 1 || m.thresholds.size() + 1 != R || m.bounds.size() != R + 1)
        throw Refused("the regimes do not match the thresholds");
    // A row holds order + 1 levels, then as many slopes. For order 2 that is 6 entries, and
    // lag_coefficient reads entry k and entry 3 + k.
    for (const auto& c : m.coefficients)
        if (c.size() != row) throw Refused("a coefficient row of the wrong length");
    if (m.fit_input.n < 1 || static_cast<std::size_t>(m.fit_input.n) > T || m.fit_input.first_t < 0 ||
        m.fit_input.first_t > m.fit_input.n || m.fit_input.delay < 0)
        throw Refused("the sample does not match the values");
    // The threshold source must cover every value and the dates all or none, while predictions and
    // residuals may be shorter than the series.
    if (m.threshold_source.size() != T || (!m.dates.empty() && m.dates.size() != T) ||
        m.one_step_predictions.size() > T || m.residuals.size() > T || m.holdout_predictions.size() > T)
        throw Refused("a column does not match the values");
    // An empty table is accepted, since lag_coefficient_se then takes the missing entries as 0; a
    // partly filled one is not.
    for (const auto* table : {&m.inference.standard_errors, &m.inference.level_slope_covariance})
        if (!table->empty() && table->size() != R) throw Refused("a table does not match the regimes");
    for (const auto& r : m.inference.standard_errors)
        if (r.size() != row) throw Refused("a standard error row of the wrong length");
    // lag_coefficient_se reads entries 0 to order, so order + 1 are needed; extra ones are let
    // through.
    for (const auto& r : m.inference.level_slope_covariance)
        if (r.size() < row / 2) throw Refused("a covariance row of the wrong length");
    // Fewer are allowed: regime_chart draws the intervals only when the two counts agree.
    if (m.inference.threshold_intervals.size() > m.thresholds.size())
        throw Refused("more intervals than thresholds");
    // The level test is written as a negation so that NaN, which fails both comparisons, is
    // refused too.
    if (const auto& b = m.inference.threshold_bootstrap;
        b && (b->thresholds.size() > m.thresholds.size() || !(b->level > 0.0 && b->level < 1.0)))
        throw Refused("bootstrap intervals that do not match the thresholds");
}

}  // namespace

std::string encode_chart_input(const PublishedModel& m, const Forecast* forecast) {
    Writer w(kInputMagic);
    w.value(m);
    // A null forecast is written as a flag of 0 with nothing after it.
    w.value(forecast != nullptr);
    if (forecast) w.value(*forecast);
    return w.take();
}

std::optional<ChartInput> decode_chart_input(std::string_view bytes, std::string& error) {
    try {
        Reader r(bytes, kInputMagic);
        ChartInput input;
        r.value(input.model);
        // The model has to be complete before its tables can be compared with each other.
        check_shapes(input.model);
        bool has_forecast = false;
        r.value(has_forecast);
        if (has_forecast) {
            Forecast& f = input.forecast.emplace();
            r.value(f);
            if (f.horizon > kMaxForecastHorizon || f.steps.size() > static_cast<std::size_t>(f.horizon))
                throw Refused("a forecast longer than its horizon");
            // Reading an int lets negative numbers through, so these are tested separately.
            for (const int v : {f.origin, f.paths, f.diverged_paths})
                if (v < 0) throw Refused("a count out of range");
        }
        if (!r.done()) throw Refused("bytes after the end");
        return input;
    } catch (const Refused& e) {
        // Only Refused is turned into a reason; another exception, such as bad_alloc, goes on to
        // the caller.
        error = e.what();
        return std::nullopt;
    }
}

bool valid_picture_name(std::string_view name) {
    // Splits at the last dot, and the stem may hold no other: "acf-2.png" passes, while "a.b.svg",
    // ".png" and "../x.png" fail.
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view ending = name.substr(dot);
    if (ending != ".png" && ending != ".svg") return false;
    for (const char c : name.substr(0, dot))
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    // The name cannot be empty here, because a dot was found after its first character.
    return name.front() != '-';
}

// Names are not checked on this side; a bad one makes decode_pictures refuse the whole list.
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
        // A picture takes at least its two length fields, 16 bytes, so 40 bytes left allow a count
        // of 2 at most. A count of 0 is valid here, and write_charts turns it into a failure.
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
