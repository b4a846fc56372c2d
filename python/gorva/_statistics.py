"""Every statistic of an analysis through one mechanism: by its name (its key in the JSON
object of ``gorva-batch --json``), as the JSON holds it or as a pandas DataFrame. Nothing here
names a particular statistic but the model's own keys, so a statistic the engine adds to its JSON
is reachable at once.
"""

from __future__ import annotations

import copy as _copy
import math as _math

# The keys of the analysis object that belong to the run itself; every other key is a statistic.
_RUN_KEYS = frozenset(("settings", "seed", "texts", "series_variance", "fitness", "best_fitness", "candidates",
                       "refine", "model", "statistics_seed", "messages", "files", "notes",
                       "model_choice"))
# The statistics kept in the model object, when asked for.
_MODEL_KEYS = ("threshold_intervals", "robust_standard_errors", "threshold_intervals_bootstrap")


def names(analysis: dict) -> list:
    """The statistics an analysis (its JSON object) holds, in the JSON's order; none that is null."""
    model = analysis.get("model") or {}
    held = [k for k in _MODEL_KEYS if model.get(k) is not None]
    return held + [k for k, v in analysis.items() if k not in _RUN_KEYS and v is not None]


def value(analysis: dict, name: str):
    """The JSON value of one statistic (a fresh copy); ValueError when the analysis has none."""
    model = analysis.get("model") or {}
    if name in _MODEL_KEYS:
        v = model.get(name)
    elif name in _RUN_KEYS:
        raise ValueError(f"{name}: not a statistic")
    else:
        v = analysis.get(name)
    if v is None:
        raise ValueError(f"{name}: not asked for, or not computed (see the messages)")
    return _copy.deepcopy(v)


def _cell(v):
    return _math.nan if v is None else v


def _flat_table(table):
    """A table of the JSON (one row per regime) row after row, None as NaN."""
    return [_cell(v) for row in table for v in row]


def _is_table(v):
    return isinstance(v, list) and all(isinstance(row, list) for row in v)


def frame(v, coefficient_names=()):
    """A statistic's JSON value as a pandas DataFrame.

    A list of objects gives one row per object. An object gives one row per item of its longest
    lists (those lists are the columns; tables laid out like the coefficients become one row per
    coefficient, labelled by ``coefficient_names``); an object without lists gives one row. The
    other members of an object are kept in ``frame.attrs``.
    """
    import pandas as pd

    if isinstance(v, list):
        if all(isinstance(item, dict) for item in v):
            return pd.DataFrame(v)
        if all(item is None or isinstance(item, list) for item in v):
            width = max((len(item) for item in v if item is not None), default=0)
            return pd.DataFrame([[_math.nan] * width if item is None else [_cell(x) for x in item] for item in v])
        return pd.DataFrame({"value": [_cell(item) for item in v]})
    if not isinstance(v, dict):
        return pd.DataFrame({"value": [_cell(v)]})
    lists = {k: item for k, item in v.items() if isinstance(item, list)}
    if not lists:
        out = pd.DataFrame([{k: _cell(item) for k, item in v.items() if not isinstance(item, dict)}])
        out.attrs.update({k: item for k, item in v.items() if isinstance(item, dict)})
        return out
    tables = {k: item for k, item in lists.items()
              if _is_table(item) and coefficient_names and len(_flat_table(item)) == len(coefficient_names)}
    if tables:
        out = pd.DataFrame({k: _flat_table(item) for k, item in tables.items()}, index=list(coefficient_names))
        columns = tables
    else:
        length = max(len(item) for item in lists.values())
        columns = {k: item for k, item in lists.items() if len(item) == length}
        if len(columns) == 1 and all(isinstance(item, dict) for item in next(iter(columns.values()))):
            out = pd.DataFrame(next(iter(columns.values())))
        else:
            out = pd.DataFrame({k: [_cell(x) for x in item] for k, item in columns.items()})
    out.attrs.update({k: item for k, item in v.items() if k not in columns})
    return out
