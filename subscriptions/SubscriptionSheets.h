#pragma once

#include <QString>

#include <optional>

class QWidget;

namespace tidewell {

class Channel;

// The credentials of a feed the user already reads (the sidebar's command).
void showCredentialsSheet(const QString& feedGuid, const QString& feedUrl,
                          const std::optional<QString>& title, QWidget* window);

// The icon chooser for a feed of the view context (the sidebar's command).
void showIconChooser(Channel* feed, QWidget* window);

// Registers the subscription sheets with the main window's hooks; called once at
// launch, after the window hooks exist. (The program gives the application shell
// the feed and folder managers and the starter-feed import.)
void installSubscriptionSheets();

}  // namespace tidewell
