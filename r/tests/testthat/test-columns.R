# A data.frame's columns are read by korvane-cli's batch rules: names in any
# case and with blanks around them, and a column that no argument reads is
# refused unless keep names it.

test_that("a column named in another case is read as its argument", {
  got <- interval(data.frame(successes = 58, failures = 41, Ties = 21), method = "wilson")
  expected <- interval(58, 41, 21, method = "wilson")
  expect_equal(got$ties, 21)
  expect_identical(got[c("lower", "upper", "point")], expected[c("lower", "upper", "point")])
  spaced <- data.frame(58, 41, 21, 0.9)
  names(spaced) <- c(" Successes ", "FAILURES", "ties\t", "Level")
  got <- interval(spaced, method = "wilson")
  expect_identical(got$lower, interval(58, 41, 21, 0.9, "wilson")$lower)
  test <- interval_test(data.frame(SUCCESSES = 5, failures = 3, Ties = 2, P0 = 0.3))
  expect_identical(test$p_value, interval_test(5, 3, 2, 0.3)$p_value)
})

test_that("an unknown column is refused with the batch file's words, naming it", {
  cases <- list(
    list(data.frame(successes = 58, failures = 41, tie = 21),
         paste0("The data.frame names the column \"tie\", which is not an input column. ",
                "The input columns are: successes, failures, ties, level, method, cc, sides, ",
                "tie_model, tie_theta, nominal_successes, nominal_sample_size, c1, c2, c3, ",
                "prior_a, prior_b, precision. To read it as one of them, rename it ",
                "(names(data)[names(data) == \"tie\"] <- \"successes\"). To carry it through ",
                "to the result unread, name it in keep (keep = \"tie\")."), "interval"),
    list(data.frame(successes = 5, failures = 3, Level2 = 0.9),
         "keep (keep = \"Level2\")", "interval_test"),
    list(data.frame(successes = 5, failures = 3, ties = 1, TIES = 2),
         "The data.frame names the column \"ties\" twice.", "interval"))
  for (case in cases) {
    f <- get(case[[3]])
    expect_error(f(case[[1]]), case[[2]], fixed = TRUE)
  }
})

test_that("kept columns are carried through to every row of their case", {
  data <- data.frame(successes = c(58, 3), failures = c(41, 4), Study = c("A", "B"))
  got <- interval(data, method = c("wilson", "jeffreys", "wald", "beta11"), keep = "study")
  expect_identical(got$Study, c("A", "B", "A", "B"))
  expect_identical(got$lower, interval(data$successes, data$failures,
                                       method = c("wilson", "jeffreys", "wald", "beta11"))$lower)
  expect_error(interval(data, keep = c("Study", "id")),
               "keep names the column \"id\", which the data.frame does not have.", fixed = TRUE)
  expect_error(interval(58, 41, keep = "Study"),
               "keep names columns of a data.frame given as successes", fixed = TRUE)
  expect_error(interval(data, keep = c("Study", "successes")),
               "keep names \"successes\", which is an input column: it is read, not kept.",
               fixed = TRUE)
})
