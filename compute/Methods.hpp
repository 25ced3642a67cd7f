// The twelve interval methods in the order of the worksheet's method group.
#pragma once

#include <array>
#include <string_view>

namespace korvane {

inline constexpr int MethodCount = 12;
// The worksheet opens on the Jeffreys-prior method.
inline constexpr int DefaultMethodIndex = 8;

// Items that read extra fields or have checks of their own.
inline constexpr int TailoredWaldIndex = 2;
inline constexpr int TailoredScoreIndex = 4;
inline constexpr int TailoredExactIndex = 7;
inline constexpr int BetaZeroZeroIndex = 9;
inline constexpr int UserBetaIndex = 11;

struct MethodInfo {
  std::string_view Caption;     // item of the method group
  long double Code;             // MethodCode the item sets
  std::string_view ReportLine;  // method line of the report
  std::string_view CliName;     // korvane-cli's --method value
};

inline constexpr std::array<MethodInfo, MethodCount> Methods{{
    {"Standard (classroom) Wald method", 6.0L,
     " Method employed: Standard (classroom) Wald method", "wald"},
    {"Agresti-Coull (Wald method)", 8.0L, " Method employed: Agresti-Coull (Wald method)",
     "agresti-coull"},
    {"Tailored Wald form method", 7.0L, " Method employed: Tailored Wald form method",
     "tailored-wald"},
    {"Wilson's (score form) method", 9.0L, " Method employed: Wilson's (score form) method",
     "wilson"},
    {"Tailored score form method", 10.0L, " Method employed: Tailored score form method",
     "tailored-score"},
    {"Clopper-Pearson (exact) method", 1.0L,
     " Method employed: Clopper-Pearson (exact) method", "clopper-pearson"},
    {"Mid-p (exact) method", 2.0L, " Method employed: Mid-p (exact) method", "mid-p"},
    {"Tailored exact form merthod", 2.5L, " Method employed: Tailored exact form merthod",
     "tailored-exact"},
    {"Bayesian credible interval using Jeffrey's prior", 3.0L,
     " Method employed: Bayesian credible interval using Jeffrey's prior", "jeffreys"},
    {"Bayesian credible interval using beta(0,0) prior", 5.0L,
     " Method employed: Bayesian credible interval using beta(0,0) prior", "beta00"},
    {"Bayesian credible interval using beta(1,1) prior", 4.0L,
     " Method employed: Bayesian credible interval using beta(1,1) prior", "beta11"},
    {"Bayesian credible interval using user-defined beta prior", 5.2L,
     " Method employed: Bayesian credible interval using tailored beta prior", "user-beta"},
}};

}  // namespace korvane
