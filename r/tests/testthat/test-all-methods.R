# korvane-cli --batch all-methods.csv -m all, as scripts/r_reference.py
# recorded it (reference-all.csv): the same file read by R gives the same
# rows, a blank level cell taking the default level as in the batch.

test_that("all on a file of plain counts gives korvane-cli's rows", {
  data <- read.csv(test_path("all-methods.csv"))
  reference <- read_reference("reference-all.csv")
  expect_true(anyNA(data$level))
  result <- interval(data, method = "all")
  expect_identical(result$method, reference$method)
  rows <- as.integer(reference$row)
  expect_identical(result$successes, as.numeric(data$successes[rows]))
  expect_identical(result$ties, as.numeric(data$ties[rows]))
  expect_same_doubles(result$lower, numbers(reference$lower))
  expect_same_doubles(result$upper, numbers(reference$upper))
  expect_same_doubles(result$point, numbers(reference$point))
  expect_true(all(is.na(result$error)))
})
