#pragma once

#include <QColor>
#include <QPalette>

namespace tidewell::test {

// The dark palette the screenshot tests draw their second pictures in.
inline QPalette darkPalette() {
  QPalette palette;
  palette.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
  palette.setColor(QPalette::WindowText, QColor(0xe8, 0xe8, 0xe8));
  palette.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
  palette.setColor(QPalette::AlternateBase, QColor(0x26, 0x26, 0x26));
  palette.setColor(QPalette::Text, QColor(0xe8, 0xe8, 0xe8));
  palette.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
  palette.setColor(QPalette::ButtonText, QColor(0xe8, 0xe8, 0xe8));
  palette.setColor(QPalette::Highlight, QColor(0x2f, 0x6f, 0xd0));
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
  palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
  palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
  return palette;
}

}  // namespace tidewell::test
