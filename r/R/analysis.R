# One finite number, for the arguments of the analyses that take one value.
scalar <- function(x, name) {
  if (!is.numeric(x) || length(x) != 1L || !is.finite(x))
    stop(name, " must be one finite number.", call. = FALSE)
  as.numeric(x)
}

# The constants of the methods for the analyses, by their names here: the
# tailored Wald form's nominal quantities are given as what they add to
# every outcome. NA where not given.
analysis_constants <- function(values) {
  names(values)[names(values) == "nominal_successes"] <- "added_successes"
  names(values)[names(values) == "nominal_sample_size"] <- "added_sample_size"
  vapply(names(values), function(name) {
    value <- values[[name]]
    if (is.null(value)) NA_real_ else scalar(value, name)
  }, 0)
}

constants_of <- function(added_successes, added_sample_size, c1, c2, c3,
                         prior_a, prior_b) {
  given <- list(nominal_successes = added_successes,
                nominal_sample_size = added_sample_size, c1 = c1, c2 = c2,
                c3 = c3, prior_a = prior_a, prior_b = prior_b)
  analysis_constants(given[method_options()])
}

one_flag <- function(x, name) {
  if (!is.logical(x) || length(x) != 1L || is.na(x))
    stop(name, " must be TRUE or FALSE.", call. = FALSE)
  x
}

# tie_model and tie_theta of an analysis: one value each, NA where not
# given.
one_model <- function(tie_model, tie_theta) {
  list(name = if (is.null(tie_model)) NA_character_ else one_name(tie_model, "tie_model"),
       theta = if (is.null(tie_theta)) NA_real_ else {
         if (!is.numeric(tie_theta) || length(tie_theta) != 1L || is.na(tie_theta))
           stop("tie_theta must be one number.", call. = FALSE)
         as.numeric(tie_theta)
       })
}

# The interval's tie model in an analysis's result, where one was asked
# for: tie_model, and tie_theta for the binomial model.
add_tie_model <- function(result, model) {
  if (is.na(model$name) && is.na(model$theta)) return(result)
  name <- if (is.na(model$name)) "uniform" else model$name
  result$tie_model <- rep(name, nrow(result))
  if (name == "binomial") result$tie_theta <- rep(model$theta, nrow(result))
  result
}

one_name <- function(x, name) {
  if (!is.character(x) || length(x) != 1L || is.na(x))
    stop(name, " must be one name.", call. = FALSE)
  x
}

