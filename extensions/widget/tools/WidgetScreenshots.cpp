// Pictures of the desktop widget in its three sizes, light and dark, for anyone
// who wants to look at it without setting anything up; scripts/screenshots runs it.
#include "extensions/shared/SourceOptions.h"
#include "extensions/widget/ConfigureDialog.h"
#include "extensions/widget/Provider.h"
#include "extensions/widget/ThumbnailLoader.h"
#include "extensions/widget/WidgetEntry.h"
#include "extensions/widget/WidgetWindow.h"
#include "platform/defaults/PropertyList.h"
#include "platform/net/UrlSession.h"
#include "tools/screenshots/ScreenshotSupport.h"

#include <QApplication>
#include <QBuffer>
#include <QCommandLineParser>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include "extensions/shared/AppGroup.h"

#include <cmath>

namespace {

using namespace tidewell::extension;

// A small seascape in the given colours, standing in for an article's picture.
QByteArray seascape(QColor sky, QColor sea, QColor sun, int seed) {
  // The picture is 640×400 pixels drawn through a 2× scale, so every coordinate below is in a
  // 320×200 space: sky from 0 to 120, sea from 110 to 200. The 10-unit overlap hides the seam, and
  // together they cover every pixel.
  QImage picture(640, 400, QImage::Format_ARGB32);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(2, 2);
  QLinearGradient skyFill(0, 0, 0, 120);
  skyFill.setColorAt(0, sky.darker(130));
  skyFill.setColorAt(1, sky.lighter(130));
  painter.fillRect(0, 0, 320, 120, skyFill);
  // The sun's centre moves 40 units right per seed, so x is 80, 120 and 160 for seeds 0 to 2. With
  // radius 60 it stays solid out to 0.35 (21 units), then drops at once to a faint halo that fades
  // out.
  QRadialGradient glow(QPointF(80 + seed * 40, 90), 60);
  glow.setColorAt(0, sun);
  glow.setColorAt(0.35, sun);
  glow.setColorAt(0.36, QColor(sun.red(), sun.green(), sun.blue(), 90));
  glow.setColorAt(1, Qt::transparent);
  painter.fillRect(0, 0, 320, 120, glow);
  QLinearGradient seaFill(0, 110, 0, 200);
  seaFill.setColorAt(0, sea.lighter(120));
  seaFill.setColorAt(1, sea.darker(160));
  painter.fillRect(0, 110, 320, 90, seaFill);
  painter.setPen(QPen(QColor(255, 255, 255, 70), 2));
  // Six wave lines, 13 units apart from y 125 to 190, each a sine of amplitude 2.5 sampled every
  // 10 units. Seed and row shift the phase so no two rows or pictures line up.
  for (int row = 0; row < 6; ++row) {
    QPainterPath wave;
    const double y = 125 + row * 13;
    wave.moveTo(0, y);
    for (int x = 0; x <= 320; x += 10) wave.lineTo(x, y + 2.5 * std::sin((x + seed * 37 + row * 19) / 18.0));
    painter.drawPath(wave);
  }
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(20, 24, 30, 200));
  // The sail and hull move 30 units left per seed while the sun moves right, so the three pictures
  // differ.
  QPolygonF sail(
      {QPointF(210 - seed * 30, 118), QPointF(228 - seed * 30, 70), QPointF(232 - seed * 30, 118)});
  painter.drawPolygon(sail);
  painter.drawRect(QRectF(200 - seed * 30, 118, 40, 5));
  painter.end();
  // Returned as PNG bytes, the form a WidgetItem carries its picture in; throughProvider writes
  // these bytes to disk as they are.
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "PNG");
  return bytes;
}

