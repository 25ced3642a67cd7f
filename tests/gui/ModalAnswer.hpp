// Answers a real modal window (a QMessageBox, a QFileDialog) from inside its
// own event loop: polls QApplication::activeModalWidget() until the window
// is up, then hands it to the test's callback, which must close it.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

namespace korvane {

// Call before the code that opens the window. After about five seconds
// without a window the poll gives up, so a missing box fails the test instead
// of hanging it.
inline void AnswerNextModal(std::function<void(QWidget*)> answer) {
  auto* timer = new QTimer;
  auto tries = std::make_shared<int>(0);
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, tries, answer = std::move(answer)] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != nullptr) {
      timer->stop();
      timer->deleteLater();
      answer(modal);
    } else if (++*tries > 500) {
      timer->stop();
      timer->deleteLater();
    }
  });
  timer->start();
}

}  // namespace korvane
