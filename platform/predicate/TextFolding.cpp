#include "platform/predicate/TextFolding.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <vector>

namespace tidewell {
namespace {

const UChar* icuText(const QString& text) {
  return reinterpret_cast<const UChar*>(text.constData());
}

// Runs an ICU string transformation, growing the buffer once when ICU asks for more.
template <typename Transform>
QString transformWithIcu(const QString& text, Transform transform) {
  QString result(text.size() * 2 + 16, Qt::Uninitialized);
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = transform(icuText(text), int32_t(text.size()), reinterpret_cast<UChar*>(result.data()),
                             int32_t(result.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    result.resize(length);
    status = U_ZERO_ERROR;
    length = transform(icuText(text), int32_t(text.size()), reinterpret_cast<UChar*>(result.data()),
                       int32_t(result.size()), &status);
  }
  if (U_FAILURE(status)) return text;
  result.resize(length);
  return result;
}

QString foldCase(const QString& text) {
  return transformWithIcu(text, [](const UChar* source, int32_t sourceLength, UChar* destination,
                                   int32_t capacity, UErrorCode* status) {
    return u_strFoldCase(destination, capacity, source, sourceLength, U_FOLD_CASE_DEFAULT, status);
  });
}

QString normalize(const QString& text, const UNormalizer2* normalizer) {
  if (!normalizer) return text;
  return transformWithIcu(text, [normalizer](const UChar* source, int32_t sourceLength, UChar* destination,
                                             int32_t capacity, UErrorCode* status) {
    return unorm2_normalize(normalizer, source, sourceLength, destination, capacity, status);
  });
}

const UNormalizer2* decomposition() {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* normalizer = unorm2_getNFDInstance(&status);
  return U_SUCCESS(status) ? normalizer : nullptr;
}

const UNormalizer2* composition() {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* normalizer = unorm2_getNFCInstance(&status);
  return U_SUCCESS(status) ? normalizer : nullptr;
}

QString withoutCombiningMarks(const QString& text) {
  const QString decomposed = normalize(text, decomposition());
  QString result;
  result.reserve(decomposed.size());
  for (qsizetype index = 0; index < decomposed.size(); ++index) {
    const bool pair = decomposed[index].isHighSurrogate() && index + 1 < decomposed.size() &&
                      decomposed[index + 1].isLowSurrogate();
    const char32_t codePoint =
        pair ? QChar::surrogateToUcs4(decomposed[index], decomposed[index + 1]) : decomposed[index].unicode();
    if (u_charType(UChar32(codePoint)) != U_NON_SPACING_MARK) {
      result.append(decomposed[index]);
      if (pair) result.append(decomposed[index + 1]);
    }
    if (pair) ++index;
  }
  return result;
}

bool isAscii(const QString& text) {
  return std::all_of(text.begin(), text.end(), [](QChar character) { return character.unicode() < 0x80; });
}

struct LikeToken {
  enum Kind { Character, AnyCharacter, AnyRun } kind;
  uint codePoint;
};

std::vector<LikeToken> likeTokens(const QList<uint>& pattern) {
  std::vector<LikeToken> tokens;
  for (qsizetype index = 0; index < pattern.size(); ++index) {
    const uint codePoint = pattern[index];
    if (codePoint == '\\' && index + 1 < pattern.size())
      tokens.push_back({LikeToken::Character, pattern[++index]});
    else if (codePoint == '*')
      tokens.push_back({LikeToken::AnyRun, 0});
    else if (codePoint == '?')
      tokens.push_back({LikeToken::AnyCharacter, 0});
    else
      tokens.push_back({LikeToken::Character, codePoint});
  }
  return tokens;
}

// Wildcard matching that backtracks only to the latest "*", so it stays linear-ish on
// long article texts.
bool matchesLike(const QList<uint>& text, const std::vector<LikeToken>& tokens) {
  qsizetype textIndex = 0;
  size_t tokenIndex = 0;
  qsizetype starToken = -1;
  qsizetype starText = 0;
  while (textIndex < text.size()) {
    if (tokenIndex < tokens.size() && tokens[tokenIndex].kind == LikeToken::AnyRun) {
      starToken = qsizetype(tokenIndex++);
      starText = textIndex;
    } else if (tokenIndex < tokens.size() && (tokens[tokenIndex].kind == LikeToken::AnyCharacter ||
                                              tokens[tokenIndex].codePoint == text[textIndex])) {
      ++tokenIndex;
      ++textIndex;
    } else if (starToken >= 0) {
      tokenIndex = size_t(starToken + 1);
      textIndex = ++starText;
    } else {
      return false;
    }
  }
  while (tokenIndex < tokens.size() && tokens[tokenIndex].kind == LikeToken::AnyRun) ++tokenIndex;
  return tokenIndex == tokens.size();
}

}  // namespace

QString foldText(const QString& text, int options) {
  if (options == 0) return text;
  // Most feed text is ASCII, where folding is plain lower-casing; searches fold every row.
  if (isAscii(text)) return options & CaseInsensitive ? text.toLower() : text;
  QString folded = text;
  if (options & CaseInsensitive) folded = foldCase(folded);
  if (options & DiacriticInsensitive) folded = withoutCombiningMarks(folded);
  return normalize(folded, composition());
}

bool textOperationMatches(ComparisonOperator operation, const QString& text, const QString& pattern,
                          int options) {
  return foldedTextOperationMatches(operation, foldText(text, options), foldText(pattern, options));
}

bool foldedTextOperationMatches(ComparisonOperator operation, const QString& foldedText,
                                const QString& foldedPattern) {
  switch (operation) {
    case ComparisonOperator::BeginsWith:
      return foldedText.startsWith(foldedPattern);
    case ComparisonOperator::EndsWith:
      return foldedText.endsWith(foldedPattern);
    case ComparisonOperator::Contains:
      return foldedText.contains(foldedPattern);
    case ComparisonOperator::Like:
      return matchesLike(foldedText.toUcs4(), likeTokens(foldedPattern.toUcs4()));
    default:
      return false;
  }
}

int compareTextsByCodePoint(const QString& left, const QString& right) {
  const int order = left.toUtf8().compare(right.toUtf8());
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

}  // namespace tidewell
