#pragma once

#include "integrations/WidgetContainer.h"
#include "integrations/WidgetSection.h"

#include <QString>

#include <optional>
#include <vector>

namespace tidewell {

// The widget data files in the app-group folder: the source list "Sources.plist"
// and one container file per source. The widget and the source chooser read them
// in processes of their own, so each file is replaced whole (written beside and
// renamed) and a reader never meets half a file.
class WidgetFiles {
 public:
  static QString directory();
  static QString pathForName(const QString& name);

  // "Container" + the identifier with every "x-coredata://" removed and every "/"
  // made "-". Nothing for an identifier with a NUL or whose file name would be too
  // long for the file system: such a source gets no file.
  static std::optional<QString> containerName(const QString& identifier);

  // Each answers whether the file was written. A failed write is logged (when
  // logging is on) and leaves the previous file as it was; `reload` asks the
  // widgets to reload also after a failed write, never after an absent value.
  static bool writeWidgetContainer(const WidgetContainer& container, const QString& name, bool reload);
  static bool writeOptionalWidgetContainer(const std::optional<WidgetContainer>& container,
                                           const QString& name, bool reload);
  static bool writeWidgetSections(const std::vector<WidgetSection>& sections, const QString& name,
                                  bool reload);

  static std::optional<WidgetContainer> readContainer(const QString& name);
  static std::optional<std::vector<WidgetSection>> readSections(
      const QString& name = QStringLiteral("Sources"));

 private:
  static bool write(const QByteArray& bytes, const QString& name, bool reload);
};

}  // namespace tidewell
