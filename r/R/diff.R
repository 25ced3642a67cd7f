#' Two groups: the difference or the ratio of two proportions
#'
#' Each group's estimate and limits are those \code{\link{interval}} gives
#' it with the method at the level (with ties, the tie average's: the
#' estimate (S + T/2) / n), and the two intervals are combined by recovering
#' each side's variance from them (MOVER):
#' \deqn{L = p_1 - p_2 - \sqrt{(p_1 - l_1)^2 + (u_2 - p_2)^2}}{L = p1 - p2 - sqrt((p1 - l1)^2 + (u2 - p2)^2)}
#' \deqn{U = p_1 - p_2 + \sqrt{(u_1 - p_1)^2 + (p_2 - l_2)^2}}{U = p1 - p2 + sqrt((u1 - p1)^2 + (p2 - l2)^2)}
#' With \code{"wilson"} this is the hybrid score interval for a difference.
#' The ratio takes the roots of the same recovery for p1 - R p2 (MOVER-R);
#' its upper limit is \code{Inf} where the second group's lower limit is 0,
#' unless the first group's upper limit is 0 too (then 0). On the grid the
#' engine's limits stop a bisection step (2^-21) short of 0 and 1, and the
#' construction takes such a limit as 0 or 1; where a group's interval then
#' lies at an end beyond its own estimate (3 of 10^8), both groups are
#' recovered from their limits solved in full. With \code{precision = "full"}
#' each limit is taken as it is. The two groups must be independent samples:
#' two shares of one panel, or a group against a subgroup of itself, give a
#' falsely narrow interval.
#'
#' Every argument is vectorised and recycled as in \code{\link{interval}}. A
#' row is refused, with \code{NA} results and the reason in \code{error},
#' where the interval form refuses a group or the method gives it no
#' interval (the message after the group's name), and for a ratio whose
#' second group has the proportion 0 with the upper limit 0 (every ratio
#' fits). A row that breaks a rule of the tie model or asks for
#' \code{precision = "full"} with a tie model other than the uniform one is
#' refused with the message of \code{\link{interval}}.
#'
#' @param successes1,failures1,ties1 The first group's counts.
#' @param successes2,failures2,ties2 The second group's counts.
#' @param method The method of each group's interval (see
#'   \code{\link{interval_methods}}).
#' @param level Confidence level; \code{NA} is the default level, 0.95, as a
#'   blank level cell is in korvane-cli's \code{diff --batch}.
#' @param ratio \code{TRUE} for the ratio p1 / p2 instead of the difference.
#' @param cc,nominal_successes,nominal_sample_size,c1,c2,c3,prior_a,prior_b
#'   The continuity correction and the method options, as in
#'   \code{\link{interval}}; they apply to both groups.
#' @param tie_model,tie_theta Each group's tie model, as in
#'   \code{\link{interval}}; each group's estimate is the model's own.
#' @param precision Each group's limits on the grid of 2^-21 (\code{"grid"},
#'   the default) or solved in full (\code{"full"}, uniform tie model only).
#'   A ratio whose second group has a small lower limit needs \code{"full"}
#'   to keep its fourth digit: 7 of 34 against 1 of 34 with \code{"wilson"}
#'   gives the upper limit 41.9729 on the grid, 41.9763 in full.
#' @return A data.frame with one row per element and the columns
#'   \code{contrast} (\code{"difference"} or \code{"ratio"}), \code{method},
#'   \code{level}, \code{successes1}, \code{failures1}, \code{ties1},
#'   \code{estimate1}, \code{lower1}, \code{upper1}, the same for the second
#'   group, \code{estimate}, \code{lower}, \code{upper} and \code{error}: the
#'   numbers of korvane-cli's \code{diff} command. A ratio's estimate p1 / 0
#'   is \code{Inf}, 0 / 0 is \code{NaN}. With \code{tie_model} or
#'   \code{tie_theta} given, also the columns \code{tie_model} and
#'   \code{tie_theta}, as in \code{\link{interval}}.
#' @examples
#' interval_diff(56, 14, 48, 32, method = "wilson")
#' interval_diff(20, 8, 9, 17, method = "jeffreys", ties1 = 6, ties2 = 6,
#'               ratio = TRUE)
#' # several studies at once; the second refused for its count 2.5
#' interval_diff(c(56, 2.5), 14, c(48, 30), 32, method = "clopper-pearson")
#' interval_diff(7, 27, 1, 33, method = "wilson", ratio = TRUE, precision = "full")
#' interval_diff(20, 8, 9, 17, method = "jeffreys", ties1 = 6, ties2 = 6,
#'               tie_model = "bound")
#' @export
interval_diff <- function(successes1, failures1, successes2, failures2, method,
                          ties1 = 0, ties2 = 0, level = 0.95, ratio = FALSE,
                          cc = FALSE, nominal_successes = NULL,
                          nominal_sample_size = NULL, c1 = NULL, c2 = NULL,
                          c3 = NULL, prior_a = NULL, prior_b = NULL,
                          tie_model = NULL, tie_theta = NULL,
                          precision = "grid") {
  options <- list(nominal_successes = nominal_successes,
                  nominal_sample_size = nominal_sample_size, c1 = c1, c2 = c2,
                  c3 = c3, prior_a = prior_a, prior_b = prior_b)
  option_names <- method_options()
  options <- options[option_names]
  columns <- list(successes1 = as_numbers(successes1, "successes1"),
                  failures1 = as_numbers(failures1, "failures1"),
                  ties1 = as_numbers(ties1, "ties1"),
                  successes2 = as_numbers(successes2, "successes2"),
                  failures2 = as_numbers(failures2, "failures2"),
                  ties2 = as_numbers(ties2, "ties2"),
                  level = as_numbers(level, "level"),
                  method = as_names(method, "method"),
                  precision = as_names(precision, "precision"))
  for (flag in c("ratio", "cc")) {
    value <- get(flag)
    if (!is.logical(value) || anyNA(value))
      stop(flag, " must be TRUE or FALSE.", call. = FALSE)
    columns[[flag]] <- value
  }
  given <- !vapply(options, is.null, TRUE)
  for (name in option_names[given])
    columns[[name]] <- as_numbers(options[[name]], name)
  if (!is.null(tie_model))
    columns$tie_model <- as_model_names(tie_model, "tie_model")
  if (!is.null(tie_theta))
    columns$tie_theta <- as_numbers(tie_theta, "tie_theta")
  columns <- recycle(columns)
  rows <- length(columns$successes1)
  # A missing level is the default level, as a blank level cell is in
  # korvane-cli's diff --batch.
  columns$level[is.na(columns$level)] <- 0.95
  for (name in option_names[!given])
    columns[[name]] <- rep(NA_real_, rows)
  if (is.null(columns$tie_model)) columns$tie_model <- rep(NA_character_, rows)
  if (is.null(columns$tie_theta)) columns$tie_theta <- rep(NA_real_, rows)
  unknown <- setdiff(unique(columns$method), .methods()$name)
  if (length(unknown) > 0L)
    stop("Unknown method \"", unknown[1], "\". The methods are: ",
         paste(.methods()$name, collapse = ", "), ".", call. = FALSE)

  result <- .diff_rows(columns$successes1, columns$failures1, columns$ties1,
                       columns$successes2, columns$failures2, columns$ties2,
                       columns$level, columns$method, columns$ratio, columns$cc,
                       columns[option_names], columns$tie_model,
                       columns$tie_theta, columns$precision)
  with_tie_model(data.frame(contrast = ifelse(columns$ratio, "ratio", "difference"),
             method = columns$method, level = columns$level,
             successes1 = columns$successes1, failures1 = columns$failures1,
             ties1 = columns$ties1, estimate1 = result$estimate1,
             lower1 = result$lower1, upper1 = result$upper1,
             successes2 = columns$successes2, failures2 = columns$failures2,
             ties2 = columns$ties2, estimate2 = result$estimate2,
             lower2 = result$lower2, upper2 = result$upper2,
             estimate = result$estimate, lower = result$lower,
             upper = result$upper, error = result$error,
             stringsAsFactors = FALSE),
    columns, !is.null(tie_model) || !is.null(tie_theta))
}