WidgetEntry harbourEntry(bool feed) {
  const QDateTime now = QDateTime::currentDateTimeUtc();
  struct Article {
    const char* title;
    const char* source;
    int minutesAgo;
    std::optional<QByteArray> picture;
  };
  // Five articles, newest first. The third and fifth have no picture, so layouts with and without
  // one both appear.
  const std::vector<Article> articles = {
      {"Spring tide warning for the outer moorings", "Harbour Log", 12,
       seascape(QColor(70, 120, 190), QColor(20, 80, 120), QColor(255, 220, 150), 0)},
      {"Gale warning for sea areas west and south-west", "Coastal Weather", 48,
       seascape(QColor(90, 100, 120), QColor(40, 60, 80), QColor(230, 230, 240), 1)},
      {"Neap tides explained", "Tide Tables", 95, std::nullopt},
      {"Lighthouse open day draws record crowd", "Harbour Log", 160,
       seascape(QColor(240, 150, 90), QColor(60, 70, 120), QColor(255, 240, 200), 2)},
      {"Fog patches along the estuary at dawn, improving by mid-morning", "Coastal Weather", 230,
       std::nullopt},
  };
  WidgetEntry entry;
  entry.date = now;
  entry.font = WidgetFont::standard;
  entry.container.date = now;
  // The feed entry is used for the large widget and the list entry for the others. The unread
  // count of 5 matches the five articles.
  entry.container.identifier = feed ? QStringLiteral("harbour-log") : QStringLiteral("Latest Zivi");
  entry.container.title = feed ? QStringLiteral("Harbour Log") : QStringLiteral("Latest");
  entry.container.unread = 5;
  entry.container.feed = feed;
  int number = 1;
  // Item addresses are numbered p1 to p5 in article order. Dates count back from the same now, so
  // every run shows the same relative times.
  for (const Article& article : articles)
    entry.container.items.push_back(
        WidgetItem{QUrl(QStringLiteral("x-coredata://S/Item/p%1").arg(number++)),
                   QString::fromUtf8(article.title), now.addSecs(-60 * article.minutesAgo),
                   QString::fromUtf8(article.source), std::nullopt, article.picture});
  return entry;
}

// The widget on a piece of desktop, with the soft shadow a compositor gives it.
QImage onDesktop(const QImage& widget, bool dark) {
  // Example: a widget grabbed at 680×320 pixels with ratio 2 is 340×160 logical. The desktop then
  // becomes 412×232 logical, which is 824×464 pixels at ratio 2, so the drawing below uses logical
  // units.
  const int margin = 36;
  const QSize logical = (QSizeF(widget.size()) / widget.devicePixelRatio()).toSize();
  QImage desktop((logical + QSize(2 * margin, 2 * margin)) * 2, QImage::Format_ARGB32);
  desktop.setDevicePixelRatio(2);
  QPainter painter(&desktop);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient wallpaper(0, 0, logical.width() + 2 * margin, logical.height() + 2 * margin);
  wallpaper.setColorAt(0, dark ? QColor(24, 40, 58) : QColor(150, 190, 215));
  wallpaper.setColorAt(1, dark ? QColor(44, 30, 60) : QColor(205, 180, 210));
  painter.fillRect(QRectF(0, 0, logical.width() + 2 * margin, logical.height() + 2 * margin), wallpaper);
  // Twelve rounded rectangles, largest first, each grown by its step and pushed 6 units down. They
  // overlap most near the widget, so the faint alpha adds up to a shadow that is darkest at the
  // edge and fades outward. Dark mode uses alpha 10 rather than 6 so the shadow shows on the
  // darker wallpaper.
  for (int step = 12; step > 0; --step) {
    QPainterPath shadow;
    shadow.addRoundedRect(
        QRectF(margin - step, margin - step + 6, logical.width() + 2 * step, logical.height() + 2 * step),
        20 + step, 20 + step);
    painter.fillPath(shadow, QColor(0, 0, 0, dark ? 10 : 6));
  }
  // The widget image keeps its own pixel ratio, so it is drawn at its logical size onto the 2×
  // desktop.
  painter.drawImage(QPointF(margin, margin), widget);
  return desktop;
}

// Addresses go into the container file as a map whose single "relative" entry holds the fully
// percent-encoded text.
QVariantMap urlValue(const QUrl& url) {
  return {{QStringLiteral("relative"), url.toString(QUrl::FullyEncoded)}};
}

