// korvane-cli's options that shape a picture (--title, --no-title, --size,
// --dpi, --font-size), alike wherever a picture is drawn, and the names of
// the methods in it.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

#include "analysis/MethodSetting.hpp"
#include "compute/Interval.hpp"
#include "plot/Plot.hpp"

namespace korvane::cli {

class PlotOptions {
 public:
  void Declare(CLI::App& app);
  // The first of these options given, or nullptr: they apply only where a
  // picture is drawn.
  const CLI::Option* FirstGiven() const;
  // The figure they ask for, or a refusal's message in error.
  plot::Figure Read(std::string& error) const;

 private:
  std::string title_, size_, dpi_, font_size_;
  bool no_title_ = false;
  CLI::Option* title_option_ = nullptr;
  CLI::Option* no_title_option_ = nullptr;
  CLI::Option* size_option_ = nullptr;
  CLI::Option* dpi_option_ = nullptr;
  CLI::Option* font_size_option_ = nullptr;
};

// A method's name in a picture: korvane-cli's name, with the constants that
// set its interval and the continuity correction where it applies, as in
// "user-beta (a = 0.5, b = 2)" or "wilson (cc)".
std::string PlotLabel(const IntervalInputs& inputs, int method);
// The same for the coverage command, whose tailored Wald form adds U
// successes and V observations to every outcome.
std::string PlotLabel(const analysis::MethodSetting& setting);

}  // namespace korvane::cli
