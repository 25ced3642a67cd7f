# R's interrupt stops one long row from inside the engine's loops, not only
# between rows. A forked child sends SIGINT to this process once the row
# runs; the row (two billion ties solved in full precision) takes minutes,
# so an interrupt condition that comes before its end can only come from
# inside it.

test_that("an interrupt stops one long row and leaves the package usable", {
  skip_on_os("windows")
  skip_if_not_installed("parallel")
  parent <- Sys.getpid()
  child <- parallel::mcparallel({
    Sys.sleep(1)
    tools::pskill(parent, tools::SIGINT)
  })
  finished <- FALSE
  start <- proc.time()[["user.self"]] + proc.time()[["sys.self"]]
  outcome <- tryCatch({
    interval(0, 0, 2^31 - 2, method = "clopper-pearson", precision = "full")
    finished <- TRUE
    "finished"
  }, interrupt = function(condition) "interrupted")
  used <- proc.time()[["user.self"]] + proc.time()[["sys.self"]] - start
  parallel::mccollect(child)
  expect_identical(outcome, "interrupted")
  # R would raise a pending interrupt after a row that ran to its end as
  # well: the row must not have finished, and must have used a small part
  # of the two minutes of processor time it needs.
  expect_false(finished)
  expect_lt(used, 20)
  # The pool and the engine work on.
  expect_identical(interval(3, 4, 5)$lower, interval(3, 4, 5)$lower)
  expect_false(is.na(interval(3, 4, 5)$lower))
})
