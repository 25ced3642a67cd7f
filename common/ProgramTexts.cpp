#include "common/ProgramTexts.hpp"

namespace korvane {

const std::string& DescriptionText() {
  static const std::string text = [] {
    std::string t{PaperCitation[0]};
    t += ' ';
    t += PaperCitation[1];
    t += ' ';
    t += DescriptionWords;
    return t;
  }();
  return text;
}

}  // namespace korvane
