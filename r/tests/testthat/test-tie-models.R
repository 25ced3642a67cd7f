# tie_model, tie_theta, precision and interval_test against korvane-cli's own
# numbers and messages (see scripts/r_reference.py).

full_precision_refusal <-
  "precision=\"full\" applies to the uniform tie model only: give one or the other."

test_that("tie models give korvane-cli's batch, values and refusals, in one call", {
  table <- read_reference("reference-tie-models.csv")
  arguments <- reference_arguments(table)
  arguments$tie_model <- ifelse(table$tie_model == "", NA_character_, table$tie_model)
  arguments$tie_theta <- numbers(table$tie_theta)
  refused <- table$error != ""
  expect_setequal(unique(table$tie_model[!refused]), c("binomial", "bound", "uniform"))
  result <- do.call(interval, arguments)
  expect_same_doubles(result$lower, numbers(table$lower))
  expect_same_doubles(result$upper, numbers(table$upper))
  expect_same_doubles(result$point, numbers(table$point))
  expect_identical(result$error, ifelse(refused, table$error, NA_character_))
  expect_identical(result$tie_model, ifelse(is.na(arguments$tie_model), "uniform",
                                            arguments$tie_model))
})

test_that("precision full, interval_test and the analyses' new arguments give korvane-cli's numbers", {
  files <- list(
    "reference-full.csv" = c("lower", "upper", "point"),
    "reference-tests.csv" = c("p_value", "p_lower", "p_upper", "lower", "upper", "point"))
  for (name in names(files)) {
    table <- read_reference(name)
    for (i in seq_len(nrow(table))) {
      result <- eval(parse(text = table$call[i]))
      expect_identical(result$error, NA_character_, label = table$call[i])
      for (field in files[[name]])
        expect_same_doubles(result[[field]], numbers(table[[field]][i]))
    }
  }
  # The coverage, plan and diff runs with a tie model or full precision are
  # among those test-reference.R compares.
  for (name in c("reference-coverage.csv", "reference-plans.csv", "reference-diff.csv"))
    expect_true(any(grepl("tie_model = \"binomial\"", read_reference(name)$call)) &&
                  any(grepl("precision = \"full\"", read_reference(name)$call)), label = name)
})

test_that("the defaults are the uniform tie average on the grid, their columns unchanged", {
  reference <- read_reference("reference-intervals.csv")
  arguments <- reference_arguments(reference)
  plain <- do.call(interval, arguments)
  expect_identical(names(plain), c("method", "successes", "failures", "ties", "level",
                                   "lower", "upper", "point", "error"))
  named <- do.call(interval, c(arguments, tie_model = "uniform", precision = "grid"))
  for (field in c("lower", "upper", "point", "error"))
    expect_identical(named[[field]], plain[[field]])
  expect_identical(names(coverage("wald", n = 5, p = 0.5)),
                   c("method", "n", "level", "sides", "tie_rate", "theta", "p",
                     "coverage", "expected_width", "no_interval"))
  expect_false("tie_model" %in% names(interval_diff(5, 3, 4, 4, method = "wilson")))
})

test_that("refusals carry korvane-cli's and korvane.test's words", {
  rows <- list(
    list(quote(interval(5, 3, 2, tie_model = "binomial", tie_theta = 0.3, precision = "full")),
         full_precision_refusal),
    list(quote(interval(5, 3, 2, tie_model = "bound", precision = "full")),
         full_precision_refusal),
    list(quote(interval_diff(5, 3, 4, 4, method = "wilson", tie_model = "bound",
                             precision = "full")), full_precision_refusal),
    list(quote(interval_diff(5, 3, 4, 4, method = "wilson", tie_theta = 0.3)),
         "tie_theta applies to tie_model binomial only."),
    list(quote(interval_test(5, 3, 2, p0 = 1)), "p0 must lie strictly between 0 and 1, not 1."),
    list(quote(interval_test(5, 3, 2, p0 = NA)), "p0 is missing."),
    list(quote(interval_test(5, 3, 2, tie_model = "binomial")),
         paste("tie_model binomial needs tie_theta THETA, the probability that a tie lies",
               "above the threshold (0 to 1), or a range LO:HI.")))
  for (row in rows) {
    result <- eval(row[[1]])
    expect_identical(result$error, row[[2]], label = deparse(row[[1]]))
    computed <- intersect(names(result), c("lower", "upper", "point", "p_value", "estimate"))
    expect_gte(length(computed), 3L)
    expect_true(all(is.na(unlist(result[computed]))))
  }
  stops <- list(
    list(quote(coverage("wilson", n = 10, tie_model = "bound", precision = "full")),
         full_precision_refusal),
    list(quote(plan("wilson", width = 0.2, proportion = 0.3, tie_model = "binomial",
                    tie_theta = 0.5, precision = "full")), full_precision_refusal),
    list(quote(coverage("wilson", n = 10, tie_model = "binomial", tie_theta = 2)),
         "tie_theta must lie from 0 to 1, not 2."),
    list(quote(plan("wilson", width = 0.2, proportion = 0.3, tie_model = "even")),
         "tie_model takes uniform, binomial, bound or drop, not \"even\"."),
    list(quote(interval(5, 3, precision = "exact")),
         "precision must be \"grid\" or \"full\", not \"exact\"."))
  for (row in stops)
    expect_error(eval(row[[1]]), row[[2]], fixed = TRUE, label = deparse(row[[1]]))
})

