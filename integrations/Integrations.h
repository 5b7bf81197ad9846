#pragma once

#include <QString>

namespace tidewell {

// Plugs the sharing and system integrations into the window's and the refresh's
// hooks: the search index's runs and removals, the widget export. The program
// calls it at launch.
void installIntegrations();

// The widget's data files, written on a background context: one container that
// a widget shows, or the default one. The program hands them to the shell, whose
// pushes and source changes ask for them.
void exportWidgetContainer(const QString& objectURI);
void updateDefaultWidgetContainer();

}  // namespace tidewell
