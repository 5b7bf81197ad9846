/*
 * Implements the shared picture and window helpers: cutting and scaling a picture to an exact
 * size, greying icons, reading weights from face names, building the detail-item map, asking
 * before marking all read, and setting menu ticks and toolbar actions. None of the functions keeps
 * state between calls. Each alert is a heap-allocated, window-modal QMessageBox that deletes
 * itself when closed, shown with open() so the caller is not blocked. Its callback runs from a
 * button click or a timer. fontMembers classifies every style of a family through faceWeight.
 */
#include "platform/desktop/AppKitCommon.h"

#include "platform/desktop/Workspace.h"

#include <QAction>
#include <QFontDatabase>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QRect>
#include <QTimer>
#include <QToolBar>

#include <algorithm>

#include <cmath>

namespace tidewell {

namespace {

// Of the spare height, this share of it lies below the cut: the cut sits higher
// than the centre, since faces and titles tend to be in the upper part.
constexpr double kSpareHeightDivisor = 1.4;

// The part of the source the target shows, in the source's own top-down pixels.
QRect sourceRectangle(const QSize& source, const QSize& target) {
  // Example for a wide source 1000x500 into 200x200: widthRatio 0.2, heightRatio 0.4, so the
  // height is kept and the width becomes floor(200 / 0.4) = 500, with left = floor(500 * 0.5) =
  // 250.
  const double widthRatio = double(target.width()) / source.width();
  const double heightRatio = double(target.height()) / source.height();
  int sourceWidth = source.width();
  int sourceHeight = source.height();
  // The axis with the larger ratio is kept whole and the other is trimmed, so the cut has the
  // target's proportions and scales to fill it with nothing left empty.
  if (heightRatio >= widthRatio)
    sourceWidth = int(std::floor(target.width() / heightRatio));
  else
    sourceHeight = int(std::floor(target.height() / widthRatio));
  const int left = int(std::floor((source.width() - sourceWidth) * 0.5));
  // Measured from the bottom edge, as the rule is stated; turned into a top offset.
  const int bottom = int(std::floor((source.height() - sourceHeight) / kSpareHeightDivisor));
  // Example for a tall source 500x1000 into 200x200: sourceHeight = floor(200 / 0.4) = 500, bottom
  // = floor(500 / 1.4) = 357, top = 1000 - 357 - 500 = 143, so 143 rows are dropped above the cut
  // and 357 below it.
  const int top = source.height() - bottom - sourceHeight;
  return QRect(left, top, sourceWidth, sourceHeight);
}

}  // namespace

QImage AppKitCommon::resizedImage(const QImage& image, const QSize& size) {
  if (size.width() <= 0 || size.height() <= 0 || image.isNull()) return image;
  QImage resized(size, QImage::Format_ARGB32_Premultiplied);
  resized.fill(Qt::transparent);
  QPainter painter(&resized);
  // Source mode copies the scaled pixels, alpha included, instead of blending them over the
  // transparent fill.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  painter.drawImage(QRect(QPoint(0, 0), size), image, sourceRectangle(image.size(), size));
  painter.end();
  return resized;
}

}  // namespace tidewell

namespace tidewell {

// Only themes 0, 1 and 3 have fixed colours; 2, 4, 5 and any other value take the current
// palette's highlight.
QColor AppKitCommon::selectionColor(qint64 theme) {
  switch (theme) {
    case 0:
      return QColor::fromRgbF(0.17647f, 0.4745f, 0.75294f);
    case 1:
      return QColor(168, 199, 240);
    case 3:
      return QColor(90, 131, 169);
    default:
      return QPalette().color(QPalette::Highlight);
  }
}

void AppKitCommon::showInvalidLinkAlert(QWidget* window) {
  showMessage(
      QStringLiteral("The selected link cannot be opened"),
      QStringLiteral(
          "An error occurred while parsing the selected link.\nIt\u2019s probably not a valid internet "
          "address."),
      window, 0);
}

void AppKitCommon::showMessage(const QString& message, const QString& informative, QWidget* window,
                               int autoCloseSeconds) {
  if (!window) return;
  // The message is both the window title and the main text.
  auto* alert = new QMessageBox(QMessageBox::Information, message, message, QMessageBox::Ok, window);
  alert->setAttribute(Qt::WA_DeleteOnClose);
  if (!informative.isEmpty()) alert->setInformativeText(informative);
  alert->setWindowModality(Qt::WindowModal);
  if (autoCloseSeconds >= 1) {
    alert->setStandardButtons(QMessageBox::NoButton);
    // The guard lets the timer skip an alert that is already closed and deleted. With `window` as
    // the timer's context, the timer is dropped if the window goes first.
    QPointer<QMessageBox> closing(alert);
    QTimer::singleShot(autoCloseSeconds * 1000, window, [closing] {
      if (closing) closing->done(0);
    });
  }
  alert->open();
}

QImage AppKitCommon::grayscaleIcon(const QImage& image) {
  if (image.isNull()) return image;
  // Non-premultiplied ARGB32 lets qGray read the true colour of half-transparent pixels, and the
  // alpha is copied back unchanged.
  QImage grey = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < grey.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(grey.scanLine(y));
    for (int x = 0; x < grey.width(); ++x) {
      const int level = qGray(line[x]);
      line[x] = qRgba(level, level, level, qAlpha(line[x]));
    }
  }
  return grey;
}

