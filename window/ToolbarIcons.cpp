#include "window/ToolbarIcons.h"

#include "platform/desktop/ThemeIcons.h"

#include <QApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>

#include <utility>

namespace tidewell {

namespace {

// Draws a theme icon in one colour, at the size asked for when it is first asked
// for: a toolbar holds many items it does not show, and a shown one needs one size,
// so nothing is read from the theme (its SVG files) until something is painted.
class TintedIconEngine : public QIconEngine {
 public:
  TintedIconEngine(QIcon source, QColor color) : source_(std::move(source)), color_(color) {}

  QIconEngine* clone() const override { return new TintedIconEngine(source_, color_); }
  QString key() const override { return QStringLiteral("TintedIconEngine"); }
  bool isNull() override { return source_.isNull(); }
  QString iconName() override { return source_.name(); }

  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return source_.actualSize(size, mode, state);
  }
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    return source_.availableSizes(mode, state);
  }

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    const qreal scale = painter->device() ? painter->device()->devicePixelRatio() : qreal(1);
    painter->drawPixmap(rect, tinted(rect.size(), mode, state, scale));
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return tinted(size, mode, state, 1);
  }

 private:
  QPixmap tinted(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) {
    const QString cacheKey = QStringLiteral("%1x%2@%3/%4/%5")
                                 .arg(size.width())
                                 .arg(size.height())
                                 .arg(scale)
                                 .arg(int(mode))
                                 .arg(int(state));
    if (const auto found = cache_.constFind(cacheKey); found != cache_.constEnd()) return *found;
    QPixmap picture = source_.pixmap(size, scale, QIcon::Normal, state);
    if (!picture.isNull()) {
      QPainter painter(&picture);
      painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
      painter.fillRect(picture.rect(), color_);
      painter.end();
      // Disabled and selected items are the tinted picture as the style shows such items.
      if (mode != QIcon::Normal && qApp) {
        QStyleOption option;
        option.palette = QApplication::palette();
        picture = QApplication::style()->generatedIconPixmap(mode, picture, &option);
      }
    }
    cache_.insert(cacheKey, picture);
    return picture;
  }

  QIcon source_;
  QColor color_;
  QHash<QString, QPixmap> cache_;
};

}  // namespace

QIcon ToolbarIcons::named(const QString& name, const QColor& color) {
  QIcon icon = ThemeIcons::named(name + QStringLiteral("-symbolic"));
  if (icon.isNull()) return ThemeIcons::named(name);
  return QIcon(new TintedIconEngine(icon, color));
}

}  // namespace tidewell
