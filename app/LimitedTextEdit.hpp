// A plain multi-line text box that holds at most a given number of
// characters, whether they are typed, composed by an input method, pasted or
// dropped in.
#pragma once

#include <QPlainTextEdit>

namespace korvane {

class LimitedTextEdit : public QPlainTextEdit {
 public:
  explicit LimitedTextEdit(int maxLength, QWidget* parent = nullptr);
  int MaxLength() const { return maxLength_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void insertFromMimeData(const QMimeData* source) override;
  void inputMethodEvent(QInputMethodEvent* event) override;

 private:
  // Characters that may still go in when the selection is replaced.
  int Room() const;

  int maxLength_;
};

}  // namespace korvane
