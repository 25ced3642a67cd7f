// The program's fixed texts: its title, the name of the saved-inputs file,
// the citation of the accompanying paper and the worksheet's description.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace korvane {

inline constexpr std::string_view ProgramTitleText =
    "Korvane.exe: Binomial confidence intervals in the presence of ties";
inline constexpr std::string_view SavedInputsFileNameText = "Single_PR_PIE.txt";

// The citation of the paper that describes the program's methods, as two
// lines (the report prints each after one blank; the description joins them
// with a blank). Its authors, year and journal are not at hand, so it names
// only what is known; complete it here and every use follows.
inline constexpr std::array<std::string_view, 2> PaperCitation{{
    "Methods for binomial confidence intervals in the presence of ties,",
    "described in the paper that accompanies this program.",
}};

// The words of the worksheet's description that follow the citation.
inline constexpr std::string_view DescriptionWords =
    "The program provides methods of obtaining interval estimates for a binomial proportion.  "
    "They are for use when the observed data are integer-valued but are assumed to represent an "
    "underlying real-valued quantity.  Ties will be common in this scenario and introduce "
    "additional uncertainty : the interval estimates provided by the methods incorporate this "
    "additional uncertainty. Select a method using the radio buttons on the left hand side of "
    "the input screen; the data fields required for the selected method will then be "
    "displayed.  For some methods there is the option of applying a standard continuity "
    "correction; if this option is applicable to the method selected the continuity correction "
    "radio buttons will become active (the default is not to apply the correction; note also "
    "that, for some tailored methods, the user enters the continuity correction they "
    "require).  Note that computing a Bayesian credible interval using a Jeffrey's prior has "
    "been set as the default method.  There is a field for entry of notes; text entered in this "
    "field will be reproduced in the output. The results consist of the confidence interval on "
    "the proportion of successes; the point (sample) estimate of the proportion of successes is "
    "also provided. This latter quantity equals the number of successes plus half the number of "
    "ties, divided by the total number of observations.  The results can be viewed on screen, "
    "printed, or saved to a text file.";

// The full text of the worksheet's description box: the citation, one blank,
// then the words above. One paragraph; the box wraps it.
const std::string& DescriptionText();

}  // namespace korvane
