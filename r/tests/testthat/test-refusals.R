test_that("an NA count refuses its row only", {
  cases <- data.frame(successes = c(4, NA, 7, 2), failures = c(10, 10, NA, 8),
                      ties = c(2, 2, 1, NA))
  result <- interval(cases, method = "clopper-pearson")
  expect_false(is.na(result$lower[1]))
  expect_identical(result[1, ], interval(4, 10, 2, method = "clopper-pearson"))
  expect_true(all(is.na(result[2:4, c("lower", "upper", "point")])))
  captions <- c("Number of successes :", "Number of failures :", "Number of ties:")
  for (k in 1:3)
    expect_identical(result$error[k + 1],
                     paste0("INPUT ERROR\n(  ", captions[k], "  NA  )\n\n",
                            "The value is missing: a number needs at least one digit."))
})

test_that("refused rows keep their place among computed ones", {
  result <- interval(c(5, 2.5, 5, 0), c(3, 3, 3, 0), level = c(0.95, 0.95, 1, 0.95))
  expect_identical(is.na(result$error), c(TRUE, FALSE, FALSE, FALSE))
  expect_match(result$error[2], "Value must be a positive integer or zero.", fixed = TRUE)
  expect_match(result$error[3], "Value must be greater than 0 and less than 1.0", fixed = TRUE)
  expect_match(result$error[4], "must be greater than zero", fixed = TRUE)
})

test_that("arguments that are not data are refused with a message", {
  cases <- list(
    list(args = list(5, 3, method = "bogus"), message = "Unknown method \"bogus\""),
    list(args = list(5, 3, sides = "both"), message = "sides must be \"two\", \"lower\" or \"upper\""),
    list(args = list("5", 3), message = "successes must hold numbers"),
    list(args = list(5, factor(3)), message = "failures must hold numbers"),
    list(args = list(5, 3, cc = NA), message = "cc must be TRUE or FALSE"),
    list(args = list(5, 3, method = NA_character_), message = "method must hold names"),
    list(args = list(data.frame(x = 1), keep = "x"), message = "no column successes"))
  for (case in cases)
    expect_error(do.call(interval, case$args), case$message, fixed = TRUE)
})

test_that("crossed limits stand, with a warning naming the cause", {
  expect_warning(
    result <- interval(5, 5, method = "tailored-wald", nominal_successes = 5,
                       nominal_sample_size = 100, c1 = 0),
    "^The lower limit lies above the upper limit: .*\\(S \\+ F \\+ T \\+ 2u\\) / v = 0\\.1000")
  expect_gt(result$lower, result$upper)
  expect_true(is.na(result$error))
  expect_warning(
    interval(5, 5, method = "tailored-wald", nominal_successes = 5,
             nominal_sample_size = c(12, 100, 50), c1 = 0),
    "^Row 2: .* The limits cross at 2 rows\\.$")
  expect_no_warning(interval(5, 5, method = "tailored-wald", nominal_successes = 5,
                             nominal_sample_size = 12, c1 = 0))
})

test_that("coverage and plan refuse what korvane-cli refuses", {
  cases <- list(
    list(quote(coverage("wald", n = 0)), "n must be a whole number from 1 to 2000"),
    list(quote(coverage("wald", n = 10.5)), "n must be a whole number"),
    list(quote(coverage(c("wald", "wald"), n = 10)), "named twice"),
    list(quote(coverage("tailored-exact", n = 10)), "The tailored-exact method needs c3."),
    list(quote(coverage("wald", n = 10, c3 = 0.1)),
         "c3 is used only by the tailored-exact method, not by wald."),
    list(quote(coverage("jeffreys", n = 10, cc = TRUE)),
         "cc (the standard continuity correction) applies only to"),
    list(quote(coverage("wald", n = 10, p = 1.5)), "between 0 and 1"),
    list(quote(coverage("wald", n = 10, p = 0.05, tie_rate = 0.2)), "cannot be reached"),
    list(quote(coverage("wald", n = 10, level = 0.4, sides = "lower")), "one-sided level"),
    list(quote(plan("wilson", width = 0.1)), "Give the expected proportion"),
    list(quote(plan("wilson", width = 0.1, proportion = 0.3, tie_rate = 0.2)),
         "cannot be reached"),
    list(quote(plan("clopper-pearson", width = 0.05, proportion = 0.3, zero_failures = TRUE)),
         "needs no proportion"),
    list(quote(plan("wilson", width = 0.01, proportion = 0.3, max_n = 100)),
         "No n up to 100"),
    list(quote(plan("wilson", width = Inf, proportion = 0.3)), "width must be one finite number"),
    # korvane-cli's words, whole: the plain reason where intervals collapse
    # or are missing, and the worksheet's refusal of a level
    list(quote(plan("wald", width = 0.01, zero_failures = TRUE)),
         "No n up to 1000000 gives an interval of any width: each one collapses onto its estimate."),
    list(quote(plan("beta00", width = 0.5, proportion = 0.9, tie_rate = 0.2, mean_width = TRUE)),
         paste("No n up to 300 gives an interval at the proportion 0.9: the method has none for",
               "any outcome that can occur there.")),
    list(quote(coverage("wald", n = 10, level = 1.5)),
         "Level of confidence required (e.g., 0.95):  1.500  )\n Value must be greater than 0"),
    list(quote(plan("wald", width = 0.1, proportion = 0.3, level = 1.5)),
         "Level of confidence required (e.g., 0.95):  1.500  )\n Value must be greater than 0"))
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], fixed = TRUE)
})

test_that("all in coverage leaves out the methods whose constants are missing", {
  said <- character()
  result <- withCallingHandlers(coverage("all", n = 5, p = 0.5), message = function(m) {
    said <<- c(said, conditionMessage(m))
    invokeRestart("muffleMessage")
  })
  left_out <- c("tailored-wald", "tailored-score", "tailored-exact", "user-beta")
  expect_identical(said, paste0("Left out: The ", left_out, " method needs ",
                                c("added_successes, added_sample_size and c1", "c2", "c3",
                                  "prior_a and prior_b"), ".\n"))
  expect_identical(result$method, setdiff(interval_methods()$name, left_out))
})
