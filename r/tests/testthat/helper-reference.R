# The reference files hold korvane-cli's numbers as hexadecimal doubles, made
# by scripts/r_reference.py; "" stands for no number.
read_reference <- function(name) {
  read.csv(test_path(name), colClasses = "character", na.strings = character(),
           strip.white = FALSE)
}

numbers <- function(texts) {
  ifelse(texts == "", NA_real_, suppressWarnings(as.numeric(texts)))
}

# The arguments of interval() for the rows of reference-intervals.csv: an
# empty cell takes the default, as in korvane-cli's batch; an option not
# given is NA.
reference_arguments <- function(table) {
  or_default <- function(texts, default) ifelse(texts == "", default, texts)
  arguments <- list(
    successes = numbers(table$successes),
    failures = numbers(table$failures),
    ties = numbers(or_default(table$ties, "0")),
    level = numbers(or_default(table$level, "0.95")),
    method = table$method,
    sides = or_default(table$sides, "two"),
    cc = table$cc == "1")
  for (name in c("nominal_successes", "nominal_sample_size", "c1", "c2", "c3",
                 "prior_a", "prior_b"))
    arguments[[name]] <- numbers(table[[name]])
  arguments
}

# Doubles compared bit for bit, NA with NA.
expect_same_doubles <- function(actual, expected) {
  expect_identical(is.na(actual), is.na(expected))
  expect_identical(sprintf("%a", actual[!is.na(actual)]),
                   sprintf("%a", expected[!is.na(expected)]))
}
