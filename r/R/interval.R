#' @useDynLib korvane, .registration = TRUE
#' @importFrom Rcpp evalCpp
NULL

# The options of the methods, in the method table's order: each is read by
# one method only.
method_options <- function() unlist(.methods()$options)

#' The interval methods
#'
#' The twelve methods of the Korvane worksheet, in the order of its method
#' group.
#'
#' @return A data.frame with one row per method and the columns
#'   \describe{
#'     \item{name}{the name for \code{interval(method = )} and korvane-cli}
#'     \item{caption}{the worksheet's name of the method}
#'     \item{code}{the method code}
#'     \item{family}{\code{"exact"}, \code{"bayesian"}, \code{"wald"} or
#'       \code{"score"}}
#'     \item{continuity_correction}{whether \code{cc = TRUE} applies to it}
#'     \item{options}{the arguments the method needs, separated by commas}
#'   }
#' @examples
#' interval_methods()[, c("name", "family", "options")]
#' @export
interval_methods <- function() {
  table <- .methods()
  data.frame(name = table$name, caption = table$caption, code = table$code,
             family = table$family,
             continuity_correction = table$continuity_correction,
             options = vapply(table$options, paste, "", collapse = ","),
             stringsAsFactors = FALSE)
}

# Numbers, or NA alone (R's NA is logical): anything else is refused.
as_numbers <- function(x, name) {
  if (is.factor(x) || !(is.numeric(x) || (is.logical(x) && all(is.na(x)))))
    stop(name, " must hold numbers, not values of class ", class(x)[1], ".",
         call. = FALSE)
  as.numeric(x)
}

as_names <- function(x, name) {
  if (is.factor(x)) x <- as.character(x)
  if (!is.character(x) || anyNA(x))
    stop(name, " must hold names (character, no NA).", call. = FALSE)
  x
}

# R's recycling: every argument to the length of the longest, none at all
# when one is empty.
recycle <- function(columns) {
  lengths <- lengths(columns)
  n <- if (any(lengths == 0L)) 0L else max(lengths)
  if (n > 0L && any(n %% lengths != 0L))
    warning("longer object length is not a multiple of shorter object length",
            call. = FALSE)
  lapply(columns, rep_len, length.out = n)
}

