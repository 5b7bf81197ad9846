#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace tidewell {

// A forward scanner over a text with the rules page scanning relies on: before
// each scan it skips the characters to be skipped (white space and line breaks
// unless told otherwise), matching ignores letter case unless told otherwise,
// and a scan that collects or matches nothing answers nothing and leaves the
// position where it was. Positions count UTF-16 code units.
class TextScanner {
 public:
  enum class Skipping { Nothing, Newlines, WhitespaceAndNewlines };

  explicit TextScanner(const QString& text);

  const QString& string() const { return text_; }

  bool caseSensitive() const { return caseSensitive_; }
  void setCaseSensitive(bool caseSensitive) { caseSensitive_ = caseSensitive; }
  Skipping charactersToBeSkipped() const { return skipping_; }
  void setCharactersToBeSkipped(Skipping skipping) { skipping_ = skipping; }

  qsizetype currentIndex() const { return position_; }
  // Clamped to the text, so a caller moving back or forward cannot leave it.
  void setCurrentIndex(qsizetype index);

  // True when nothing but characters to be skipped remains.
  bool isAtEnd() const;

  // Collects up to the next occurrence of `marker`, or to the end when there is
  // none, and stops before it. Nothing when no character was collected.
  std::optional<QString> scanUpToString(const QString& marker);
  // Consumes `marker` when it is next; answers the text as written in the source.
  std::optional<QString> scanString(const QString& marker);
  std::optional<QString> scanCharacters(const std::function<bool(QChar)>& isMember);
  // Decimal integer with optional sign; saturates at the limits of the type.
  std::optional<qint64> scanInt();
  // Decimal number with optional sign, fraction and exponent, read with a
  // point as separator whatever the locale.
  std::optional<double> scanDouble();

 private:
  bool isSkipped(QChar character) const;
  qsizetype positionAfterSkipping() const;
  Qt::CaseSensitivity sensitivity() const { return caseSensitive_ ? Qt::CaseSensitive : Qt::CaseInsensitive; }

  QString text_;
  qsizetype position_ = 0;
  bool caseSensitive_ = false;
  Skipping skipping_ = Skipping::WhitespaceAndNewlines;
};

}  // namespace tidewell
