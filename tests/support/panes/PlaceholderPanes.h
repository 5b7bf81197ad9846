#pragma once

namespace tidewell::test {

// Puts the plain panes into the window's pane factory wherever no maker is
// installed, for tests that make windows without testing every pane in them.
// Makers already installed (the panes a test does test) are kept.
void installPlaceholderPanes();

}  // namespace tidewell::test