#' Interval estimates for a binomial proportion in the presence of ties
#'
#' Each of the \code{ties + 1} ways of splitting the ties between successes
#' and failures is taken as equally likely (unless \code{tie_model} says
#' otherwise); the method's tail probability is averaged over them and both limits are found by 20 bisection steps,
#' exactly as korvane-cli and the Korvane worksheet compute them.
#'
#' Every argument is vectorised, and the arguments are recycled to a
#' common length by R's rules: one row of the result per element (with
#' \code{method = "all"}, one per method it takes). A number is read as the
#' shortest decimal that gives the same double, the way korvane-cli reads the
#' same decimal typed on its command line, so that both give the same limits
#' bit for bit.
#'
#' A row the worksheet would refuse (a count that is not a whole number of
#' 0 or more, a level outside (0, 1), a missing value, a method check) has
#' \code{NA} limits and the worksheet's message in \code{error}; the other
#' rows are computed as usual.
#'
#' @param successes,failures,ties Counts S, F and T: whole numbers, 0 or
#'   more, with S + F + T at least 1 and below 2147483647. \code{NA} refuses
#'   its row. \code{successes} may also be a data.frame whose columns (named
#'   as the arguments) stand for the arguments not given otherwise.
#' @param level Confidence (or credibility) level, strictly between 0 and 1;
#'   for a one-sided bound strictly between 0.5 and 1. \code{NA} is the
#'   default level, 0.95, as a blank level cell is in korvane-cli's batch.
#' @param method A method's name (see \code{\link{interval_methods}}), or
#'   \code{"all"}: each element of \code{"all"} gives one row per method
#'   its options can compute, in the worksheet's order, as korvane-cli's
#'   \code{-m all} takes them: every method without options, and a method
#'   with options once one of its own is given (\code{NA}: not given; one
#'   given without the others refuses that method's row, naming what is
#'   missing). Each method takes the options that are its own, and the
#'   continuity correction where it applies.
#' @param sides \code{"two"} for the two-sided interval; \code{"lower"} for a
#'   lower bound B (the interval [B, 1]) or \code{"upper"} for an upper bound
#'   B ([0, B]), each found at the tail target 1 - level.
#' @param cc The standard continuity correction, 0.5 / n: \code{TRUE} only for
#'   the methods \code{"wald"}, \code{"agresti-coull"} and \code{"wilson"}.
#' @param nominal_successes,nominal_sample_size,c1 Nominal number of
#'   successes, nominal sample size and continuity correction C1 of
#'   \code{"tailored-wald"}.
#' @param c2 Continuity correction C2 of \code{"tailored-score"}, in [0, 1).
#' @param c3 Weighting factor C3 of \code{"tailored-exact"}, in [0, 1), at
#'   least the tail target: (1 - level) / 2 for two sides, 1 - level for one.
#' @param prior_a,prior_b Parameters a and b (0 or more) of the beta prior of
#'   \code{"user-beta"}.
#'
#'   A method option is needed by, and only by, its method. An \code{NA}
#'   element of an option stands for an option not given, as an empty cell
#'   does in a batch file of korvane-cli.
#' @param tie_model How the \code{ties + 1} splits of the ties between
#'   successes and failures are weighed. \code{NULL} or \code{"uniform"}
#'   (the default): each split equally likely, the tie average of
#'   korvane-cli and the worksheet. \code{"binomial"}: split k weighs
#'   C(T, k) tie_theta^k (1 - tie_theta)^(T - k), for a user who knows how
#'   ties fall. \code{"bound"}: the union of the split intervals, [lower
#'   limit of (S, F + T), upper limit of (S + T, F)], whose coverage is at
#'   least the method's own however the ties fall. \code{"drop"}: the ties
#'   left out, the method's interval of (S, F) for the share of successes
#'   among the non-ties, its point S / (S + F). \code{NA} stands for a
#'   row that gives none.
#' @param tie_theta The probability, from 0 to 1, that a tie lies above the
#'   threshold; for, and only for, \code{tie_model = "binomial"}. A text
#'   \code{"LO:HI"} (such as \code{"0.3:0.7"}) is a range of theta: the union
#'   of the binomial intervals over it, as korvane-cli's
#'   \code{--tie-theta LO:HI}; the result then has \code{point_high}, the
#'   estimate at the high end, after \code{point}, and \code{tie_theta_high}.
#'
#'   A row that breaks a rule of the tie model (an unknown name, a
#'   binomial model without its theta, a theta for another model, a theta
#'   outside [0, 1]) is refused with korvane-cli's message in \code{error}.
#' @param precision \code{"grid"} (the default): the 20 bisection steps, each
#'   limit an odd multiple of 2^-21. \code{"full"}: the same tie average and
#'   tail target solved to the precision of a double, exactly 0 or 1 where
#'   the tie average at that end already meets the target, so that a
#'   rare-event limit of 2.5e-7 keeps its digits. Only with the uniform tie
#'   model: a row asking for \code{"full"} with another is refused.
#' @param keep Names of columns of a data.frame given as \code{successes}
#'   that are carried through to the result unread. The data.frame's
#'   columns are read by korvane-cli's batch rules: a name matches in any
#'   case and with blanks or tabs around it, and a column that no argument
#'   reads and \code{keep} does not name is refused, naming it.
#' @return A data.frame with one row per case and method and the columns
#'   \code{method}, \code{successes}, \code{failures}, \code{ties},
#'   \code{level} (as given), \code{lower}, \code{upper}, \code{point} (the
#'   point estimate: (S + T/2) / n, or the tie model's own) and \code{error} (\code{NA}, or the reason
#'   the row was refused, its lines separated by \code{"\n"}). A one-sided
#'   bound has its open end exactly 0 or 1. Where the lower limit comes out
#'   above the upper one (the tailored Wald form can do so), the limits stand
#'   as computed with a warning naming the cause. With \code{tie_model} or
#'   \code{tie_theta} given, also the columns \code{tie_model} (\code{"uniform"}
#'   for a row that gives none) and \code{tie_theta}.
#' @examples
#' interval(12, 30, 6, method = "wilson")
#' interval(c(12, 0), c(30, 20), c(6, 0), method = "clopper-pearson")
#' interval(5, 3, 2, method = "all", c3 = 0.05)
#' # a missing count refuses its row only
#' interval(c(4, NA), 10, 2)
#' interval(0, 20, method = "clopper-pearson", sides = "upper")
#' # ties weighed as if each lay above the threshold with probability 0.8
#' interval(5, 3, 10, method = "wilson", tie_model = c("uniform", "binomial", "bound"),
#'          tie_theta = c(NA, 0.8, NA))
#' # a rare-event limit to its last digits
#' interval(1, 99999, method = "clopper-pearson", precision = "full")
#' @export
interval <- function(successes, failures, ties = 0, level = 0.95,
                     method = "jeffreys", sides = "two", cc = FALSE,
                     nominal_successes = NULL, nominal_sample_size = NULL,
                     c1 = NULL, c2 = NULL, c3 = NULL, prior_a = NULL,
                     prior_b = NULL, tie_model = NULL, tie_theta = NULL,
                     precision = "grid", keep = NULL) {
  given <- list(successes = successes,
                failures = if (!missing(failures) || !is.data.frame(successes)) failures,
                ties = ties, level = level, method = method, sides = sides,
                cc = cc, nominal_successes = nominal_successes,
                nominal_sample_size = nominal_sample_size, c1 = c1, c2 = c2,
                c3 = c3, prior_a = prior_a, prior_b = prior_b,
                tie_model = tie_model, tie_theta = tie_theta,
                precision = precision)
  columns <- element_columns(given, c(
    failures = missing(failures), ties = missing(ties), level = missing(level),
    method = missing(method), sides = missing(sides), cc = missing(cc),
    precision = missing(precision)), keep)

  option_names <- method_options()
  result <- .interval_rows(columns$successes, columns$failures, columns$ties,
                           columns$level, columns$method, columns$sides,
                           columns$cc, columns[option_names], columns$tie_model,
                           columns$tie_theta, columns$precision)
  if (result$crossed > 0)
    warning(if (length(result$lower) > 1)
              paste0("Row ", result$first_crossed, ": "),
            result$warning,
            if (result$crossed > 1)
              paste0(" The limits cross at ", result$crossed, " rows."),
            call. = FALSE)
  rows <- data.frame(method = columns$method, successes = columns$successes,
                     failures = columns$failures, ties = columns$ties,
                     level = columns$level, lower = result$lower,
                     upper = result$upper, point = result$point,
                     error = result$error, stringsAsFactors = FALSE)
  if (is.character(columns$tie_theta)) {
    # A range's estimate at its high end, after point.
    rows <- data.frame(rows[c("method", "successes", "failures", "ties", "level",
                              "lower", "upper", "point")],
                       point_high = result$point_high, error = result$error,
                       stringsAsFactors = FALSE)
  }
  with_kept(with_tie_model(rows, columns, !is.null(tie_model) || !is.null(tie_theta)),
            columns)
}

