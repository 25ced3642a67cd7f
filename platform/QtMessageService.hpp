// The message service on Qt Widgets: modal QMessageBox boxes and the
// desktop's beep.
#pragma once

#include <QString>
#include <string>

#include "common/MessageService.hpp"

class QWidget;

namespace korvane {

// Message texts separate their lines with a single carriage return; a
// QMessageBox would not break the line there, so each one becomes a line feed.
QString MessageDisplayText(const std::string& text);

class QtMessageService : public MessageService {
 public:
  // Boxes are centred over the active window, or over the screen when no
  // window of the program is active.
  QtMessageService() = default;

  void Warning(const std::string& text) override;
  void Error(const std::string& text) override;
  bool Confirm(const std::string& text) override;
  void Beep() override;
};

}  // namespace korvane
