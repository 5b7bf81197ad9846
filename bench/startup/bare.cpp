// The floor of the start-up benchmark: a bare Qt Widgets program showing an empty
// QMainWindow, linked against Qt Widgets alone, up to its first paint.
#include "FirstPaint.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
  startupbench::markMain();
  QApplication application(argc, argv);
  startupbench::FirstPaint firstPaint;
  QMainWindow window;
  window.resize(1200, 780);
  application.installEventFilter(&firstPaint);
  window.show();
  return application.exec();
}
