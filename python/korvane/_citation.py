"""The software's entry for citing Korvane: the same as CITATION.cff's and
the R package's citation("korvane")."""

import textwrap

from . import _core

TITLE = "Korvane: interval estimates for a binomial proportion in the presence of ties"
AUTHOR = "The Korvane developers"
YEAR = "2026"
URL = "https://korvane.invalid/korvane"


def citation():
    """How to cite Korvane: the reference as text, and as a BibTeX entry.

    Please also cite the original reference of the interval method you
    used, and for korvane.diff those of the two-group method; CITATION.cff
    in Korvane's source lists them.
    """
    version = _core.__version__
    return (
        "To cite the korvane package in publications use:\n"
        "\n"
        + textwrap.fill(f"{AUTHOR} ({YEAR}). {TITLE}. Version {version}, <{URL}>.", width=72,
                        initial_indent="  ", subsequent_indent="  ") + "\n"
        "\n"
        "A BibTeX entry for LaTeX users is\n"
        "\n"
        "  @Manual{,\n"
        f"    title = {{{TITLE}}},\n"
        f"    author = {{{{{AUTHOR}}}}},\n"
        f"    year = {{{YEAR}}},\n"
        f"    note = {{Version {version}}},\n"
        f"    url = {{{URL}}},\n"
        "  }\n"
        "\n"
        "Please also cite the original reference of the interval method you\n"
        "used, and for korvane.diff those of the two-group method;\n"
        "CITATION.cff in Korvane's source lists them.\n")
