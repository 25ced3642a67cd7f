// The layers hold to their picture: every include edge of the production
// folders points down, no way in (the windows, korvane-cli, the Python and
// R packages) includes another, and the plain libraries include nothing of
// Qt, CLI11 or the JSON library. The table below is the picture; a new
// production folder must be placed in it before it builds here.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/TempDirectory.hpp"

namespace korvane {
namespace {

namespace fs = std::filesystem;

// A production folder: what it may include besides itself, and whether it
// is plain C++ (no Qt, no CLI11, no JSON library).
struct Layer {
  std::set<std::string> Below;
  bool Plain = true;
};

const std::set<std::string> kPlainStack{"distrib", "common", "compute", "analysis", "request"};

// From the bottom up. common sits beside compute over distrib; worksheet is
// the plain part of the windows; korvane-cli is cli/ with plot/.
const std::map<std::string, Layer>& Layers() {
  static const std::map<std::string, Layer> layers = [] {
    std::map<std::string, Layer> m;
    m["distrib"] = {{}, true};
    m["common"] = {{"distrib"}, true};
    m["compute"] = {{"common", "distrib"}, true};
    m["analysis"] = {{"compute", "common", "distrib"}, true};
    m["request"] = {{"analysis", "compute", "common", "distrib"}, true};
    m["worksheet"] = {kPlainStack, true};
    // The ways in: each over the plain stack, and only its own companions.
    auto wayIn = [&](std::set<std::string> companions, bool plain) {
      companions.insert(kPlainStack.begin(), kPlainStack.end());
      return Layer{companions, plain};
    };
    m["platform"] = wayIn({}, false);
    m["results"] = wayIn({"platform"}, false);
    m["app"] = wayIn({"results", "platform", "worksheet"}, false);
    m["plot"] = wayIn({}, false);
    m["cli"] = wayIn({"plot"}, false);
    m["python"] = wayIn({}, true);
    m["r"] = wayIn({}, true);
    return m;
  }();
  return layers;
}

// Top-level folders that are not production code.
const std::set<std::string> kNotProduction{"bench", "build",    "cmake",   "docs", "examples",
                                           "packaging", "scripts", "tests", "tools"};

bool IsSource(const fs::path& file) {
  const std::string ext = file.extension().string();
  return ext == ".cpp" || ext == ".hpp" || ext == ".h" || ext == ".cc";
}

// Every edge that the table does not allow, one line each:
// "cli/Cli.cpp includes python/Module.hpp".
std::vector<std::string> LayeringViolations(const fs::path& root) {
  static const std::regex quoted(R"(^\s*#\s*include\s*"([^"]+)\")");
  static const std::regex angled(R"(^\s*#\s*include\s*<([^>]+)>)");
  std::vector<std::string> violations;
  for (const fs::directory_entry& top : fs::directory_iterator(root)) {
    if (!top.is_directory()) continue;
    const std::string folder = top.path().filename().string();
    if (folder.empty() || folder[0] == '.' || kNotProduction.count(folder)) continue;
    bool hasSources = false;
    const auto found = Layers().find(folder);
    for (const auto& entry : fs::recursive_directory_iterator(top.path())) {
      if (!entry.is_regular_file() || !IsSource(entry.path())) continue;
      hasSources = true;
      if (found == Layers().end()) break;
      const Layer& layer = found->second;
      const std::string name = fs::relative(entry.path(), root).generic_string();
      std::ifstream in(entry.path());
      std::string line;
      while (std::getline(in, line)) {
        std::smatch match;
        if (std::regex_search(line, match, quoted)) {
          const std::string target = match[1];
          const std::string targetFolder = target.substr(0, target.find('/'));
          if (target.find('/') == std::string::npos || targetFolder == folder) continue;
          if (!layer.Below.count(targetFolder)) violations.push_back(name + " includes " + target);
        } else if (layer.Plain && std::regex_search(line, match, angled)) {
          const std::string target = match[1];
          if (target.rfind("Q", 0) == 0 || target.rfind("CLI/", 0) == 0 ||
              target.rfind("nlohmann/", 0) == 0)
            violations.push_back(name + " includes <" + target + ">, which a plain library may not");
        }
      }
    }
    if (hasSources && found == Layers().end())
      violations.push_back(folder + "/ holds sources but has no place among the layers");
  }
  std::sort(violations.begin(), violations.end());
  return violations;
}

TEST(Layering, TheSourceTreeHoldsToThePicture) {
  const std::vector<std::string> violations = LayeringViolations(KORVANE_SOURCE_DIR);
  std::ostringstream listed;
  for (const std::string& v : violations) listed << "\n  " << v;
  EXPECT_TRUE(violations.empty()) << "edges the layers do not allow:" << listed.str();
}

// A small tree with one file, and what the check must say of it.
struct EdgeCase {
  const char* File;
  const char* Line;
  const char* Expected;  // empty: allowed
};

class LayeringEdges : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(LayeringEdges, EachEdgeIsJudgedByTheTable) {
  const EdgeCase& c = GetParam();
  testing::TempDirectory tree;
  const fs::path file = fs::path(tree.Path()) / c.File;
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "// a file\n" << c.Line << "\nint x;\n";
  const std::vector<std::string> violations = LayeringViolations(tree.Path());
  if (std::string(c.Expected).empty()) {
    EXPECT_TRUE(violations.empty()) << c.File << ": " << c.Line << " gave "
                                    << (violations.empty() ? "" : violations.front());
  } else {
    ASSERT_EQ(violations.size(), 1u) << c.File << ": " << c.Line;
    EXPECT_EQ(violations.front(), c.Expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, LayeringEdges,
    ::testing::Values(
        EdgeCase{"compute/A.cpp", "#include \"distrib/raw.hpp\"", ""},
        EdgeCase{"request/A.cpp", "#include \"analysis/Sides.hpp\"", ""},
        EdgeCase{"cli/A.cpp", "#include \"plot/Plot.hpp\"", ""},
        EdgeCase{"app/A.cpp", "#include \"worksheet/ComputeCommand.hpp\"", ""},
        EdgeCase{"r/src/A.cpp", "#include \"request/Rules.hpp\"", ""},
        EdgeCase{"app/A.cpp", "#include <QWidget>", ""},
        // Upward edges.
        EdgeCase{"compute/A.cpp", "#include \"analysis/Sides.hpp\"",
                 "compute/A.cpp includes analysis/Sides.hpp"},
        EdgeCase{"analysis/A.hpp", "  #  include \"request/Case.hpp\"",
                 "analysis/A.hpp includes request/Case.hpp"},
        EdgeCase{"request/A.cpp", "#include \"worksheet/ComputeCommand.hpp\"",
                 "request/A.cpp includes worksheet/ComputeCommand.hpp"},
        EdgeCase{"common/A.cpp", "#include \"compute/Methods.hpp\"",
                 "common/A.cpp includes compute/Methods.hpp"},
        // A way in including another.
        EdgeCase{"python/A.cpp", "#include \"cli/Output.hpp\"", "python/A.cpp includes cli/Output.hpp"},
        EdgeCase{"cli/A.cpp", "#include \"worksheet/SavedInputs.hpp\"",
                 "cli/A.cpp includes worksheet/SavedInputs.hpp"},
        EdgeCase{"plot/A.cpp", "#include \"cli/Cli.hpp\"", "plot/A.cpp includes cli/Cli.hpp"},
        EdgeCase{"r/src/A.cpp", "#include \"python/Module.hpp\"",
                 "r/src/A.cpp includes python/Module.hpp"},
        EdgeCase{"worksheet/A.cpp", "#include \"app/TemplateForm.hpp\"",
                 "worksheet/A.cpp includes app/TemplateForm.hpp"},
        EdgeCase{"compute/A.cpp", "#include \"tests/common/TempDirectory.hpp\"",
                 "compute/A.cpp includes tests/common/TempDirectory.hpp"},
        // Qt and the command line's libraries in plain code.
        EdgeCase{"request/A.cpp", "#include <QString>",
                 "request/A.cpp includes <QString>, which a plain library may not"},
        EdgeCase{"python/A.cpp", "#include <nlohmann/json.hpp>",
                 "python/A.cpp includes <nlohmann/json.hpp>, which a plain library may not"},
        EdgeCase{"worksheet/A.cpp", "#include <CLI/CLI.hpp>",
                 "worksheet/A.cpp includes <CLI/CLI.hpp>, which a plain library may not"},
        // A folder the table does not know.
        EdgeCase{"extras/A.cpp", "int y;", "extras/ holds sources but has no place among the layers"}));

}  // namespace
}  // namespace korvane
