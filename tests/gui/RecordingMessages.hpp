// A MessageService for window tests: records every box and beep and answers
// confirmations from a queue, so no modal loop ever runs.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "common/MessageService.hpp"

namespace korvane {

class RecordingMessages : public MessageService {
 public:
  enum class Kind { Warning, Error, Confirm };
  struct Shown {
    Kind kind;
    std::string text;
  };

  std::vector<Shown> boxes;
  int beeps = 0;
  // Answers for the next confirmations, front first; Yes when empty.
  std::deque<bool> answers;
  // Called as each box is shown, e.g. to look at the windows at that moment.
  std::function<void(const Shown&)> onShow;

  void Warning(const std::string& text) override { Record(Kind::Warning, text); }
  void Error(const std::string& text) override { Record(Kind::Error, text); }
  bool Confirm(const std::string& text) override {
    Record(Kind::Confirm, text);
    if (answers.empty()) return true;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
  }
  void Beep() override { ++beeps; }

  void Clear() {
    boxes.clear();
    beeps = 0;
  }
  // The texts of the boxes of one kind, in order.
  std::vector<std::string> Texts(Kind kind) const {
    std::vector<std::string> texts;
    for (const Shown& box : boxes)
      if (box.kind == kind) texts.push_back(box.text);
    return texts;
  }

 private:
  void Record(Kind kind, const std::string& text) {
    boxes.push_back({kind, text});
    if (onShow) onShow(boxes.back());
  }
};

}  // namespace korvane