test_that("the test's p-value decides as the interval does, away from its limits", {
  cases <- list(
    list(12, 30, 6, method = "clopper-pearson", sides = "two", level = 0.95),
    list(12, 30, 6, method = "wilson", sides = "lower", level = 0.9),
    list(3, 40, 0, method = "jeffreys", sides = "upper", level = 0.99),
    list(5, 3, 10, method = "mid-p", sides = "two", level = 0.9, tie_model = "binomial",
         tie_theta = 0.8),
    list(5, 3, 10, method = "beta11", sides = "two", level = 0.95, tie_model = "bound"))
  p0 <- seq(0.01, 0.99, by = 0.0049)
  for (case in cases) {
    bounds <- do.call(interval, case)
    test <- do.call(interval_test, c(case, list(p0 = p0)))
    inside <- bounds$lower <= p0 & p0 <= bounds$upper
    clear <- abs(p0 - bounds$lower) >= 2^-20 & abs(p0 - bounds$upper) >= 2^-20
    expect_true(any(inside) && any(!inside))
    expect_identical((test$p_value >= 1 - case$level)[clear], inside[clear],
                     label = paste(case$method, case$sides))
    expect_identical(unique(c(test$lower, test$upper)), c(bounds$lower, bounds$upper))
  }
})

test_that("drop is the interval without the ties and a range gives both ends' estimates", {
  cases <- data.frame(s = c(58, 3, 0, 9), f = c(41, 5, 7, 0), t = c(21, 4, 12, 3))
  for (method in c("wilson", "clopper-pearson", "jeffreys", "wald")) {
    dropped <- interval(cases$s, cases$f, cases$t, method = method, tie_model = "drop")
    plain <- interval(cases$s, cases$f, 0, method = method)
    expect_identical(dropped$lower, plain$lower)
    expect_identical(dropped$upper, plain$upper)
    expect_identical(dropped$point, cases$s / (cases$s + cases$f))
    expect_identical(dropped$tie_model, rep("drop", nrow(cases)))
    range <- interval(cases$s, cases$f, cases$t, method = method, tie_model = "binomial",
                      tie_theta = "0.3:0.7")
    low <- interval(cases$s, cases$f, cases$t, method = method, tie_model = "binomial",
                    tie_theta = 0.3)
    high <- interval(cases$s, cases$f, cases$t, method = method, tie_model = "binomial",
                     tie_theta = 0.7)
    expect_identical(range$lower, low$lower)
    expect_identical(range$upper, high$upper)
    expect_identical(range$point, low$point)
    expect_identical(range$point_high, high$point)
    expect_identical(range$tie_theta, rep(0.3, nrow(cases)))
    expect_identical(range$tie_theta_high, rep(0.7, nrow(cases)))
    bound <- interval(cases$s, cases$f, cases$t, method = method, tie_model = "bound")
    whole <- interval(cases$s, cases$f, cases$t, method = method, tie_model = "binomial",
                      tie_theta = "0:1")
    expect_identical(whole$lower, bound$lower)
    expect_identical(whole$upper, bound$upper)
  }
  refused <- interval(0, 0, 5, method = "wilson", tie_model = "drop")
  expect_match(refused$error, "^The drop tie model leaves the ties out")
  reversed <- interval(5, 3, 2, method = "wilson", tie_model = "binomial", tie_theta = "0.7:0.3")
  expect_match(reversed$error, "^tie_theta takes a range from its low end")
})