// The entry the widget shows once the application has exported it and the
// pictures have come over the network: each picture is put where the loopback
// server serves it, the container is written as the application writes it, and
// the provider builds the timeline, fetching the pictures back.
WidgetEntry throughProvider(const WidgetEntry& exported, WidgetFamily family, const QString& picturesFolder,
                            const QString& picturesUrl, Provider& provider) {
  QVariantList rows;
  int number = 0;
  // Only items with a picture get a file, numbered from 1 on each call; the list entry's three
  // pictures become widget-list-1 to widget-list-3.
  for (const WidgetItem& item : exported.container.items) {
    QVariantMap row{
        {"url", urlValue(item.url)}, {"title", item.title}, {"date", item.date}, {"source", item.source}};
    if (item.image) {
      const QString name =
          QStringLiteral("widget-%1-%2.png").arg(exported.container.feed ? "feed" : "list").arg(++number);
      QFile picture(picturesFolder + QChar('/') + name);
      // The poster address is added only when the whole picture was written. Otherwise the row
      // goes without one and the provider has nothing to fetch for that item.
      if (picture.open(QIODevice::WriteOnly) && picture.write(*item.image) == item.image->size())
        row.insert("poster", picturesUrl + name);
    }
    rows << row;
  }
  const WidgetContainer& container = exported.container;
  const QVariantMap file{{"date", container.date},
                         {"identifier", container.identifier},
                         {"url", urlValue(container.url)},
                         {"title", container.title},
                         {"unread", container.unread},
                         {"feed", container.feed},
                         {"items", rows}};
  // Written as a binary property list under the name WidgetContainer::fileName gives for the
  // identifier. If the file cannot be opened or nothing is written, the exported entry is shown
  // unchanged.
  QFile output(AppGroup::containerPath() + QChar('/') + *WidgetContainer::fileName(container.identifier));
  if (!output.open(QIODevice::WriteOnly) || output.write(tidewell::PropertyList::writeBinary(file)) <= 0)
    return exported;
  // Closed before the provider runs, so the whole file is on disk when it is read back.
  output.close();
  std::optional<WidgetEntry> entry;
  QEventLoop loop;
  const SourceSelectionIntent intent{Source{container.identifier, container.title, WidgetType::feed},
                                     WidgetFont::standard, true};
  // The provider may answer at once or later. invokeMethod hands the result to the loop's thread,
  // and when the answer already comes on that thread the lambda runs straight away. In that case
  // entry is set before exec, and the check below skips the loop.
  provider.timeline(intent, family, [&](const WidgetEntry& result) {
    QMetaObject::invokeMethod(&loop, [&, result] {
      entry = result;
      loop.quit();
    });
  });
  // Waits at most 30 seconds; without an answer the exported entry, with its own pictures, is
  // used.
  QTimer::singleShot(30000, &loop, &QEventLoop::quit);
  if (!entry) loop.exec();
  return entry.value_or(exported);
}

// A source list as the application exports it, for the configure dialog.
bool writeSourceList(const QString& group) {
  auto source = [](const char* id, const char* title) {
    return QVariantMap{{"id", QString::fromUtf8(id)}, {"title", QString::fromUtf8(title)}};
  };
  // Three sections, each a title plus its items as id and title maps. "harbour-log" matches the
  // source the configure dialog starts on.
  const QVariantList sections = {
      QVariantMap{
          {"title", "Filters"},
          {"items", QVariantList{source("Latest Zivi", "Latest Zivi"), source("Unread Items", "Unread Items"),
                                 source("Favorites", "Favorites")}}},
      QVariantMap{{"title", "Folders"}, {"items", QVariantList{source("folder-1", "Harbour")}}},
      QVariantMap{
          {"title", "Feeds"},
          {"items", QVariantList{source("feed-w", "Coastal Weather"), source("harbour-log", "Harbour Log"),
                                 source("feed-t", "Tide Tables")}}}};
  // Written into the given folder, which main makes the temporary group that
  // TIDEWELL_APP_GROUP_DIR points at.
  QFile file(group + QStringLiteral("/Sources.plist"));
  return file.open(QIODevice::WriteOnly) && file.write(tidewell::PropertyList::writeBinary(sections)) > 0;
}

