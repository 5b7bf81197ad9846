#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace tidewell {

// An installed application as its desktop entry describes it, enough to open
// an address with it: the way a chosen browser is started.
class DesktopEntry {
 public:
  // The entry with this desktop id ("firefox.desktop") from the XDG
  // application folders; none when it is not installed, hidden, or unreadable.
  static std::optional<DesktopEntry> find(const QString& desktopId);
  static std::optional<DesktopEntry> load(const QString& path);

  QString name() const { return name_; }
  QString path() const { return path_; }
  // The entry's icon: a name of the icon theme or an absolute file; empty when none.
  QString icon() const { return icon_; }

  // The program and its arguments for opening the address; empty when the
  // entry's command line cannot be read. The address is always one argument
  // of its own, never re-read by a shell.
  QStringList commandLine(const QUrl& url) const;
  bool launch(const QUrl& url) const;

 private:
  QString path_;
  QString name_;
  QString icon_;
  QString exec_;
};

}  // namespace tidewell
