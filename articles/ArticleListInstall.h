#pragma once

namespace tidewell {

// Makes the main window build the real article list instead of its placeholder.
// The program calls it at launch, before the main window is made.
void installArticleList();

}  // namespace tidewell