// The configure dialog once tidewell-intents has answered; with the note that
// the widgets are ordinary windows, as under Wayland.
bool saveConfigureDialog(const QString& path, bool dark, bool ordinaryWindows) {
  // The palette is set before the dialog is built, so every control it creates picks up the theme.
  QApplication::setPalette(dark ? tidewell::screenshots::darkPalette()
                                : QApplication::style()->standardPalette());
  // tidewell-intents is looked for in a bin folder beside the folder this tool runs from.
  const QString intents = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/tidewell-intents");
  WidgetConfiguration configuration{
      {Source{QStringLiteral("harbour-log"), QStringLiteral("Harbour Log"), WidgetType::feed},
       WidgetFont::standard, true},
      WidgetFamily::systemMedium,
      std::nullopt};
  ConfigureDialog dialog(configuration, intents);
  dialog.setOrdinaryWindows(ordinaryWindows);
  dialog.show();
  QEventLoop loop;
  QObject::connect(&dialog, &ConfigureDialog::sourcesLoaded, &loop, &QEventLoop::quit);
  QTimer::singleShot(30000, &loop, &QEventLoop::quit);
  // The sources may already be loaded when the dialog is shown. Their signal has then gone, and
  // waiting would only run into the 30-second timeout.
  if (!dialog.hasSources()) loop.exec();
  // Lets the dialog lay out and paint what it loaded before it is grabbed.
  QCoreApplication::processEvents();
  return dialog.grab().save(path);
}

}  // namespace

