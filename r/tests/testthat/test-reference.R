# korvane-cli's own values and messages for every method, one-sided bounds
# and refusals (see scripts/r_reference.py).

reference <- read_reference("reference-intervals.csv")
arguments <- reference_arguments(reference)
refused <- reference$error != ""

test_that("the table reaches every method, computed and refused", {
  expect_setequal(reference$method[!refused], interval_methods()$name)
  expect_gt(sum(refused), 10)
})

test_that("one call over the whole table gives korvane-cli's doubles and messages", {
  result <- do.call(interval, arguments)
  expect_identical(nrow(result), nrow(reference))
  expect_identical(result$method, reference$method)
  expect_same_doubles(result$lower, numbers(reference$lower))
  expect_same_doubles(result$upper, numbers(reference$upper))
  expect_same_doubles(result$point, numbers(reference$point))
  expect_identical(result$error, ifelse(refused, reference$error, NA_character_))
})

test_that("each row on its own gives the same as in the table", {
  for (i in seq_len(nrow(reference))) {
    one <- lapply(arguments, `[`, i)
    given <- !vapply(one, function(x) is.numeric(x) && is.na(x), TRUE) |
      names(one) %in% c("successes", "failures", "ties", "level")
    result <- do.call(interval, one[given])
    expect_identical(nrow(result), 1L)
    expect_same_doubles(c(result$lower, result$upper, result$point),
                        numbers(c(reference$lower[i], reference$upper[i],
                                  reference$point[i])))
    expect_identical(result$error,
                     if (refused[i]) reference$error[i] else NA_character_)
  }
})

test_that("coverage gives korvane-cli's coverage rows", {
  table <- read_reference("reference-coverage.csv")
  for (call in unique(table$call)) {
    expected <- table[table$call == call, ]
    result <- eval(parse(text = call))
    expect_identical(result$method, expected$method, label = call)
    for (field in c("p", "coverage", "expected_width", "no_interval"))
      expect_same_doubles(result[[field]], numbers(expected[[field]]))
  }
})

test_that("plan gives korvane-cli's plans", {
  table <- read_reference("reference-plans.csv")
  for (i in seq_len(nrow(table))) {
    result <- eval(parse(text = table$call[i]))
    for (field in c("n", "width", "successes", "failures", "ties", "lower", "upper"))
      expect_same_doubles(result[[field]], numbers(table[[field]][i]))
  }
})

test_that("interval_diff gives korvane-cli's two-group intervals and refusals", {
  table <- read_reference("reference-diff.csv")
  fields <- c("estimate1", "lower1", "upper1", "estimate2", "lower2", "upper2",
              "estimate", "lower", "upper")
  for (i in seq_len(nrow(table))) {
    result <- eval(parse(text = table$call[i]))
    for (field in fields)
      expect_same_doubles(result[[field]], numbers(table[[field]][i]))
    expect_identical(result$error, if (table$error[i] == "") NA_character_ else table$error[i])
  }
})
