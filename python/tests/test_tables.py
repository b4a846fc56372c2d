"""Course files that are tables, and the threshold variable: the series' lag, its change or another
column, read from a table or given as values."""

import datetime
import pickle

import numpy as np
import pytest

import gorva
from test_gorva import QUICK, batch_args

FIRST_DAY = datetime.date(2000, 1, 3)
ROWS = 600


def day(k):
    """The date of value k (0-based) of the table: one a day."""
    return str(FIRST_DAY + datetime.timedelta(days=k))


@pytest.fixture(scope="module")
def data(examples):
    """The rate (the example series) and another variable, signal, row by row."""
    x = gorva.read_series(examples / "ExchangeRate.txt")[:ROWS]
    w = np.round(np.sin(np.arange(ROWS) * 0.37) + 0.3 * x, 6)
    return x, w


def write_table(path, x, w):
    with open(path, "w") as f:
        f.write("date,rate,signal\n")
        for k, (a, b) in enumerate(zip(x, w)):
            f.write(f"{day(k)},{a!r},{b!r}\n")
    return path


@pytest.fixture
def table(tmp_path, data):
    return write_table(tmp_path / "prices.csv", *data)


READS = [
    # column, start, the column's values, the index of the first value
    ("rate", None, 0, 0),
    (2, 3, 0, 2),
    ("2", "2000-01-05", 0, 2),
    ("signal", "2000-03-01", 1, 58),  # across 29 February
    (3, str(ROWS), 1, ROWS - 1),
]


@pytest.mark.parametrize("column,start,which,first", READS)
def test_read_table_by_name_or_number_from_a_start(table, data, column, start, which, first):
    c = gorva.read_course(table, column=column, start=start)
    assert c.values.dtype == np.float64
    assert c.values.tolist() == data[which][first:].tolist()
    assert c.dates == [day(k) for k in range(first, ROWS)]
    values, dates = c
    assert gorva.read_series(table, column, start).tolist() == values.tolist()


def test_read_other_layouts(tmp_path, examples):
    files = {
        "quoted.tsv": '"level"\t"other, note"\n1.5\t2\n2.5\t"3"\n',
        "semicolons.csv": "a;b\n1;2\n3;4\n5;6\n",
        "plain_rows.csv": "1,2\n3,4\n",
    }
    for name, text in files.items():
        (tmp_path / name).write_text(text)
    plain = examples / "ExchangeRate.txt"
    everything = gorva.read_series(plain)
    cases = [
        (tmp_path / "quoted.tsv", "other, note", None, [2.0, 3.0]),
        (tmp_path / "semicolons.csv", 2, 2, [4.0, 6.0]),
        (tmp_path / "plain_rows.csv", 1, None, [1.0, 3.0]),
        (plain, None, 3, everything[2:].tolist()),
        (plain, 1, None, everything.tolist()),
    ]
    for path, column, start, values in cases:
        c = gorva.read_course(path, column, start)
        assert (c.values.tolist(), c.dates) == (values, []), path


def test_read_errors_name_the_file_line_column_and_cell(tmp_path, table, examples):
    def broken(name, line, cells):
        """The table with line `line` (1-based, the header is line 1) replaced."""
        lines = table.read_text().splitlines()
        lines[line - 1] = cells
        path = tmp_path / name
        path.write_text("\n".join(lines) + "\n")
        return str(path)

    bad = broken("bad.csv", 4, "2000-01-05,n/a,0.5")
    empty = broken("empty.csv", 3, "2000-01-04, ,0.5")
    short = broken("short.csv", 5, "2000-01-06")
    quote = broken("quote.csv", 2, '2000-01-03,1"5,0.5')
    t = str(table)
    cases = [
        (bad, "rate", None, f'{bad} line 4, column rate: "n/a" is not a finite number'),
        (empty, 2, None, f"{empty} line 3, column rate: empty cell"),
        (short, "signal", None, f"{short} line 5, column signal: no cell"),
        (quote, "rate", None, f"{quote} line 2: a quote is out of place"),
        (t, None, None, f"{t} is a table: choose its column (date, rate, signal)"),
        (t, "volume", None, f'{t} has no column "volume" (date, rate, signal)'),
        (t, 4, None, f'{t} has no column "4" (date, rate, signal)'),
        (t, "rate", "1999-12-31", f'start: "1999-12-31" is not a value number (1 to {ROWS}) nor a date of the file'),
        (t, "rate", ROWS + 1, f'start: "{ROWS + 1}" is not a value number (1 to {ROWS}) nor a date of the file'),
        (examples / "ExchangeRate.txt", None, 0, 'start: "0" is not a value number (1 to 1974)'),
        (tmp_path / "none.csv", "rate", None, f"File {tmp_path / 'none.csv'} could not be opened"),
    ]
    for path, column, start, text in cases:
        with pytest.raises(ValueError) as e:
            gorva.read_course(path, column, start)
        assert str(e.value) == text
    # Another column of the same table is read well; a run reading the bad column, as the series or
    # as the threshold variable, fails with the same text.
    assert len(gorva.read_series(bad, "signal")) == ROWS
    for settings in ({"column": "rate"}, {"column": "signal", "threshold_variable": "column:rate"}):
        with pytest.raises(ValueError) as e:
            gorva.search(bad, seed=1, **QUICK, **settings)
        assert str(e.value) == cases[0][3]


