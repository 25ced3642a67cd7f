#' The test whose inversion is the interval
#'
#' The p-values of p = p0 that match \code{\link{interval}}: each limit of
#' the interval is where a tail average of the method (over the splits of
#' the ties, as \code{tie_model} weighs them) crosses the tail target, and at
#' p0 the same averages are the one-sided p-values. \code{p_upper}, the
#' successes' tail average at p0, is small when p0 lies above the data (the
#' test against p < p0, whose inversion is the upper limit); \code{p_lower},
#' the failures' tail average at 1 - p0, is small when p0 lies below them
#' (against p > p0). The two-sided p-value is twice the smaller, at most 1.
#' For the Bayesian methods these are posterior probabilities:
#' \code{p_upper} that the proportion exceeds p0, \code{p_lower} that it
#' falls below p0. The same numbers as korvane-cli's \code{test} command.
#'
#' p0 lies inside the interval at level L exactly when \code{p_value} is at
#' least 1 - L (two sides; for \code{sides = "lower"} or \code{"upper"} the
#' one-sided p-value and bound), up to the grid of the limits: a limit is the
#' midpoint of the last of 20 bisection brackets, so that a p0 at least
#' 2^-20 from a limit is decided as the interval decides it.
#'
#' Every argument is vectorised and recycled as in \code{\link{interval}},
#' and a row is refused in the same way, with \code{NA} numbers and the
#' reason in \code{error}; a p0 outside (0, 1) or missing refuses its row.
#'
#' @inheritParams interval
#' @param p0 The proportion tested, strictly between 0 and 1.
#' @param level The level of the interval given beside the p-values; it also
#'   sets the tail target that some methods read (Agresti-Coull's z, the
#'   tailored exact form's weight). \code{NA} is the default level, 0.95, as a
#'   blank level cell is in korvane-cli's batch.
#' @param sides \code{"two"} for the two-sided p-value; \code{"lower"} for
#'   the test against p > p0 (\code{p_lower}), whose inversion is the lower
#'   bound; \code{"upper"} for the test against p < p0 (\code{p_upper}).
#' @return A data.frame with one row per case and method and the columns
#'   \code{method}, \code{successes}, \code{failures}, \code{ties},
#'   \code{p0}, \code{level}, \code{p_value} (the p-value for the sides),
#'   \code{p_lower}, \code{p_upper}, the interval's \code{lower},
#'   \code{upper} and \code{point}, and \code{error}; with a tie model
#'   asked for, also \code{tie_model} and \code{tie_theta}.
#' @examples
#' interval_test(12, 30, 6, p0 = 0.5, method = "clopper-pearson")
#' # p0 inside the 95% interval exactly where the p-value is 0.05 or more
#' interval_test(12, 30, 6, p0 = c(0.1, 0.2, 0.4, 0.5), method = "wilson")
#' interval_test(5, 3, 10, p0 = 0.3, tie_model = "binomial", tie_theta = 0.8)
#' @export
interval_test <- function(successes, failures, ties = 0, p0 = 0.5,
                          level = 0.95, method = "jeffreys", sides = "two",
                          cc = FALSE, nominal_successes = NULL,
                          nominal_sample_size = NULL, c1 = NULL, c2 = NULL,
                          c3 = NULL, prior_a = NULL, prior_b = NULL,
                          tie_model = NULL, tie_theta = NULL, keep = NULL) {
  given <- list(successes = successes,
                failures = if (!missing(failures) || !is.data.frame(successes)) failures,
                ties = ties, p0 = p0, level = level, method = method,
                sides = sides, cc = cc, nominal_successes = nominal_successes,
                nominal_sample_size = nominal_sample_size, c1 = c1, c2 = c2,
                c3 = c3, prior_a = prior_a, prior_b = prior_b,
                tie_model = tie_model, tie_theta = tie_theta,
                precision = "grid")
  columns <- element_columns(given, c(
    failures = missing(failures), ties = missing(ties), p0 = missing(p0),
    level = missing(level), method = missing(method), sides = missing(sides),
    cc = missing(cc), precision = FALSE), keep)

  result <- .test_rows(columns$successes, columns$failures, columns$ties,
                       columns$p0, columns$level, columns$method,
                       columns$sides, columns$cc, columns[method_options()],
                       columns$tie_model, columns$tie_theta)
  with_kept(with_tie_model(
    data.frame(method = columns$method, successes = columns$successes,
               failures = columns$failures, ties = columns$ties,
               p0 = columns$p0, level = columns$level,
               p_value = result$p_value, p_lower = result$p_lower,
               p_upper = result$p_upper, lower = result$lower,
               upper = result$upper, point = result$point,
               error = result$error, stringsAsFactors = FALSE),
    columns, !is.null(tie_model) || !is.null(tie_theta)), columns)
}
