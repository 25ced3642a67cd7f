# R's interrupt stops one long row from inside the engine's loops, not only
# between rows. A forked child sends SIGINT to this process once the row
# runs; the row (two billion ties solved in full precision) takes minutes,
# so the interrupt condition can only come from inside it. No timing is
# asserted: a failure shows as the row's result instead of the condition.

test_that("an interrupt stops one long row and leaves the package usable", {
  skip_on_os("windows")
  skip_if_not_installed("parallel")
  parent <- Sys.getpid()
  child <- parallel::mcparallel({
    Sys.sleep(1)
    tools::pskill(parent, tools::SIGINT)
  })
  outcome <- tryCatch(
    interval(0, 0, 2^31 - 2, method = "clopper-pearson", precision = "full"),
    interrupt = function(condition) "interrupted")
  parallel::mccollect(child)
  expect_identical(outcome, "interrupted")
  # The pool and the engine work on.
  expect_identical(interval(3, 4, 5)$lower, interval(3, 4, 5)$lower)
  expect_false(is.na(interval(3, 4, 5)$lower))
})
