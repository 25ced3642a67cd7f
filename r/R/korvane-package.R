#' korvane: interval estimates for a binomial proportion in the presence of ties
#'
#' The engine, checks and messages of the Korvane worksheet and korvane-cli
#' in R: \code{\link{interval}} for the intervals of given counts,
#' \code{\link{interval_test}} for the p-values whose inversion they are,
#' \code{\link{interval_diff}} for two groups, \code{\link{coverage}} for
#' coverage and expected width under the tie model, \code{\link{plan}} for
#' sample sizes, and \code{\link{interval_methods}} for the methods and
#' their options.
#'
#' @keywords internal
"_PACKAGE"
