#include "platform/BusyCursor.hpp"

#include <QApplication>
#include <QCursor>

namespace korvane {

BusyCursor::BusyCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }

BusyCursor::~BusyCursor() { QApplication::restoreOverrideCursor(); }

}  // namespace korvane