# The arguments of interval() and interval_test() as columns of one length.
# A data.frame given as successes stands, by its columns, for the arguments
# not given (absent: missing, or NULL where NULL is the default). Every
# argument is checked and recycled by R's rules; an option, tie_model and
# tie_theta not given are NA. Each row of method "all" becomes one row per
# method, with the options and the correction that are the method's own.
element_columns <- function(given, absent, keep = NULL) {
  option_names <- method_options()
  by_default <- c(option_names, "tie_model", "tie_theta")
  stopifnot(all(by_default %in% names(given)))
  data <- NULL
  if (!is.null(keep) && !is.data.frame(given$successes))
    stop("keep names columns of a data.frame given as successes, and successes is none.",
         call. = FALSE)
  if (is.data.frame(given$successes)) {
    data <- given$successes
    read <- frame_columns(data, names(given), keep)
    keys <- read$keys
    if (!"successes" %in% keys)
      stop("The data.frame has no column successes.", call. = FALSE)
    given$successes <- data[[match("successes", keys)]]
    if (absent[["failures"]] && !"failures" %in% keys)
      stop("The data.frame has no column failures.", call. = FALSE)
    for (name in setdiff(names(given), "successes")) {
      unset <- if (name %in% by_default) is.null(given[[name]]) else absent[[name]]
      if (unset && name %in% keys) given[name] <- list(data[[match(name, keys)]])
    }
    given$.row <- seq_len(nrow(data))
    kept <- read$kept
  }

  columns <- list(successes = as_numbers(given$successes, "successes"),
                  failures = as_numbers(given$failures, "failures"),
                  ties = as_numbers(given$ties, "ties"))
  if ("p0" %in% names(given)) columns$p0 <- as_numbers(given$p0, "p0")
  columns$level <- as_numbers(given$level, "level")
  columns$method <- as_names(given$method, "method")
  columns$sides <- as_names(given$sides, "sides")
  if (!is.logical(given$cc) || anyNA(given$cc))
    stop("cc must be TRUE or FALSE.", call. = FALSE)
  columns$cc <- given$cc
  columns$precision <- as_names(given$precision, "precision")
  for (name in option_names[!vapply(given[option_names], is.null, TRUE)])
    columns[[name]] <- as_numbers(given[[name]], name)
  if (!is.null(given$tie_model))
    columns$tie_model <- as_model_names(given$tie_model, "tie_model")
  if (!is.null(given$tie_theta))
    columns$tie_theta <- if (is.character(given$tie_theta) && any(grepl(":", given$tie_theta)))
      given$tie_theta  # ranges "LO:HI", read by korvane-cli's rule
    else as_numbers(given$tie_theta, "tie_theta")
  if (!is.null(data)) columns$.row <- given$.row
  columns <- recycle(columns)
  rows <- length(columns$successes)
  for (name in setdiff(option_names, names(columns)))
    columns[[name]] <- rep(NA_real_, rows)
  if (is.null(columns$tie_model)) columns$tie_model <- rep(NA_character_, rows)
  if (is.null(columns$tie_theta)) columns$tie_theta <- rep(NA_real_, rows)

  table <- .methods()
  unknown <- setdiff(unique(columns$method), c(table$name, "all"))
  if (length(unknown) > 0L)
    stop("Unknown method \"", unknown[1], "\". The methods are: ",
         paste(table$name, collapse = ", "), ", or all.", call. = FALSE)

  # A missing level is the default level, as a blank level cell is in
  # korvane-cli's batch.
  columns$level[is.na(columns$level)] <- 0.95

  # "all" takes the methods the row's options can compute, as korvane-cli's
  # all does.
  expand <- columns$method == "all"
  if (any(expand)) {
    given <- matrix(vapply(option_names, function(name) !is.na(columns[[name]][expand]),
                           logical(sum(expand))),
                    nrow = sum(expand))
    taken <- .methods_of_all(given)
    counts <- rep(1L, length(expand))
    counts[expand] <- lengths(taken)
    rows <- rep(seq_along(expand), counts)
    columns <- lapply(columns, `[`, rows)
    expanded <- expand[rows]
    each <- unlist(taken)
    columns$method[expanded] <- table$name[each]
    columns$cc[expanded] <- columns$cc[expanded] &
      table$continuity_correction[each]
    owner <- rep(seq_along(table$name), lengths(table$options))
    for (k in seq_along(option_names)) {
      foreign <- expanded
      foreign[expanded] <- each != owner[k]
      columns[[option_names[k]]][foreign] <- NA_real_
    }
  }
  if (!is.null(data)) attr(columns, "kept") <- data[kept][columns$.row, , drop = FALSE]
  columns
}

