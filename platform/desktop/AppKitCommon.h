#pragma once

#include <QColor>
#include <QImage>
#include <QLatin1String>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <optional>

#include <atomic>
#include <utility>
#include <vector>

class QAction;
class QMenu;
class QToolBar;
class QWidget;

namespace tidewell {

// Small picture and window helpers shared by the panes, and the process-wide
// flags of start-up.
class AppKitCommon {
 public:
  AppKitCommon() = delete;

  // Posted when the article a pane shows changes; the main window observes it.
  static constexpr QLatin1String detailItemChanged{"detailItemChanged"};
  // The main window's toolbar area, the top inset of panes under it.
  static constexpr double toolbarHeight = 38.0;

  // Shift alone was held as launching finished: the start-up refresh then
  // resyncs everything from the cloud. Nothing clears it during the run.
  static inline std::atomic<bool> launchedWithShiftKey{false};
  // What's New was offered in this run.
  static inline std::atomic<bool> whatsNewShown{false};

  // The colour of selected rows under the colour theme (0-5).
  static QColor selectionColor(qint64 theme);

  // "The selected link cannot be opened", as a window-modal alert.
  static void showInvalidLinkAlert(QWidget* window);
  // A window-modal message; with `autoCloseSeconds` of 1 or more it has no
  // button and closes itself after that time. Without a window nothing shows.
  static void showMessage(const QString& message, const QString& informative, QWidget* window,
                          int autoCloseSeconds);

  // The grey rendering of a feed icon, alpha kept; a null picture stays null.
  static QImage grayscaleIcon(const QImage& image);

  // The weights a font family offers: (upright, italic), each ascending and
  // without repeats, from the families' face names.
  static std::pair<std::vector<int>, std::vector<int>> fontMembers(const QString& family);
  // The weight and slant a face name ("Extra-Light Italic") stands for.
  static std::pair<int, bool> faceWeight(const QString& faceName);

  // The user info of detailItemChanged for the shown article: "guid", "type"
  // (6 when forced, else its type or 0), "starred" and "media". None without a guid.
  static std::optional<QVariantMap> detailItemInfo(const std::optional<QString>& guid,
                                                   std::optional<qint64> type, bool starred, bool hasMedia,
                                                   bool forceType);

  // Marks a whole feed or folder read once the user agrees: with more unread
  // articles than `threshold` a window-modal question comes first; "Cancel"
  // marks nothing. `markAllRead` runs on the main thread.
  static void confirmMarkAllAsRead(qint64 unreadCount, qint64 threshold, QWidget* window,
                                   std::function<void()> markAllRead);

  // Ticks the item of the theme menu whose data is `theme`, unticks the others.
  static void updateThemeMenu(QMenu* themeMenu, qint64 theme);

  // Shows exactly these actions on the toolbar, in this order, found by their
  // object names among `available`.
  static void applyToolbarItems(const QStringList& identifiers, QToolBar* toolbar,
                                const QList<QAction*>& available);

  // A web page in the user's browser; in the background where the desktop allows.
  static void openInBrowser(const QUrl& url, bool inBackground);

  // A new picture of exactly `size`, filled completely by the source: the source is
  // cut to the target's proportions, keeping its full width or its full height, the
  // cut centred across and placed a little above the middle down the picture, so
  // that more of the upper part of a tall picture stays. A target width or height
  // of 0, or a source without pixels, answers the source itself.
  static QImage resizedImage(const QImage& image, const QSize& size);
};

}  // namespace tidewell
