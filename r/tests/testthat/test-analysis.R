test_that("coverage is the binomial sum over the outcomes' intervals", {
  n <- 14
  p <- c(0.05, 0.3, 0.5, 0.81)
  for (method in c("wald", "clopper-pearson", "jeffreys")) {
    outcomes <- interval(0:n, n:0, method = method)
    expected <- vapply(p, function(q) {
      weight <- dbinom(0:n, n, q)
      c(sum(weight * (outcomes$lower <= q & q <= outcomes$upper)),
        sum(weight * (outcomes$upper - outcomes$lower)))
    }, numeric(2))
    result <- coverage(method, n = n, p = p)
    expect_equal(result$coverage, expected[1, ], tolerance = 1e-12)
    expect_equal(result$expected_width, expected[2, ], tolerance = 1e-12)
  }
})

test_that("a plan's n is the smallest whose interval is narrow enough", {
  request <- plan("wilson", width = 0.12, proportion = 0.25)
  n <- seq_len(request$n)
  successes <- floor(n * 0.25 + 0.5)
  widths <- with(interval(successes, n - successes, method = "wilson"), upper - lower)
  qualifies <- successes > 0 & successes < n
  expect_lte(widths[request$n], 0.12)
  expect_true(all(widths[-request$n][qualifies[-request$n]] > 0.12))
  expect_identical(c(request$successes, request$failures), c(successes[request$n],
                                                              request$n - successes[request$n]))
})

test_that("after zero failures the bound falls to the width at the plan's n, not before", {
  request <- plan("clopper-pearson", width = 0.05, zero_failures = TRUE)
  n <- c(request$n - 1, request$n)
  bound <- 1 - interval(n, 0, method = "clopper-pearson", sides = "lower")$lower
  expect_gt(bound[1], 0.05)
  expect_lte(bound[2], 0.05)
  expect_identical(bound[2], request$width)
})
