// A fake worksheet for the Compute command: the fields, captions and
// layout the window would hold, recording what the command does to it.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "worksheet/ComputeCommand.hpp"
#include "compute/Methods.hpp"
#include "tests/common/TempDirectory.hpp"

namespace korvane::testing {

// The worksheet as the window would hold it, with the layout each method
// item sets, recording what the command does to it.
class FakeWorksheet : public WorksheetView {
 public:
  explicit FakeWorksheet(std::string path) : savePath(std::move(path)) {
    for (std::size_t i = 0; i < CommonFieldCaptions.size(); ++i)
      captions[i] = std::string(CommonFieldCaptions[i]);
    visible = {true, true, true, true, false, false, false, false};
    SelectMethod(DefaultMethodIndex);
  }

  // The layout selecting the item gives, from the method table.
  void SelectMethod(int index) {
    const MethodInfo& info = MethodAt(index);
    method = index;
    code = info.Code;
    correctionEnabled = info.CorrectionApplies;
    visible[4] = visible[5] = visible[6] = visible[7] = false;
    for (int row = 0; row < ExtraFieldCount; ++row) {
      const MethodField& field = info.Fields[static_cast<std::size_t>(row)];
      const auto i = static_cast<std::size_t>(FirstExtraField + row - 1);
      visible[i] = field.Used();
      if (field.Used()) captions[i] = std::string(field.Caption);
    }
  }

  std::string FieldText(int k) const override { return texts.at(static_cast<std::size_t>(k - 1)); }
  std::string LabelCaption(int k) const override {
    return captions.at(static_cast<std::size_t>(k - 1));
  }
  bool FieldVisible(int k) const override { return visible.at(static_cast<std::size_t>(k - 1)); }
  void FocusField(int k) override { focus.push_back(k); }
  int MethodIndex() const override { return method; }
  long double MethodCode() const override { return code; }
  bool CorrectionEnabled() const override { return correctionEnabled; }
  int CorrectionIndex() const override { return correctionIndex; }
  std::vector<std::string> NotesLines() const override { return notes; }
  std::string NotesCaption() const override { return "User's Notes:"; }
  std::string SavedInputsPath() const override { return savePath; }
  void MakeSavedInputsFolder() override { ++foldersMade; }
  void SetBusyCursor(bool busy) override { events.push_back(busy ? "busy" : "default cursor"); }
  bool ResultsEmpty() const override { return results.empty(); }
  void ShowResults(const std::string& caption) override {
    events.push_back("show results");
    resultsCaption = caption;
  }
  void AppendResults(const std::vector<std::string>& lines) override {
    events.push_back("append");
    fileAtAppend = std::filesystem::exists(savePath) ? testing::ReadWholeFile(savePath) : "(no file)";
    results.insert(results.end(), lines.begin(), lines.end());
  }

  std::array<std::string, 8> texts;
  std::array<std::string, 8> captions;
  std::array<bool, 8> visible{};
  int method = 0;
  long double code = 0;
  bool correctionEnabled = false;
  int correctionIndex = 0;
  std::vector<std::string> notes;
  std::string savePath;

  std::vector<int> focus;
  std::vector<std::string> events;
  int foldersMade = 0;
  std::string resultsCaption;
  std::vector<std::string> results;
  std::string fileAtAppend;
};

}  // namespace korvane::testing
