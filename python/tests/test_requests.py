"""The refusals every face shares (tests/data/request_refusals.txt): the same text as gorva-batch's,
raised as ValueError before the run."""

import pathlib
import re

import pytest

import gorva

ROOT = pathlib.Path(__file__).resolve().parents[2]


def _value(text):
    """A keyword's value from the table: a flag, a list of numbers, a number or a text."""
    if text is None:
        return True
    if "," in text:
        return [float(v) for v in text.split(",")]
    try:
        return int(text)
    except ValueError:
        try:
            return float(text)
        except ValueError:
            return text


def _named(text):
    pairs = {}
    for item in filter(None, (i.strip() for i in text.split(";"))):
        name, _, value = item.partition("=")
        pairs[name] = _value(value if "=" in item else None)
    return pairs


def _cases():
    for line in (ROOT / "tests" / "data" / "request_refusals.txt").read_text().splitlines():
        if line and not line.startswith("#"):
            settings, options, text = line.split("|")
            yield _named(settings), _named(options), text.strip()


@pytest.mark.parametrize("settings, options, text", list(_cases()))
def test_refusals_are_the_texts_of_every_face(examples, settings, options, text):
    lynx = gorva.read_series(examples / "LynxCanadian.txt")
    with pytest.raises(ValueError, match="^" + re.escape(text) + "$"):
        gorva.analyse(lynx, n_predictions=14, **options, **settings)