# The columns of a data.frame as korvane-cli's batch reads a header: names
# match whatever their case and the blanks around them; a column that no
# argument reads is refused unless keep names it. Returns the matched names
# (keys) and the names of the columns kept.
frame_columns <- function(data, arguments, keep) {
  readable <- setdiff(arguments, ".row")
  keys <- tolower(trimws(names(data), whitespace = "[ \t]"))
  if (!is.null(keep) && (!is.character(keep) || anyNA(keep)))
    stop("keep must hold column names (character, no NA).", call. = FALSE)
  keep_keys <- tolower(trimws(keep, whitespace = "[ \t]"))
  twice <- keys[duplicated(keys) & keys %in% c(readable, keep_keys)]
  if (length(twice) > 0L)
    stop(.column_refusal("twice", names(data)[match(twice[1], keys)], character()),
         call. = FALSE)
  for (k in seq_along(keep)) {
    if (!keep_keys[k] %in% keys)
      stop(.column_refusal("kept_missing", keep[k], character()), call. = FALSE)
    if (keep_keys[k] %in% readable)
      stop(.column_refusal("kept_input", keep[k], character()), call. = FALSE)
  }
  unknown <- which(!keys %in% c(readable, keep_keys))
  if (length(unknown) > 0L) {
    columns <- c(.input_columns(), setdiff(readable, .input_columns()))
    stop(.column_refusal("unknown", trimws(names(data)[unknown[1]], whitespace = "[ \t]"),
                         columns), call. = FALSE)
  }
  clash <- keep[keep_keys %in% c("lower", "upper", "point", "error", "p_value", "p_lower",
                                 "p_upper")]
  if (length(clash) > 0L)
    stop("keep cannot carry a column named \"", clash[1], "\": the result has a column ",
         "of that name. Rename the column in the data.frame.", call. = FALSE)
  list(keys = keys, kept = names(data)[match(keep_keys, keys)])
}

