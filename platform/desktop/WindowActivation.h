#pragma once

class QWidget;

namespace tidewell {

// Brings one of the program's windows forward as a person expects when they ask
// for it from anywhere (the tray icon, a widget, a desktop search result, a
// notification, a second start): shown, no longer minimised (a maximised or full
// screen window stays so), raised and given the focus.
namespace WindowActivation {

void bringForward(QWidget* window);

}  // namespace WindowActivation

}  // namespace tidewell
