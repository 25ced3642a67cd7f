test_that("arguments recycle to the longest, one row per element", {
  cases <- list(
    list(args = list(5, 3), rows = 1L),
    list(args = list(c(5, 6, 7), 3), rows = 3L),
    list(args = list(c(5, 6), c(3, 4, 1, 2)), rows = 4L),
    list(args = list(4, 6, 0, c(0.9, 0.95, 0.99)), rows = 3L),
    list(args = list(7, 3, 1, 0.95, "tailored-score", c2 = c(0, 0.1, 0.2)), rows = 3L),
    list(args = list(5, 3, 0, 0.95, "wilson", cc = c(FALSE, TRUE)), rows = 2L),
    list(args = list(5, 3, method = c("wald", "jeffreys"), sides = c("two", "upper", "lower", "two")),
         rows = 4L),
    list(args = list(numeric(0), 3), rows = 0L),
    list(args = list(5, 3, ties = integer(0)), rows = 0L))
  for (case in cases) {
    result <- do.call(interval, case$args)
    expect_s3_class(result, "data.frame")
    expect_identical(nrow(result), case$rows)
    expect_identical(names(result), c("method", "successes", "failures", "ties", "level",
                                      "lower", "upper", "point", "error"))
  }
})

test_that("each element is its own scalar call", {
  successes <- c(0, 3, 9, 4, 4, 1)
  ties <- c(2, 0, 5)
  c2 <- c(0, 0.3)
  result <- interval(successes, 6, ties, 0.9, "tailored-score", c2 = c2)
  for (i in seq_along(successes)) {
    one <- interval(successes[i], 6, ties[(i - 1) %% 3 + 1], 0.9, "tailored-score",
                    c2 = c2[(i - 1) %% 2 + 1])
    expect_identical(result[i, c("successes", "ties", "lower", "upper", "point")],
                     `row.names<-`(one[, c("successes", "ties", "lower", "upper", "point")], i))
  }
})

test_that("lengths that do not divide warn as R's arithmetic does", {
  expect_warning(result <- interval(c(1, 2, 3), c(4, 5)),
                 "longer object length is not a multiple of shorter object length")
  expect_identical(result$failures, c(4, 5, 4))
})

test_that("integer, logical NA and double counts are alike", {
  expect_identical(interval(5L, 3L, 2L), interval(5, 3, 2))
  expect_identical(interval(NA, 3)$error, interval(NA_real_, 3)$error)
})

test_that("a data.frame's columns stand for the arguments", {
  cases <- data.frame(successes = c(12, 0, 5), failures = c(30, 20, 3),
                      ties = c(6, 0, 2), method = c("wilson", "clopper-pearson", "user-beta"),
                      prior_a = c(NA, NA, 0.5), prior_b = c(NA, NA, 2))
  result <- interval(cases)
  expected <- rbind(interval(12, 30, 6, method = "wilson"),
                    interval(0, 20, 0, method = "clopper-pearson"),
                    interval(5, 3, 2, method = "user-beta", prior_a = 0.5, prior_b = 2))
  expect_identical(result, `row.names<-`(expected, NULL))
  # An argument given beside the data.frame takes the place of its column.
  expect_identical(interval(cases[1:2, ], level = 0.9)$level, c(0.9, 0.9))
})

test_that("all gives the methods each case's options can compute, in the worksheet's order", {
  result <- interval(c(5, 12), c(3, 30), c(2, 6), method = "all", c3 = 0.3, cc = TRUE,
                     prior_a = c(NA, 0.5))
  table <- interval_methods()
  first <- table$name[table$options == "" | table$name == "tailored-exact"]
  second <- table$name[table$options == "" | table$name %in% c("tailored-exact", "user-beta")]
  expect_identical(result$method, c(first, second))
  expect_identical(result$successes, rep(c(5, 12), c(length(first), length(second))))
  # Each method as asked for alone, with the options and correction that are its own.
  for (name in c("wald", "tailored-exact", "jeffreys")) {
    alone <- interval(c(5, 12), c(3, 30), c(2, 6), method = name,
                      c3 = if (name == "tailored-exact") 0.3,
                      cc = name == "wald")
    rows <- result$method == name
    expect_identical(result$lower[rows], alone$lower)
    expect_identical(result$upper[rows], alone$upper)
  }
  # One of a method's options brings it in, and its row says what is missing.
  expect_identical(result$error[result$method == "user-beta"], "The user-beta method needs prior_b.")
})

test_that("a missing level is the default level, as a blank level cell in a batch", {
  result <- interval(c(5, 12), c(3, 30), level = c(NA, 0.9), method = "wilson")
  expect_identical(result$level, c(0.95, 0.9))
  expect_identical(result$lower, interval(c(5, 12), c(3, 30), level = c(0.95, 0.9),
                                          method = "wilson")$lower)
  expect_true(all(is.na(result$error)))
})

test_that("a missing level of interval_diff is the default level, as in diff --batch", {
  result <- interval_diff(c(56, 9), 14, 48, 32, method = "wilson", level = c(NA, 0.9))
  expect_identical(result$level, c(0.95, 0.9))
  expected <- interval_diff(c(56, 9), 14, 48, 32, method = "wilson", level = c(0.95, 0.9))
  expect_identical(result[c("lower", "upper")], expected[c("lower", "upper")])
  expect_true(all(is.na(result$error)))
})

test_that("interval_diff recycles its arguments, each row its own call", {
  result <- interval_diff(c(56, 2.5, 20), 14, 48, c(32, 17, 17), method = "wilson",
                          ratio = c(FALSE, TRUE, TRUE), ties2 = 3)
  expect_identical(nrow(result), 3L)
  expect_identical(result$contrast, c("difference", "ratio", "ratio"))
  expect_match(result$error[2], "^First group: INPUT ERROR")
  for (i in c(1L, 3L)) {
    one <- interval_diff(result$successes1[i], 14, 48, result$failures2[i], method = "wilson",
                         ratio = result$contrast[i] == "ratio", ties2 = 3)
    expect_identical(result[i, c("estimate", "lower", "upper")],
                     `row.names<-`(one[, c("estimate", "lower", "upper")], i))
  }
})
