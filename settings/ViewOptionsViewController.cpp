/*
 * Edits the stored view mode of one feed. load() reads the feed through a FeedStore, and
 * configure() turns the stored code, or the default when it is 0, into the pop-up and check boxes.
 * Each user change recomputes primaryView_ from the controls and re-enables Save and Reset. save()
 * and reset() pass a code to write(), which saves on a worker thread and answers on the main queue
 * by posting primaryViewChanged and emitting stored(); writing_ refuses a second write and
 * disables both buttons until the first answers.
 */
#include "settings/ViewOptionsViewController.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/Workspace.h"
#include "platform/runtime/MainQueue.h"
#include "settings/InstalledHook.h"
#include "settings/PrimaryViewCode.h"
#include "settings/SettingsNotifications.h"
#include "store/Channel.h"
#include "store/CoreDataStackManager.h"
#include "store/LogWriter.h"
#include "store/NotificationNames.h"
#include "store/Settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

namespace tidewell {
namespace {

const QString kDefaultMark = QStringLiteral(" Default");

ViewOptionsViewController::FeedStore storeFeeds() {
  ViewOptionsViewController::FeedStore store;
  // Looks the feed up in the main context; a missing or non-Channel object gives nullopt, and a
  // feed without title or view mode reads as an empty title and 0.
  store.load = [](const ObjectID& channelID) -> std::optional<ViewOptionsViewController::Feed> {
    auto* channel = dynamic_cast<Channel*>(
        CoreDataStackManager::shared().managedObjectContext()->existingObject(channelID));
    if (!channel) return std::nullopt;
    return ViewOptionsViewController::Feed{channel->title().value_or(QString()),
                                           channel->primary().value_or(0)};
  };
  // Writes on a fresh background context and blocks until done, so it can run on write()'s worker
  // thread; returns nullopt on success, or a text when the feed is gone or the save fails.
  store.save = [](const ObjectID& channelID, qint64 primary) -> std::optional<QString> {
    std::unique_ptr<ManagedObjectContext> context = CoreDataStackManager::shared().newBackgroundContext();
    std::optional<QString> failure;
    context->performAndWait([&] {
      auto* channel = dynamic_cast<Channel*>(context->existingObject(channelID));
      if (!channel) {
        failure = QStringLiteral("The feed no longer exists.");
        return;
      }
      channel->setPrimary(primary);
      if (const auto error = context->save()) failure = error->message;
    });
    return failure;
  };
  return store;
}

// Holds a replacement set through setFeedStore; while it is empty, each feedStore() call builds
// the store-backed loader and saver afresh.
InstalledHook<std::optional<ViewOptionsViewController::FeedStore>> replacedStore;

ViewOptionsViewController::FeedStore feedStore() {
  return replacedStore.get().value_or(storeFeeds());
}

}  // namespace

void ViewOptionsViewController::setFeedStore(std::optional<FeedStore> store) {
  replacedStore.set(std::move(store));
}

qint64 ViewOptionsViewController::effectiveDefault() {
  const qint64 stored = UserDefaults::standard().integerForKey(QStringLiteral("defaultPrimaryView"));
  // A stored default of 0 is treated as code 1.
  return stored == 0 ? 1 : stored;
}

ViewOptionsViewController::ViewOptionsViewController(QWidget* parent)
    : QDialog(parent),
      titleField_(new QLabel(this)),
      imageView_(new QLabel(this)),
      primaryPopUp_(new QComboBox(this)),
      optimization_(new QCheckBox(QStringLiteral("Optimise the extracted text"), this)),
      javaScript_(new QCheckBox(QStringLiteral("Allow JavaScript"), this)),
      private_(new QCheckBox(QStringLiteral("Private browsing"), this)),
      currentViewRow_(new QLabel(QStringLiteral("The article shown now uses another view."), this)),
      save_(new QPushButton(QStringLiteral("Save"), this)),
      reset_(new QPushButton(QStringLiteral("Reset"), this)) {
  setObjectName(QStringLiteral("ViewOptions"));
  setWindowTitle(QStringLiteral("View Options"));
  setWindowModality(Qt::WindowModal);
  titleField_->setTextFormat(Qt::PlainText);
  QFont titleFont = titleField_->font();
  titleFont.setBold(true);
  titleField_->setFont(titleFont);
  imageView_->setFixedSize(32, 32);
  imageView_->setPixmap(
      QIcon::fromTheme(QStringLiteral("application-rss+xml"), QIcon::fromTheme(QStringLiteral("text-html")))
          .pixmap(32));
  primaryPopUp_->addItems({QStringLiteral("Feed text"), QStringLiteral("Reader (engine 1)"),
                           QStringLiteral("Reader (engine 2)"), QStringLiteral("Web page")});
  currentViewRow_->setHidden(true);

  auto* header = new QHBoxLayout;
  header->addWidget(imageView_);
  header->addWidget(titleField_, 1);
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Show articles as:"), primaryPopUp_);
  form->addRow(QString(), optimization_);
  form->addRow(QString(), javaScript_);
  form->addRow(QString(), private_);
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(save_, QDialogButtonBox::AcceptRole);
  buttons->addButton(reset_, QDialogButtonBox::ResetRole);
  buttons->addButton(QDialogButtonBox::Close);
  buttons->addButton(QDialogButtonBox::Help);
  save_->setDefault(true);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(header);
  layout->addLayout(form);
  layout->addWidget(currentViewRow_);
  layout->addWidget(buttons);

  // activated fires only on user choices, not on the setCurrentIndex in configure, which therefore
  // calls updateRows itself.
  connect(primaryPopUp_, &QComboBox::activated, this, [this] { updateRows(); });
  for (QCheckBox* box : {optimization_, javaScript_, private_})
    connect(box, &QCheckBox::clicked, this, [this] {
      computePrimaryView();
      updateButtons();
    });
  // Save is an action of its own: the sheet closes only once the feed is written.
  disconnect(buttons, &QDialogButtonBox::accepted, nullptr, nullptr);
  connect(save_, &QPushButton::clicked, this, [this] { save(); });
  connect(reset_, &QPushButton::clicked, this, [this] { reset(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(buttons, &QDialogButtonBox::helpRequested, this, [] {
    Workspace::openUrl(
        QUrl(QStringLiteral("https://www.quorvik.com/support/tidewell/help.html#primaryView")));
  });

  QPointer<ViewOptionsViewController> self(this);
  // When the Reading tab's default changes the sheet reloads, so a feed following the default
  // shows the new one; the reload is queued to the main queue and skipped if the sheet is gone.
  // The destructor removes this observer.
  defaultObserver_ = NotificationCenter::defaultCenter().addObserver(
      QString(SettingsNotification::defaultPrimaryViewChanged), QVariant(), [self](const Notification&) {
        MainQueue::async([self] {
          if (self) self->load();
        });
      });
}

ViewOptionsViewController::~ViewOptionsViewController() {
  NotificationCenter::defaultCenter().removeObserver(defaultObserver_);
}

void ViewOptionsViewController::setChannelID(const ObjectID& channelID) {
  channelID_ = channelID;
  load();
}

void ViewOptionsViewController::setOverruled(bool overruled) {
  overruled_ = overruled;
  currentViewRow_->setVisible(overruled);
}

void ViewOptionsViewController::load() {
  // Without a channel, or when the feed cannot be loaded, the controls keep what they showed.
  if (!channelID_) return;
  const std::optional<Feed> feed = feedStore().load(*channelID_);
  if (!feed) return;
  titleField_->setText(feed->title);
  storedView_ = feed->primary;
  configure();
}

void ViewOptionsViewController::configure() {
  // A stored 0 shows the effective default, but storedView_ stays 0 so the buttons and the Default
  // mark still know the feed follows the default.
  const qint64 shown = storedView_ != 0 ? storedView_ : effectiveDefault();
  primaryView_ = shown;
  PrimaryViewCode controls = PrimaryViewCode::fromCode(shown);
  // A decoded mode 3 is shown as mode 0 when the code is below 300; the unsigned cast makes
  // negative codes count as large, so they keep mode 3.
  if (quint64(shown) < 300 && controls.mode == 3) controls.mode = 0;
  primaryPopUp_->setCurrentIndex(controls.mode);
  // The Default suffix goes on the shown mode when the feed follows the default, and on the first
  // item otherwise.
  const int marked = storedView_ == 0 ? controls.mode : 0;
  for (int index = 0; index < primaryPopUp_->count(); ++index) {
    // itemText returns a copy; stripping any earlier suffix before appending keeps repeated
    // configure calls from stacking " Default".
    QString title = primaryPopUp_->itemText(index).remove(kDefaultMark);
    if (index == marked) title += kDefaultMark;
    primaryPopUp_->setItemText(index, title);
  }
  // The JavaScript box starts checked for every mode except 3, where it follows the code's own
  // flag.
  javaScript_->setChecked(controls.mode != 3 || controls.javaScript);
  private_->setChecked(controls.privateBrowsing);
  // Optimisation starts checked for every code except 10 and 20.
  optimization_->setChecked(shown != 10 && shown != 20);
  updateRows();
}

void ViewOptionsViewController::updateRows() {
  const int mode = primaryPopUp_->currentIndex();
  javaScript_->setVisible(mode == 3);
  private_->setVisible(mode == 3);
  optimization_->setVisible(mode == 1 || mode == 2);
  computePrimaryView();
  updateButtons();
}

void ViewOptionsViewController::computePrimaryView() {
  PrimaryViewCode controls;
  controls.mode = primaryPopUp_->currentIndex();
  controls.optimize = optimization_->isChecked();
  controls.javaScript = javaScript_->isChecked();
  controls.privateBrowsing = private_->isChecked();
  primaryView_ = controls.code();
}

void ViewOptionsViewController::updateButtons() {
  const qint64 fallback = effectiveDefault();
  // Example with default 1: a feed storing 0 and showing code 1 disables both; picking another
  // mode enables both; a feed storing 5 and showing 5 enables Reset only, since Reset would write
  // 0.
  reset_->setEnabled(!writing_ && (storedView_ != 0 || primaryView_ != fallback));
  save_->setEnabled(!writing_ && (storedView_ != 0 ? storedView_ != primaryView_ : primaryView_ != fallback));
}

void ViewOptionsViewController::save() {
  write(primaryView_, true);
}

void ViewOptionsViewController::reset() {
  // With nothing stored there is nothing to write: the controls simply return to the default.
  if (storedView_ == 0) {
    primaryView_ = effectiveDefault();
    configure();
    return;
  }
  // Writing 0 makes the feed follow the default; the sheet stays open and reloads once the write
  // succeeds.
  write(0, false);
}

void ViewOptionsViewController::write(qint64 primary, bool closeAfterwards) {
  // A save or reset while another is pending is ignored, and the buttons stay disabled until that
  // one answers.
  if (!channelID_ || writing_) return;
  writing_ = true;
  updateButtons();
  // The id and store are copied so the worker never touches the dialog; the QPointer is only
  // dereferenced back on the main queue.
  const ObjectID channelID = *channelID_;
  const FeedStore store = feedStore();
  QPointer<ViewOptionsViewController> self(this);
  QThread* worker = QThread::create([self, store, channelID, primary, closeAfterwards] {
    const std::optional<QString> error = store.save(channelID, primary);
    if (error && Settings::shared().defaultEnableLogging())
      StorageCommon::log(QStringLiteral("FeedDetailsController save ") + *error);
    // The dialog may be gone by the time this runs; writing_ is cleared first so that showFailure
    // or load recompute the buttons as enabled again.
    MainQueue::async([self, error, channelID, closeAfterwards] {
      if (!self) return;
      self->writing_ = false;
      if (error) {
        self->showFailure(*error);
        emit self->stored(*error);
        return;
      }
      // Other views learn of the change with the feed's URI string as object.
      NotificationCenter::defaultCenter().post(QString(NotificationName::primaryViewChanged),
                                               channelID.uriString());
      emit self->stored(QString());
      if (closeAfterwards)
        self->accept();
      else
        self->load();
    });
  });
  // The thread deletes itself once its function has returned.
  connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  worker->start();
}

void ViewOptionsViewController::showFailure(const QString& error) {
  // The sheet stays open, so the choice is not lost and can be tried again.
  updateButtons();
  auto* alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("View Options"),
                                QStringLiteral("The view options of this feed could not be saved."),
                                QMessageBox::Ok, this);
  alert->setInformativeText(error);
  alert->setTextFormat(Qt::PlainText);
  alert->setWindowModality(Qt::WindowModal);
  alert->setAttribute(Qt::WA_DeleteOnClose);
  alert->open();
}

}  // namespace tidewell