int main(int argc, char** argv) {
  // Drawn at twice the size, as on a high-resolution screen, so the pictures stay sharp.
  qputenv("QT_SCALE_FACTOR", "2");
  QApplication app(argc, argv);
  QCommandLineParser parser;
  parser.addOption(
      {QStringLiteral("output"), QStringLiteral("Folder for the pictures."), QStringLiteral("folder")});
  parser.addOption(
      {QStringLiteral("serve-pictures"),
       QStringLiteral("Folder a loopback server serves at --pictures-url; the articles' pictures are "
                      "fetched from there as the widget fetches them."),
       QStringLiteral("folder")});
  parser.addOption(
      {QStringLiteral("pictures-url"), QStringLiteral("Address of that folder."), QStringLiteral("url")});
  parser.addHelpOption();
  parser.process(app);
  const QString output = parser.value(QStringLiteral("output"));
  // mkpath creates any missing parent folders and succeeds on an existing folder. Exit code 64 is
  // also what tidewell-widget gives for bad arguments.
  if (output.isEmpty() || !QDir().mkpath(output)) {
    QTextStream(stderr) << "Give a folder for the pictures with --output.\n";
    return 64;
  }
  const std::pair<WidgetFamily, const char*> families[] = {{WidgetFamily::systemSmall, "small"},
                                                           {WidgetFamily::systemMedium, "medium"},
                                                           {WidgetFamily::systemLarge, "large"}};
  // The configure dialog reads a source list of its own, never the user's.
  QTemporaryDir group;
  // Set before the style, the source list and any widget code run.
  qputenv("TIDEWELL_APP_GROUP_DIR", group.path().toUtf8());
  // Fusion, so the controls look the same whatever style the desktop has installed.
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  if (!group.isValid() || !writeSourceList(group.path())) {
    QTextStream(stderr) << "Cannot write the source list for the configure dialog.\n";
    return 1;
  }

  const QString picturesFolder = parser.value(QStringLiteral("serve-pictures"));
  QString picturesUrl = parser.value(QStringLiteral("pictures-url"));
  // A trailing slash is added so each picture name appends as the last path segment. A missing
  // option becomes just "/", but then served is false and the value goes unused.
  if (!picturesUrl.endsWith(QChar('/'))) picturesUrl += QChar('/');
  // Entries go through the provider only when both options are given; otherwise each entry is
  // shown with the pictures it already carries.
  const bool served = !picturesFolder.isEmpty() && parser.isSet(QStringLiteral("pictures-url"));
  tidewell::UrlSession session(tidewell::UrlSessionConfiguration::ephemeralConfiguration());
  ThumbnailLoader thumbnails(
      session, [] { return false; }, 2);
  Provider provider(thumbnails);

  // The small tile without a picture, and a widget whose source has not been exported yet.
  WidgetEntry textOnly = harbourEntry(false);
  // Removing the first two articles leaves "Neap tides explained", which has no picture, at the
  // head.
  textOnly.container.items.erase(textOnly.container.items.begin(), textOnly.container.items.begin() + 2);
  WidgetEntry notExported;
  notExported.container.title = QStringLiteral("Harbour Log");
  notExported.container.url = QUrl(QStringLiteral("harbour-log"));
  // Only the title, the address and an unread count of -1 are set; no items are added.
  notExported.container.unread = -1;
  const std::vector<std::tuple<WidgetFamily, const char*, WidgetEntry>> extras = {
      {WidgetFamily::systemSmall, "small-text", textOnly},
      {WidgetFamily::systemMedium, "medium-empty", notExported}};
  // Each theme gives eight files: five widgets on a desktop, one ordinary window and two configure
  // dialogs.
  for (const bool dark : {false, true}) {
    std::vector<std::tuple<WidgetFamily, QString, WidgetEntry>> pictures;
    for (const auto& [family, name] : families) {
      // Only the large widget shows the feed; the small and medium widgets show the list.
      const WidgetEntry exported = harbourEntry(family == WidgetFamily::systemLarge);
      pictures.emplace_back(
          family, QString::fromLatin1(name),
          served ? throughProvider(exported, family, picturesFolder, picturesUrl, provider) : exported);
    }
    for (const auto& [family, name, entry] : extras)
      pictures.emplace_back(family, QString::fromLatin1(name), entry);
    for (const auto& [family, name, entry] : pictures) {
      // Each window is built fresh at the origin, so nothing from the previous entry carries over.
      WidgetWindow window(WidgetConfiguration{{}, family, QPoint(0, 0)});
      window.setDark(dark);
      window.setEntry(entry);
      // Names come out as, for example, widget-medium-dark.png or widget-small-text-light.png.
      const QString path = QStringLiteral("%1/widget-%2-%3.png").arg(output, name, dark ? "dark" : "light");
      if (!onDesktop(window.grab().toImage(), dark).save(path)) {
        QTextStream(stderr) << "Cannot write " << path << "\n";
        return 1;
      }
    }
    // As under Wayland: an ordinary window the user made larger.
    WidgetConfiguration ordinary{{}, WidgetFamily::systemMedium, std::nullopt, QSize(420, 230)};
    WidgetWindow window(ordinary, WidgetWindow::Mode::Ordinary);
    window.setDark(dark);
    // pictures[1] is the medium entry, because families lists small, medium and large in that
    // order.
    window.setEntry(std::get<2>(pictures[1]));
    const QString ordinaryPath =
        QStringLiteral("%1/widget-medium-wayland-%2.png").arg(output, dark ? "dark" : "light");
    // Saved without the desktop frame, the way a plain window looks.
    if (!window.grab().save(ordinaryPath)) {
      QTextStream(stderr) << "Cannot write " << ordinaryPath << "\n";
      return 1;
    }
    // The dialog is grabbed twice per theme, first without and then with the ordinary-windows
    // note; the second file carries -wayland in its name.
    for (const bool ordinaryWindows : {false, true}) {
      const QString dialogPath = QStringLiteral("%1/widget-configure%2-%3.png")
                                     .arg(output, ordinaryWindows ? "-wayland" : "", dark ? "dark" : "light");
      if (!saveConfigureDialog(dialogPath, dark, ordinaryWindows)) {
        QTextStream(stderr) << "Cannot write " << dialogPath << "\n";
        return 1;
      }
    }
  }
  return 0;
}