# The threshold variables, each through gorva-batch on the table, the module on the table and the
# module on the values.
KINDS = [
    ("lag", {}),
    ("difference", {"threshold_variable": "difference", "delay": 2}),
    ("column", {"threshold_variable": "column:signal", "delay": 2}),
]


def without_dates(d):
    return {k: v for k, v in d.items() if k != "dates"}


@pytest.mark.parametrize("kind,settings", KINDS, ids=[k[0] for k in KINDS])
def test_table_and_values_give_gorva_batch_models(batch, data, tmp_path, monkeypatch, kind, settings):
    x, w = data
    folder = tmp_path / "batch"
    folder.mkdir()
    write_table(folder / "prices.csv", x, w)
    settings = dict(QUICK, column="rate", **settings)
    code, out, err, _ = batch("--seed", "5", "--forecast", "4", "--forecast-paths", "200", "--linearity-test", "9",
                              *batch_args(dict(settings, course_file="prices.csv")), files=())
    assert code == 0, err

    monkeypatch.chdir(folder)
    from_table = gorva.search("prices.csv", seed=5, **settings)
    assert from_table.to_dict() == out["model"]
    assert from_table.dates == [day(k) for k in range(500)]
    column = settings.pop("column")
    assert column == "rate"
    # The first 500 of the 600 values, as gorva-batch reads them by default.
    from_values = gorva.search(x, seed=5, threshold_values=w if kind == "column" else None, n_observations=450,
                               **settings)
    assert without_dates(from_values.to_dict()) == without_dates(out["model"])
    assert from_values.dates == []

    # The values z is read from: the series, its change (the first repeating the second), the signal.
    series = x[:500]
    change = np.diff(series, prepend=np.nan)
    change[0] = change[1]
    source = {"lag": series, "difference": change, "column": w[:500]}[kind]
    for model in (from_table, from_values):
        assert model.threshold_variable == settings.get("threshold_variable", "lag")
        assert model.threshold_source.tolist() == source.tolist()

    # The statistics: the forecast stops at the delay when z is another column.
    steps = 2 if kind == "column" else 4
    assert len(out["forecast"]["steps"]) == steps
    assert out["forecast"].get("stopped_at_delay", False) == (kind == "column")
    for model, dates in ((from_table, [s["date"] for s in out["forecast"]["steps"]]), (from_values, [])):
        f = model.forecast(4, paths=200)
        assert f["stopped_at_delay"] == (kind == "column") and not f["cancelled"]
        assert f["dates"] == dates
        for key in ("median", "lower80", "upper80", "lower95", "upper95"):
            assert f[key].tolist() == [s[key] for s in out["forecast"]["steps"]]
        test = model.linearity_test(9)
        assert {k: test[k] for k in out["linearity"]} == out["linearity"]

    # The fit at a threshold that z takes: gorva-batch's model, from the table and from the values.
    thresholds = [float(source[100])]
    code, out, err, _ = batch(*batch_args(dict(settings, column="rate", course_file="prices.csv", select_model=0,
                                               n_thresholds=1, user_thresholds=thresholds)), files=())
    assert code == 0, err
    fitted = gorva.fit("prices.csv", thresholds, column="rate", **settings)
    assert fitted.to_dict() == out["model"]
    again = gorva.fit(x, thresholds, threshold_values=w if kind == "column" else None, n_observations=450,
                      **settings)
    assert without_dates(again.to_dict()) == without_dates(out["model"])
    assert again.thresholds.tolist() == thresholds


