/*
 * Holds the widget's configuration dialog. The constructor fills the size, font, picture and
 * autostart controls from the configuration, disables the source box and starts tidewell-intents
 * --json. When that finishes, showSources or showFailure fills the box, sets loaded_ and emits
 * sourcesLoaded. Each source item carries Source::toMap as its data; chooseSource and
 * configuration read that back and skip items without it.
 */
#include "extensions/widget/ConfigureDialog.h"

#include "ui_ConfigureDialog.h"

#include "extensions/widget/AutostartEntry.h"

#include <QProcess>
#include <QStandardItemModel>

namespace tidewell::extension {

namespace {

// The order of these arrays is the index order of the size and font boxes.
const WidgetFamily kFamilies[] = {WidgetFamily::systemSmall, WidgetFamily::systemMedium,
                                  WidgetFamily::systemLarge};
const WidgetFont kFonts[] = {WidgetFont::standard, WidgetFont::serif, WidgetFont::rounded, WidgetFont::din};

// The source chooser's own messages are short; anything longer is cut.
QString firstLineOf(const QByteArray& output) {
  // Only the first 1024 bytes are decoded, and trimming first drops leading blank lines before the
  // first line is taken.
  return QString::fromUtf8(output.left(1024)).trimmed().section(QChar('\n'), 0, 0);
}

}  // namespace

ConfigureDialog::ConfigureDialog(const WidgetConfiguration& configuration, const QString& intentsProgram,
                                 QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::ConfigureDialog>()), configuration_(configuration) {
  ui_->setupUi(this);
  for (int index = 0; index < 3; ++index)
    if (kFamilies[index] == configuration.family) ui_->sizeBox->setCurrentIndex(index);
  for (int index = 0; index < 4; ++index)
    if (kFonts[index] == configuration.intent.font) ui_->fontBox->setCurrentIndex(index);
  ui_->thumbnailsBox->setChecked(configuration.intent.thumbnails.value_or(true));
  ui_->startAtLoginBox->setChecked(AutostartEntry::isEnabled());
  ui_->placementNote->hide();
  ui_->messageLabel->setText(tr("Loading the sources…"));
  ui_->sourceBox->setEnabled(false);
  loadSources(intentsProgram);
}

ConfigureDialog::~ConfigureDialog() {
  if (process_) {
    // Disconnecting first keeps the finished lambda from running on a dialog being destroyed; the
    // kill is awaited for at most one second.
    process_->disconnect(this);
    process_->kill();
    process_->waitForFinished(1000);
  }
}

void ConfigureDialog::loadSources(const QString& program) {
  process_ = new QProcess(this);
  process_->setProgram(program);
  process_->setArguments({QStringLiteral("--json")});
  connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
    // Other error kinds are not handled here.
    if (error == QProcess::FailedToStart)
      showFailure(tr("The list of sources cannot be had: tidewell-intents does not start."));
  });
  connect(process_, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
    const QByteArray output = process_->readAllStandardOutput();
    const QByteArray errors = process_->readAllStandardError();
    std::optional<SourceOptions> options;
    // A crash, a nonzero exit or unreadable JSON all go to showFailure, with the first line of
    // standard error when there is one.
    if (status == QProcess::NormalExit && exitCode == 0) options = SourceOptions::fromJson(output);
    if (options)
      showSources(*options);
    else
      showFailure(errors.isEmpty() ? tr("The list of sources cannot be read.") : firstLineOf(errors));
  });
  process_->start(QIODevice::ReadOnly);
}

void ConfigureDialog::addSource(const Source& source) {
  ui_->sourceBox->addItem(shownSourceName(source.displayString), source.toMap());
}

void ConfigureDialog::showSources(const SourceOptions& options) {
  ui_->sourceBox->clear();
  addSource(options.defaultSource);
  auto* model = qobject_cast<QStandardItemModel*>(ui_->sourceBox->model());
  for (const ObjectSection& section : options.sections) {
    // A section's title heads its sources and cannot be chosen itself.
    ui_->sourceBox->insertSeparator(ui_->sourceBox->count());
    ui_->sourceBox->addItem(section.title);
    // Headers carry no item data, so fromMap fails on them and neither chooseSource nor
    // configuration can pick them; if the model is not a QStandardItemModel they stay enabled and
    // plain.
    if (QStandardItem* header = model ? model->item(ui_->sourceBox->count() - 1) : nullptr) {
      header->setEnabled(false);
      QFont font = header->font();
      font.setBold(true);
      header->setFont(font);
    }
    for (const Source& source : section.items) addSource(source);
  }
  ui_->messageLabel->clear();
  ui_->messageLabel->hide();
  ui_->sourceBox->setEnabled(true);
  // An empty identifier matches the default source, whose identifier is none.
  chooseSource(configuration_.intent.configuredIdentifier());
  loaded_ = true;
  emit sourcesLoaded();
}

void ConfigureDialog::showFailure(const QString& message) {
  // Once sources are shown, a late failure does not replace them.
  if (loaded_) return;
  ui_->sourceBox->clear();
  addSource(Source{std::nullopt, kLatestSourceName, WidgetType::unknown});
  if (configuration_.intent.source && configuration_.intent.source->identifier)
    addSource(*configuration_.intent.source);
  // Picks the last item: the configured source when there is one, else Latest.
  ui_->sourceBox->setCurrentIndex(ui_->sourceBox->count() - 1);
  ui_->sourceBox->setEnabled(true);
  ui_->messageLabel->setText(message);
  loaded_ = true;
  emit sourcesLoaded();
}

void ConfigureDialog::chooseSource(const QString& identifier) {
  for (int index = 0; index < ui_->sourceBox->count(); ++index) {
    const std::optional<Source> source = Source::fromMap(ui_->sourceBox->itemData(index).toMap());
    // Entries without an identifier compare as empty, so an empty identifier picks the first of
    // them, the default.
    if (source && source->identifier.value_or(QString()) == identifier) {
      ui_->sourceBox->setCurrentIndex(index);
      return;
    }
  }
  // A source that is gone from the list stays chosen until the user picks another.
  if (configuration_.intent.source && !identifier.isEmpty()) {
    addSource(*configuration_.intent.source);
    ui_->sourceBox->setCurrentIndex(ui_->sourceBox->count() - 1);
  }
}

bool ConfigureDialog::startAtLogin() const {
  return ui_->startAtLoginBox->isChecked();
}

void ConfigureDialog::setOrdinaryWindows(bool ordinary) {
  ui_->placementNote->setVisible(ordinary);
}

QString ConfigureDialog::message() const {
  return ui_->messageLabel->text();
}

QStringList ConfigureDialog::sourceTitles() const {
  QStringList titles;
  for (int index = 0; index < ui_->sourceBox->count(); ++index) titles << ui_->sourceBox->itemText(index);
  return titles;
}

WidgetConfiguration ConfigureDialog::configuration() const {
  WidgetConfiguration result = configuration_;
  // Clamping turns -1, no selection, into the first entry.
  result.family = kFamilies[std::clamp(ui_->sizeBox->currentIndex(), 0, 2)];
  result.intent.font = kFonts[std::clamp(ui_->fontBox->currentIndex(), 0, 3)];
  result.intent.thumbnails = ui_->thumbnailsBox->isChecked();
  const std::optional<Source> source = Source::fromMap(ui_->sourceBox->currentData().toMap());
  // The default source, having no identifier, is stored as no source; an item without data leaves
  // the earlier source as it was.
  if (source) result.intent.source = source->identifier ? source : std::nullopt;
  return result;
}

}  // namespace tidewell::extension
