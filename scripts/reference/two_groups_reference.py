#!/usr/bin/python3
"""Two groups by MOVER, computed apart from Korvane's engine and its formulas.

Each group's Wilson limits come from the closed form at 40 digits (mpmath,
z from mpmath's inverse error function); the difference from Newcombe's
method 10 and the ratio from MOVER-R (Donner and Zou 2012) in the form they
publish it, L = (p1 p2 - sqrt(...)) / (u2 (2 p2 - u2)), U = (p1 p2 +
sqrt(...)) / (l2 (2 p2 - l2)), where the library writes L with its root in
the denominator. Prints C++ table rows for tests/analysis/test_two_groups.cpp:
both groups' estimates and limits, then the difference's and the ratio's
limits (inf where l2 is 0).

Run: /usr/bin/python3 scripts/reference/two_groups_reference.py
"""
import mpmath

mpmath.mp.dps = 40

LEVEL = mpmath.mpf("0.95")
Z = mpmath.sqrt(2) * mpmath.erfinv(LEVEL)

# (x1, n1, x2, n2), no ties. Newcombe's Table II pairs, and an epinephrine
# trial's 7/34 against 1/34 (Perondi et al. 2004), as ratio examples.
CASES = [(56, 70, 48, 80), (9, 10, 3, 10), (6, 7, 2, 7), (5, 56, 0, 29),
         (7, 34, 1, 34), (0, 10, 5, 20), (3, 12, 12, 12)]


def wilson(x, n):
    p = mpmath.mpf(x) / n
    centre = p + Z * Z / (2 * n)
    half = Z * mpmath.sqrt(p * (1 - p) / n + Z * Z / (4 * n * n))
    scale = 1 + Z * Z / n
    return p, (centre - half) / scale, (centre + half) / scale


def main():
    for x1, n1, x2, n2 in CASES:
        p1, l1, u1 = wilson(x1, n1)
        p2, l2, u2 = wilson(x2, n2)
        dl = p1 - p2 - mpmath.sqrt((p1 - l1) ** 2 + (u2 - p2) ** 2)
        du = p1 - p2 + mpmath.sqrt((u1 - p1) ** 2 + (p2 - l2) ** 2)
        b = p1 * p2
        rl = (b - mpmath.sqrt(b * b - l1 * u2 * (2 * p1 - l1) * (2 * p2 - u2))) / (u2 * (2 * p2 - u2))
        if l2 > mpmath.mpf("1e-30"):
            ru = mpmath.nstr((b + mpmath.sqrt(b * b - u1 * l2 * (2 * p1 - u1) * (2 * p2 - l2)))
                             / (l2 * (2 * p2 - l2)), 22) + "L"
        else:
            ru = "kInf"
        numbers = [p1, l1, u1, p2, l2, u2, dl, du, rl]
        text = ", ".join(mpmath.nstr(v, 22, min_fixed=-30, max_fixed=30) + "L" for v in numbers)
        print(f"    {{{x1}, {n1}, {x2}, {n2}, {text}, {ru}}},")


if __name__ == "__main__":
    main()