#' Coverage and expected width under the tie model
#'
#' Each of the \code{n} observations is independently a success, a failure
#' or a tie, with probabilities pi_s, pi_f and pi_t (\code{tie_rate}). A
#' tie's underlying value lies above the threshold with probability
#' \code{theta}, so the true proportion is p = pi_s + theta pi_t; for each p,
#' pi_s = p - theta pi_t and pi_f = 1 - pi_t - pi_s, and the proportions from
#' theta pi_t to 1 - pi_t + theta pi_t can be reached.
#'
#' Coverage is the exact sum over all outcomes (S, F, T) of the multinomial
#' probability times [L <= p <= U]; expected width is the same sum of U - L
#' (for a one-sided bound: of the distance from the point estimate
#' (S + T/2) / n to the bound). Each outcome's interval is computed once and
#' serves every p; the outcomes are shared among all cores. With ties there
#' are (n + 1)(n + 2) / 2 outcomes and the work grows as n^3.
#'
#' The beta(0,0) prior gives no interval when S = 0 or F = 0, a
#' user-defined prior none where a single computation refuses it: the
#' probability of those outcomes is \code{no_interval}, and coverage and
#' width are then taken over the other outcomes.
#'
#' @param method One or more method names (see
#'   \code{\link{interval_methods}}), or \code{"all"}: then a method whose
#'   constants are not given is left out, with a message.
#' @param n Number of observations, a whole number from 1 to 2000.
#' @param p The true proportions, each one the tie model can reach; by
#'   default 0, 0.01, ..., 1, keeping those it can reach.
#' @param level Confidence level.
#' @param tie_rate Probability of a tie, in [0, 1).
#' @param theta Probability that a tie lies above the threshold, in [0, 1].
#' @param sides \code{"two"}, \code{"lower"} or \code{"upper"}.
#' @param cc The standard continuity correction (\code{"wald"},
#'   \code{"agresti-coull"}, \code{"wilson"}).
#' @param added_successes,added_sample_size,c1 \code{"tailored-wald"}: its
#'   nominal successes are S + added_successes and its nominal sample size
#'   n + added_sample_size for every outcome (2, 4 and C1 = 0 give
#'   Agresti-Coull at 0.95).
#' @param c2 C2 of \code{"tailored-score"}.
#' @param c3 C3 of \code{"tailored-exact"}.
#' @param prior_a,prior_b The prior of \code{"user-beta"}.
#' @param precision Each outcome's limits on the grid of 2^-21 (\code{"grid"},
#'   the default) or solved in full (\code{"full"}, see
#'   \code{\link{interval}}); full costs about a hundred times as much. Only
#'   with the uniform tie model.
#' @param tie_model,tie_theta The interval's own tie model (see
#'   \code{\link{interval}}), apart from the data's \code{theta}: how each
#'   outcome's interval weighs its ties' splits. One value each; a refusal
#'   (korvane-cli's message) stops the call.
#' @return A data.frame with the columns \code{method}, \code{n},
#'   \code{level}, \code{sides}, \code{tie_rate}, \code{theta}, \code{p},
#'   \code{coverage}, \code{expected_width} and \code{no_interval}: one row
#'   per method and proportion, the same numbers as korvane-cli's
#'   \code{coverage} command. With a tie model asked for, also
#'   \code{tie_model}, and \code{tie_theta} for the binomial one.
#' @examples
#' coverage(c("wald", "wilson"), n = 30, p = c(0.1, 0.3, 0.5))
#' coverage("jeffreys", n = 20, p = 0.4, tie_rate = 0.2)
#' # the same data, each interval the union of its split intervals
#' coverage("jeffreys", n = 20, p = 0.4, tie_rate = 0.2, tie_model = "bound")
#' @export
coverage <- function(method, n, p = NULL, level = 0.95, tie_rate = 0,
                     theta = 0.5, sides = "two", cc = FALSE,
                     added_successes = NULL, added_sample_size = NULL,
                     c1 = NULL, c2 = NULL, c3 = NULL, prior_a = NULL,
                     prior_b = NULL, precision = "grid", tie_model = NULL,
                     tie_theta = NULL) {
  method <- as_names(method, "method")
  if (length(method) == 0L) stop("Name at least one method.", call. = FALSE)
  if (!is.null(p)) {
    p <- as_numbers(p, "p")
    if (length(p) == 0L) stop("p holds no proportion.", call. = FALSE)
  }
  model <- one_model(tie_model, tie_theta)
  result <- .coverage(method, scalar(n, "n"), p, scalar(level, "level"),
                      scalar(tie_rate, "tie_rate"), scalar(theta, "theta"),
                      one_name(sides, "sides"), one_flag(cc, "cc"),
                      constants_of(added_successes, added_sample_size, c1, c2,
                                   c3, prior_a, prior_b),
                      one_name(precision, "precision"), model$name, model$theta)
  add_tie_model(result, model)
}

