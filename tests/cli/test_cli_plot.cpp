// korvane-cli's pictures, run in-process: the names of the methods in them,
// the options that shape them (title, size, resolution, font size) as the
// files record them, and the refusals of those options.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/MethodSetting.hpp"
#include "cli/Cli.hpp"
#include "tests/cli/CliRunner.hpp"
#include "cli/PlotOptions.hpp"
#include "compute/Methods.hpp"
#include "tests/common/TempDirectory.hpp"

namespace korvane {
namespace {

using testing::CliRun;

CliRun Cli(const std::vector<std::string>& args) { return testing::RunCliOn(args); }

// A big-endian word of a PNG file at offset.
std::uint32_t Word(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
  return value;
}

TEST(CliPlot, MethodsAreNamedByTheirShortNameAndTheConstantsThatSetThem) {
  struct Case {
    MethodItem method;
    IntervalInputs inputs;
    std::string label;
  };
  auto inputs = [](auto set) {
    IntervalInputs in;
    set(in);
    return in;
  };
  const Case cases[] = {
      {MethodItem::Jeffreys, {}, "jeffreys"},
      {MethodItem::UserBeta, inputs([](IntervalInputs& in) { in.PriorA = 0.5L, in.PriorB = 2; }),
       "user-beta (a = 0.5, b = 2)"},
      {MethodItem::TailoredWald,
       inputs([](IntervalInputs& in) { in.NominalSuccesses = 14, in.NominalSampleSize = 46, in.C1 = 0; }),
       "tailored-wald (X = 14, N = 46, C1 = 0)"},
      {MethodItem::TailoredScore, inputs([](IntervalInputs& in) { in.C2 = 0.1L; }), "tailored-score (C2 = 0.1)"},
      {MethodItem::TailoredExact, inputs([](IntervalInputs& in) { in.C3 = 0.05L; }), "tailored-exact (C3 = 0.05)"},
      {MethodItem::Wilson, inputs([](IntervalInputs& in) { in.ContinuityCorrection = true; }), "wilson (cc)"},
      // The correction does not apply to an exact method: not named.
      {MethodItem::ClopperPearson, inputs([](IntervalInputs& in) { in.ContinuityCorrection = true; }),
       "clopper-pearson"},
  };
  for (const Case& c : cases) EXPECT_EQ(cli::PlotLabel(c.inputs, IndexOf(c.method)), c.label);

  analysis::MethodSetting wald;
  wald.MethodIndex = IndexOf(MethodItem::TailoredWald);
  wald.AddedSuccesses = 2;
  wald.AddedSampleSize = 4;
  wald.C1 = 0.125L;
  EXPECT_EQ(cli::PlotLabel(wald), "tailored-wald (U = 2, V = 4, C1 = 0.125)");
  analysis::MethodSetting prior;
  prior.MethodIndex = IndexOf(MethodItem::UserBeta);
  prior.PriorA = 1;
  prior.PriorB = 3;
  EXPECT_EQ(cli::PlotLabel(prior), "user-beta (a = 1, b = 3)");
  analysis::MethodSetting agresti;
  agresti.MethodIndex = IndexOf(MethodItem::AgrestiCoull);
  agresti.ContinuityCorrection = true;
  EXPECT_EQ(cli::PlotLabel(agresti), "agresti-coull (cc)");
}

TEST(CliPlot, SizeResolutionAndTitleAsTheFilesRecordThem) {
  testing::TempDirectory dir;
  const std::string png = (dir.Path() / "all.png").string();
  CliRun run = Cli({"-s", "12", "-f", "30", "-t", "6", "-m", "all", "--c3", "0.05", "--plot", png, "--size", "6x4",
                    "--dpi", "300", "--font-size", "8.5"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  const std::string bytes = testing::ReadWholeFile(png);
  EXPECT_EQ(Word(bytes, 16), 1800u);  // IHDR: width, height
  EXPECT_EQ(Word(bytes, 20), 1200u);
  const std::size_t phys = bytes.find("pHYs");
  ASSERT_NE(phys, std::string::npos);
  EXPECT_EQ(Word(bytes, phys + 4), 11811u);  // pixels a metre at 300 dpi
  EXPECT_EQ(Word(bytes, phys + 8), 11811u);

  const std::string svg = (dir.Path() / "coverage.svg").string();
  const std::string pdf = (dir.Path() / "width.pdf").string();
  run = Cli({"coverage", "-m", "wald,user-beta", "--prior-a", "1", "--prior-b", "1", "-n", "8", "--p",
             "0.1:0.9:0.1", "--plot", svg, "--width-plot", pdf, "--size", "15x10cm", "--title", "Figure 2",
             "--dpi", "600"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  const std::string text = testing::ReadWholeFile(svg);
  EXPECT_NE(text.find("width=\"150mm\" height=\"100mm\""), std::string::npos) << text.substr(0, 200);
  EXPECT_NE(text.find("<title>Figure 2</title>"), std::string::npos);
  EXPECT_EQ(testing::ReadWholeFile(pdf).rfind("%PDF-", 0), 0u);

  run = Cli({"-s", "3", "-f", "4", "--plot", svg, "--no-title"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_NE(testing::ReadWholeFile(svg).find("width=\"165.1mm\""), std::string::npos);
}

TEST(CliPlot, ShapingOptionsAreRefusedWithoutAPictureOrOutOfRange) {
  testing::TempDirectory dir;
  const std::string png = (dir.Path() / "p.png").string();
  struct Case {
    std::vector<std::string> args;
    std::string message;  // the start of standard error
  };
  const std::vector<Case> cases{
      {{"-s", "3", "-f", "4", "--dpi", "300"}, "--dpi shapes the picture of --plot FILE: it applies with --plot only."},
      {{"-s", "3", "-f", "4", "--no-title"}, "--no-title shapes the picture of --plot FILE"},
      {{"coverage", "-m", "wald", "-n", "5", "--size", "6x4"},
       "--size shapes the pictures of --plot and --width-plot: it applies with them only."},
      {{"--batch", "-", "--font-size", "9"}, "--font-size shapes the picture of --plot FILE: it applies with --plot only."},
      {{"-s", "3", "-f", "4", "--plot", png, "--size", "6by4"},
       "--size takes WIDTHxHEIGHT in inches, or in centimetres with cm after it: 6x4, 6.5x4in, 15x10cm."},
      {{"-s", "3", "-f", "4", "--plot", png, "--size", "6x-4"}, "--size takes WIDTHxHEIGHT"},
      {{"-s", "3", "-f", "4", "--plot", png, "--size", "60x40cm"},
       "The plot's width and height must lie between 1 and 20 inches (2.54 and 50.8 cm)."},
      {{"-s", "3", "-f", "4", "--plot", png, "--dpi", "0"}, "--dpi takes a number of pixels per inch, such as 300."},
      {{"-s", "3", "-f", "4", "--plot", png, "--dpi", "2400"}, "The PNG's resolution must lie between 50 and 1200 dpi."},
      {{"-s", "3", "-f", "4", "--plot", png, "--font-size", "1e1"}, "--font-size takes a size in points, such as 9."},
      {{"-s", "3", "-f", "4", "--plot", png, "--size", "20x20", "--dpi", "1200"}, "The PNG would be 24000 pixels"},
      {{"-s", "3", "-f", "4", "--plot", png, "--title", "T", "--no-title"}, "--title excludes --no-title"},
      {{"-s", "3", "-f", "4", "--plot", "c.jpg"}, "The plot file \"c.jpg\" must end in .svg, .png or .pdf."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const CliRun run = Cli(c.args);
    EXPECT_EQ(run.Status, 2);
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err.rfind(c.message, 0), 0u) << run.Err;
  }
  EXPECT_FALSE(std::filesystem::exists(png));
}

}  // namespace
}  // namespace korvane
