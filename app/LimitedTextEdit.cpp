#include "app/LimitedTextEdit.hpp"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextCursor>
#include <algorithm>

namespace korvane {

namespace {

// The text cut to at most room characters, never keeping half of a
// surrogate pair.
QString Fit(QString text, int room) {
  room = std::max(0, room);
  if (text.size() > room) {
    const bool split = room > 0 && text.at(room - 1).isHighSurrogate();
    text.truncate(split ? room - 1 : room);
  }
  return text;
}

}  // namespace

LimitedTextEdit::LimitedTextEdit(int maxLength, QWidget* parent)
    : QPlainTextEdit(parent), maxLength_(maxLength) {}

int LimitedTextEdit::Room() const {
  const QTextCursor cursor = textCursor();
  const int selected = cursor.selectionEnd() - cursor.selectionStart();
  // characterCount() includes the document's closing paragraph separator.
  const int length = document()->characterCount() - 1;
  return maxLength_ - length + selected;
}

void LimitedTextEdit::keyPressEvent(QKeyEvent* event) {
  const QString text = event->text();
  const bool newLine = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  const bool printable = !text.isEmpty() && text.at(0).isPrint() &&
                         !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
  if ((newLine || printable) && Room() < std::max<int>(1, static_cast<int>(text.size()))) {
    event->accept();  // full: the keystroke is dropped
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

void LimitedTextEdit::insertFromMimeData(const QMimeData* source) {
  if (source == nullptr || !source->hasText()) return;
  const QString text = Fit(source->text(), Room());
  if (!text.isEmpty() || textCursor().hasSelection()) insertPlainText(text);
}

void LimitedTextEdit::inputMethodEvent(QInputMethodEvent* event) {
  const QString commit = event->commitString();
  if (!commit.isEmpty()) {
    // The commit may replace characters beside the cursor; they make room.
    const QString fitted = Fit(commit, Room() + event->replacementLength());
    if (fitted.size() != commit.size())
      event->setCommitString(fitted, event->replacementStart(), event->replacementLength());
  }
  QPlainTextEdit::inputMethodEvent(event);
}

}  // namespace korvane