#' Sample-size plans: the smallest n whose interval is narrow enough
#'
#' Every n from 1 up is tried in turn, so that no smaller n is missed where
#' the width rises again with n (exact methods and rounded counts make it
#' saw-tooth).
#'
#' By default the width is computed at the expected counts: T = round(n pi_t) and S = round(n pi_s), halves rounded up,
#' F = n - S - T, with pi_t the tie rate and pi_s = proportion - theta pi_t;
#' an n whose counts leave out successes or failures although their
#' probability is positive does not qualify. The width is upper minus lower
#' limit; for \code{sides = "lower"} the point estimate minus the lower
#' bound, for \code{"upper"} the upper bound minus the point estimate.
#' \code{mean_width = TRUE} uses the expected width under the tie model
#' (see \code{\link{coverage}}) instead, for n up to 300.
#' \code{zero_failures = TRUE} gives the n after which zero failures (F = 0,
#' T = round(n pi_t), S = n - T) bound the failure proportion by at most
#' \code{width}, one-sided at the level: the rule of three, n near 3 / width
#' at 0.95, for Clopper-Pearson.
#'
#' Ties set a floor under the width: as n grows it tends to pi_t times the
#' level (two sides), not to 0. A width below the floor is refused with a
#' message naming it.
#'
#' @inheritParams coverage
#' @param method One method name.
#' @param width The width wanted (the bound, with \code{zero_failures}).
#' @param proportion The expected true proportion (not with
#'   \code{zero_failures}).
#' @param sides \code{"two"}, \code{"lower"} or \code{"upper"}; not with
#'   \code{zero_failures}, whose bound is one-sided.
#' @param mean_width Use the expected width under the tie model.
#' @param zero_failures The n after which zero failures bound the failure
#'   proportion by \code{width}.
#' @param max_n Where the search stops; by default 1000000, with ties 20000,
#'   with \code{mean_width} 300 (and at most that).
#' @param precision Each interval's limits on the grid of 2^-21 (\code{"grid"},
#'   the default) or solved in full (\code{"full"}, see
#'   \code{\link{interval}}); give \code{"full"} with \code{zero_failures}
#'   and a small width, whose bound is a rare-event bound. Only with the
#'   uniform tie model.
#' @param tie_model,tie_theta The interval's tie model, as for
#'   \code{\link{coverage}}.
#' @return A data.frame of one row with the columns \code{method},
#'   \code{level}, \code{sides}, \code{mode} (\code{"expected-counts"},
#'   \code{"mean-width"} or \code{"zero-failures"}), \code{target_width},
#'   \code{proportion}, \code{tie_rate}, \code{theta}, \code{n},
#'   \code{width} (the width reached at n), and at the expected counts
#'   \code{successes}, \code{failures}, \code{ties}, \code{lower},
#'   \code{upper} (\code{NA} for the mean width). The same numbers as
#'   korvane-cli's \code{plan} command. With a tie model asked for, also
#'   \code{tie_model}, and \code{tie_theta} for the binomial one.
#' @examples
#' plan("wilson", width = 0.1, proportion = 0.3)
#' plan("clopper-pearson", width = 0.05, zero_failures = TRUE)
#' plan("jeffreys", width = 0.2, proportion = 0.5, tie_rate = 0.1)
#' plan("jeffreys", width = 0.2, proportion = 0.5, tie_rate = 0.1,
#'      tie_model = "binomial", tie_theta = 0.3)
#' @export
plan <- function(method, width, proportion = NULL, level = 0.95, tie_rate = 0,
                 theta = 0.5, sides = "two", mean_width = FALSE,
                 zero_failures = FALSE, max_n = NULL, cc = FALSE,
                 added_successes = NULL, added_sample_size = NULL, c1 = NULL,
                 c2 = NULL, c3 = NULL, prior_a = NULL, prior_b = NULL,
                 precision = "grid", tie_model = NULL, tie_theta = NULL) {
  if (one_flag(mean_width, "mean_width") && one_flag(zero_failures, "zero_failures"))
    stop("mean_width and zero_failures exclude each other.", call. = FALSE)
  mode <- if (zero_failures) "zero-failures"
          else if (mean_width) "mean-width"
          else "expected-counts"
  model <- one_model(tie_model, tie_theta)
  row <- .plan(one_name(method, "method"), scalar(width, "width"),
               if (is.null(proportion)) NA_real_ else scalar(proportion, "proportion"),
               scalar(level, "level"), scalar(tie_rate, "tie_rate"),
               scalar(theta, "theta"), one_name(sides, "sides"), !missing(sides),
               mode, if (is.null(max_n)) NA_real_ else scalar(max_n, "max_n"),
               one_flag(cc, "cc"),
               constants_of(added_successes, added_sample_size, c1, c2, c3,
                            prior_a, prior_b),
               one_name(precision, "precision"), model$name, model$theta)
  add_tie_model(as.data.frame(row, stringsAsFactors = FALSE), model)
}