std::pair<int, bool> AppKitCommon::faceWeight(const QString& faceName) {
  // Lowercasing and removing spaces and hyphens turns "Extra-Light Italic" into
  // "extralightitalic", which matches "extralight" (200) and "italic".
  QString name = faceName.toLower();
  name.remove(QLatin1Char(' ')).remove(QLatin1Char('-'));
  // The first match wins: "extralight" before "light", "extrabold" before "bold".
  static const std::pair<const char*, int> kWeights[] = {
      {"thin", 100},      {"extralight", 200}, {"ultralight", 200}, {"light", 300},
      {"medium", 500},    {"demibold", 600},   {"semibold", 600},   {"heavy", 800},
      {"extrabold", 800}, {"black", 900},      {"ultrabold", 900},  {"bold", 700}};
  // A name that matches no word, such as "Regular", keeps 400.
  int weight = 400;
  for (const auto& [word, value] : kWeights) {
    if (name.contains(QLatin1String(word))) {
      weight = value;
      break;
    }
  }
  // "Bold It" becomes "boldit", giving 700 and italic through the "it" ending.
  const bool italic = name.contains(QLatin1String("italic")) || name.contains(QLatin1String("oblique")) ||
                      name.endsWith(QLatin1String("it"));
  return {weight, italic};
}

std::pair<std::vector<int>, std::vector<int>> AppKitCommon::fontMembers(const QString& family) {
  std::vector<int> upright;
  std::vector<int> italic;
  for (const QString& style : QFontDatabase::styles(family)) {
    const auto [weight, slanted] = faceWeight(style);
    std::vector<int>& list = slanted ? italic : upright;
    // Two faces with the same weight and slant, such as "Semibold" and "Demibold", add 600 only
    // once.
    if (std::find(list.begin(), list.end(), weight) == list.end()) list.push_back(weight);
  }
  std::sort(upright.begin(), upright.end());
  std::sort(italic.begin(), italic.end());
  return {upright, italic};
}

std::optional<QVariantMap> AppKitCommon::detailItemInfo(const std::optional<QString>& guid,
                                                        std::optional<qint64> type, bool starred,
                                                        bool hasMedia, bool forceType) {
  if (!guid) return std::nullopt;
  return QVariantMap{{QStringLiteral("guid"), *guid},
                     {QStringLiteral("type"), forceType ? qint64(6) : type.value_or(0)},
                     {QStringLiteral("starred"), starred},
                     {QStringLiteral("media"), hasMedia}};
}

// Without a window nothing is asked and the marking runs at once.
void AppKitCommon::confirmMarkAllAsRead(qint64 unreadCount, qint64 threshold, QWidget* window,
                                        std::function<void()> markAllRead) {
  // A count equal to the threshold is still marked without asking.
  if (unreadCount <= threshold || !window) {
    if (markAllRead) markAllRead();
    return;
  }
  auto* alert = new QMessageBox(
      QMessageBox::Question, QStringLiteral("Are you sure you want to mark all items as read?"),
      QStringLiteral("Are you sure you want to mark all items as read?"), QMessageBox::NoButton, window);
  alert->setAttribute(Qt::WA_DeleteOnClose);
  alert->setObjectName(QStringLiteral("markAllAsReadAlert"));
  alert->setInformativeText(
      QStringLiteral("This will mark %1 items as read in the current list.").arg(unreadCount));
  QPushButton* confirm = alert->addButton(QStringLiteral("Mark All as Read"), QMessageBox::AcceptRole);
  alert->addButton(QMessageBox::Cancel);
  alert->setDefaultButton(confirm);
  // Cancel also reaches this handler and does nothing. `confirm` belongs to the alert, which is
  // also the connection's context, so the pointer is valid whenever the handler runs.
  QObject::connect(alert, &QMessageBox::buttonClicked, alert,
                   [confirm, markAllRead](QAbstractButton* button) {
                     if (button == confirm && markAllRead) markAllRead();
                   });
  alert->setWindowModality(Qt::WindowModal);
  alert->open();
}

void AppKitCommon::updateThemeMenu(QMenu* themeMenu, qint64 theme) {
  if (!themeMenu) return;
  for (QAction* action : themeMenu->actions()) {
    if (action->isSeparator()) continue;
    action->setCheckable(true);
    // Actions without data are always unticked. Every other action becomes checkable, even if it
    // was not before.
    action->setChecked(action->data().isValid() && action->data().toLongLong() == theme);
  }
}

void AppKitCommon::applyToolbarItems(const QStringList& identifiers, QToolBar* toolbar,
                                     const QList<QAction*>& available) {
  if (!toolbar) return;
  // The toolbar is emptied first so that the order of `identifiers` decides the order shown.
  // Identifiers with no matching action are skipped, and the first action with that name is used.
  toolbar->clear();
  for (const QString& identifier : identifiers) {
    for (QAction* action : available) {
      if (action->objectName() != identifier) continue;
      toolbar->addAction(action);
      break;
    }
  }
}

void AppKitCommon::openInBrowser(const QUrl& url, bool inBackground) {
  // Desktop browsers decide themselves whether they come forward.
  Q_UNUSED(inBackground);
  Workspace::openUrl(url);
}

}  // namespace tidewell
