// The incomplete beta function at 60 digits on sampled shapes, made by
// scripts/reference/incomplete_beta_reference.py (mpmath) and kept in
// tests/compute/data/incomplete_beta_reference.csv: the yardstick of the
// library's error, read by the ctest compute_library_beta_error and by the
// measuring program tools/margins/measure_beta_error.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvane::reference {

struct IncompleteBetaRow {
  long double a = 0, b = 0, x = 0;  // exact: whole or half-whole shapes, x a double
  long double value = 0;            // I_x(a, b), correctly rounded to long double
};

// Lines "a,b,x,I" after a header; x in hexadecimal, read exactly.
inline std::vector<IncompleteBetaRow> ReadIncompleteBetaReference(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::vector<IncompleteBetaRow> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#' || line[0] == 'a') continue;
    std::istringstream fields(line);
    std::string cell[4];
    for (std::string& c : cell) std::getline(fields, c, ',');
    rows.push_back({std::strtold(cell[0].c_str(), nullptr), std::strtold(cell[1].c_str(), nullptr),
                    std::strtold(cell[2].c_str(), nullptr), std::strtold(cell[3].c_str(), nullptr)});
  }
  return rows;
}

}  // namespace korvane::reference