def test_threshold_values_errors(data, table, examples):
    x, w = data
    plain = examples / "ExchangeRate.txt"
    column = {"threshold_variable": "column:signal"}
    cases = [
        (lambda: gorva.search(x, seed=1, **column),
         "threshold_variable column:signal: give the other column's values as threshold_values"),
        (lambda: gorva.fit(x, [w[10]], **column),
         "threshold_variable column:signal: give the other column's values as threshold_values"),
        (lambda: gorva.search(x, seed=1, threshold_values=w[:-1], **column),
         f"threshold_values: {ROWS - 1} values for a series of {ROWS}"),
        (lambda: gorva.search(x[:550], seed=1, threshold_values=w, **column),
         f"threshold_values: {ROWS} values for a series of 550"),
        (lambda: gorva.search(x, seed=1, threshold_values=np.where(np.arange(ROWS) == 6, np.inf, w), **column),
         "threshold_values: element 7 is not a finite number"),
        (lambda: gorva.search(x, seed=1, threshold_values=np.stack([w, w]), **column),
         "threshold_values must be one-dimensional"),
        (lambda: gorva.search(x, seed=1, threshold_values=w),
         "threshold_values: only with threshold_variable column:NAME"),
        (lambda: gorva.search(x, seed=1, threshold_values=w, threshold_variable="difference"),
         "threshold_values: only with threshold_variable column:NAME"),
        (lambda: gorva.search(table, seed=1, threshold_values=w, column="rate", **column),
         "threshold_values: read from the course file"),
        (lambda: gorva.search(table, seed=1, column="rate", threshold_variable="column:volume"),
         f'{table} has no column "volume" (date, rate, signal)'),
        (lambda: gorva.search(plain, seed=1, threshold_variable="column:2"),
         f"threshold_variable column:2: {plain} is not a table"),
        (lambda: gorva.search(table, seed=1, course_file="other.csv"), "course_file: given by x"),
        (lambda: gorva.search(x, seed=1, column="rate"), "column: only with a course file, not with values"),
        (lambda: gorva.fit(x, [x[10]], start="2"), "start: only with a course file, not with values"),
        (lambda: gorva.search(x, seed=1, threshold_variable="level"),
         "threshold_variable: lag, difference or column:NAME"),
    ]
    for call, text in cases:
        with pytest.raises(ValueError) as e:
            call()
        assert str(e.value) == text
    # With n_observations given, values behind the T values read are not checked, in either series.
    tail = np.append(w[:500], [np.nan] * (ROWS - 500))
    assert gorva.search(x, seed=1, threshold_values=tail, n_observations=450, **column, **QUICK).fitness > 0


def first_layout(state):
    """The pickled state of the first layout (the model's values in a tuple of tuples, no
    threshold source) holding the values of a state of today's layout (the model by member name)."""
    m, run, f = state[1], state[2], state[1]["fit_input"]
    return (1, m["settings"],
            tuple(m[k] for k in ("bounds", "thresholds", "order", "n_eff", "regime_counts", "coefficients", "series",
                                 "one_step_predictions", "residuals", "holdout_predictions", "holdout_errors")),
            tuple(m[k] for k in ("residual_variance", "aic", "naic", "mse", "ljung_box", "fitness",
                                 "regime_variance", "r_square")),
            tuple(f[k] for k in ("n", "p_max", "delay", "min_obs", "first_t", "constant_option", "criterion")),
            tuple(m["inference." + k] for k in ("ssr", "degrees_of_freedom", "standard_errors", "t_values", "p_values",
                                                "joint_degrees_of_freedom", "threshold_standard_errors",
                                                "standard_errors_joint")),
            run,
            (m["inference.level_slope_covariance"],
             [None if v is None else (v["lower"], v["upper"]) for v in m["inference.threshold_intervals"]],
             m["dates"]))


@pytest.mark.parametrize("kind,settings", KINDS, ids=[k[0] for k in KINDS])
def test_pickles_keep_the_threshold_variable(data, table, kind, settings):
    x, w = data
    model = gorva.search(table, seed=3, column="rate", **QUICK, **settings)
    copy = pickle.loads(pickle.dumps(model))
    assert copy.threshold_variable == model.threshold_variable
    assert copy.threshold_source.tolist() == model.threshold_source.tolist()
    assert copy.to_dict() == model.to_dict() and copy.dates == model.dates
    assert copy.summary() == model.summary()
    for a, b in ((copy.forecast(4, 50, seed=2), model.forecast(4, 50, seed=2)),
                 (copy.linearity_test(5, seed=2), model.linearity_test(5, seed=2))):
        assert {k: np.asarray(v).tolist() for k, v in a.items()} == {k: np.asarray(v).tolist() for k, v in b.items()}

    # The state of the first layout had no threshold source: the lag's and the change's are made
    # again from the series; another column's cannot be.
    state = list(first_layout(model._result.__getstate__()))
    old = gorva._gorva.Result.__new__(gorva._gorva.Result)
    if kind == "column":
        with pytest.raises(ValueError, match="the threshold variable's values are missing"):
            old.__setstate__(tuple(state))
        return
    old.__setstate__(tuple(state))
    assert old.threshold_source.tolist() == model.threshold_source.tolist()
    assert old.forecast(3, 50, 2)["median"].tolist() == model.forecast(3, 50, seed=2)["median"].tolist()