# The kept columns of a data.frame beside a result's rows.
with_kept <- function(result, columns) {
  kept <- attr(columns, "kept")
  if (is.null(kept) || ncol(kept) == 0L) return(result)
  rownames(kept) <- NULL
  cbind(result, kept)
}

# Names of the tie models, NA for a row that gives none.
as_model_names <- function(x, name) {
  if (is.factor(x)) x <- as.character(x)
  if (is.logical(x) && all(is.na(x))) x <- as.character(x)
  if (!is.character(x))
    stop(name, " must hold names (character; NA: not given).", call. = FALSE)
  x
}

# The tie model of each row as a result names it, where one was asked for:
# tie_model ("uniform" where the row gives none) and tie_theta.
with_tie_model <- function(result, columns, asked) {
  if (!asked) return(result)
  result$tie_model <- ifelse(is.na(columns$tie_model), "uniform",
                             columns$tie_model)
  theta <- columns$tie_theta
  if (is.character(theta)) {
    # The ends of a range (a single theta is its own low end), as numbers.
    ends <- strsplit(ifelse(is.na(theta), NA_character_, theta), ":", fixed = TRUE)
    result$tie_theta <- suppressWarnings(as.numeric(vapply(ends, `[`, "", 1L)))
    result$tie_theta_high <- suppressWarnings(as.numeric(vapply(ends, function(e)
      if (length(e) > 1L) e[2L] else NA_character_, "")))
  } else {
    result$tie_theta <- theta
  }
  result
}
