/*
 * Turns a format text and its arguments into a Predicate tree by recursive descent. parse first
 * tokenizes the whole text into tokens_, then walks them with position_ through parseOr, parseAnd,
 * parseNot, parsePrimary and parseComparison, so OR binds loosest and NOT tightest. Operands come
 * from parseExpression, which takes placeholders in order through nextArgument_ and normalises
 * argument values. Every error throws a Failure that parse catches and turns into an invalid
 * predicate, so no partial tree leaves the parser. Tokens or arguments left over after parsing are
 * errors too.
 */
#include "platform/predicate/PredicateParser.h"

#include <QDateTime>
#include <QTimeZone>

#include <cmath>

namespace tidewell {
namespace {

PredicateNodePointer makeCompound(PredicateNode::Kind kind, std::vector<PredicateNodePointer> children) {
  // A single operand is returned as it is, so `a AND b` gives an And node, not an Or that holds
  // one And.
  if (children.size() == 1) return children.front();
  auto node = std::make_shared<PredicateNode>();
  node->kind = kind;
  node->children = std::move(children);
  return node;
}

PredicateNodePointer makeConstant(PredicateNode::Kind kind) {
  auto node = std::make_shared<PredicateNode>();
  node->kind = kind;
  return node;
}

bool isWordStart(QChar character) {
  return character.isLetter() || character == u'_';
}
bool isWordPart(QChar character) {
  return character.isLetterOrNumber() || character == u'_';
}

// Char types count as integral too, so normalizedValue turns them into qint64.
bool isIntegralType(int typeId) {
  switch (typeId) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
      return true;
    default:
      return false;
  }
}

}  // namespace

PredicateParser::PredicateParser(const QString& format, const QVariantList& arguments)
    : format_(format), arguments_(arguments) {}

Predicate PredicateParser::parse() {
  try {
    tokenize();
    PredicateNodePointer node = parseOr();
    // The whole text must be consumed; for `a == 1 b` the leftover b is reported.
    if (current().type != Token::Type::End) fail(QStringLiteral("unexpected \"%1\"").arg(current().text));
    // Extra arguments are an error just as missing ones are, so a placeholder count that does not
    // match is caught either way.
    if (nextArgument_ < arguments_.size())
      fail(QStringLiteral("%1 arguments given, %2 used").arg(arguments_.size()).arg(nextArgument_));
    return Predicate::fromNode(std::move(node));
  } catch (const Failure& failure) {
    return Predicate::invalid(failure.message);
  }
}

void PredicateParser::fail(const QString& message) const {
  // The reported offset is that of the current token, clamped to the End token, so an error past
  // the last token points at the end of the text.
  const int position = tokens_.empty() ? 0 : tokens_[std::min(position_, tokens_.size() - 1)].position;
  throw Failure{QStringLiteral("Cannot parse the predicate \"%1\" at offset %2: %3")
                    .arg(format_)
                    .arg(position)
                    .arg(message)};
}

// ---- tokens

void PredicateParser::tokenize() {
  // The first match in this order wins, so each two-character symbol precedes its one-character
  // prefix: "<=" is tried before "<", "==" before "=".
  static const QStringList symbols = {QStringLiteral("=="), QStringLiteral("!="), QStringLiteral("<>"),
                                      QStringLiteral("<="), QStringLiteral("=<"), QStringLiteral(">="),
                                      QStringLiteral("=>"), QStringLiteral("&&"), QStringLiteral("||"),
                                      QStringLiteral("="),  QStringLiteral("<"),  QStringLiteral(">"),
                                      QStringLiteral("!"),  QStringLiteral("("),  QStringLiteral(")"),
                                      QStringLiteral("{"),  QStringLiteral("}"),  QStringLiteral("["),
                                      QStringLiteral("]"),  QStringLiteral(","),  QStringLiteral(".")};
  int index = 0;
  while (true) {
    while (index < format_.size() && format_[index].isSpace()) ++index;
    Token token;
    token.position = index;
    // The End token is always appended, at the offset after trailing spaces, so current() never
    // runs past the list.
    if (index >= format_.size()) {
      tokens_.push_back(token);
      return;
    }
    const QChar character = format_[index];
    const QChar next = index + 1 < format_.size() ? format_[index + 1] : QChar();
    // A minus starts a number only when a digit follows it: -3 is one Number token, and a lone "-"
    // matches no symbol and fails.
    if (character.isDigit() || (character == u'-' && next.isDigit())) {
      token = readNumber(index);
    } else if (character == u'"' || character == u'\'') {
      token = readString(index);
    } else if (isWordStart(character) || character == u'#' || character == u'$' || character == u'@') {
      token.type = character == u'$' ? Token::Type::Variable : Token::Type::Word;
      token.escaped = character == u'#';
      // "#" and "$" are left out of the token text, but "@" stays, so @count reaches the parser as
      // the word "@count".
      const int start = (character == u'#' || character == u'$') ? index + 1 : index;
      index = start + 1;
      while (index < format_.size() && isWordPart(format_[index])) ++index;
      token.text = format_.mid(start, index - start);
      // The first character after the prefix is taken unchecked, so this check rejects an empty
      // name, a bare "@" and names such as #1 that start with a digit.
      if (token.text.isEmpty() || token.text == u"@" ||
          !(isWordStart(token.text[0]) || token.text[0] == u'@'))
        throw Failure{QStringLiteral("Cannot parse the predicate \"%1\" at offset %2: a name is missing")
                          .arg(format_)
                          .arg(token.position)};
    } else if (character == u'%') {
      token.type = Token::Type::Placeholder;
      int end = index + 1;
      while (end < format_.size() && format_[end] == u'l') ++end;
      if (end >= format_.size() || !QStringLiteral("@Kdif").contains(format_[end]))
        throw Failure{QStringLiteral("Cannot parse the predicate \"%1\" at offset %2: unknown placeholder")
                          .arg(format_)
                          .arg(index)};
      token.text = format_[end];
      index = end + 1;
    } else {
      const auto symbol = std::find_if(symbols.begin(), symbols.end(), [&](const QString& candidate) {
        return QStringView(format_).mid(index).startsWith(candidate);
      });
      if (symbol == symbols.end())
        throw Failure{QStringLiteral("Cannot parse the predicate \"%1\" at offset %2: unexpected \"%3\"")
                          .arg(format_)
                          .arg(index)
                          .arg(character)};
      token.type = Token::Type::Symbol;
      token.text = *symbol;
      index += int(symbol->size());
    }
    tokens_.push_back(token);
  }
}

// A dot counts only when a digit follows it, and an exponent makes the number fractional. So "12"
// becomes qint64 12, while "1.5" and "2e3" become doubles, and in "1.x" the number stops before
// the dot.
PredicateParser::Token PredicateParser::readNumber(int& index) const {
  Token token;
  token.type = Token::Type::Number;
  token.position = index;
  const int start = index;
  if (format_[index] == u'-') ++index;
  bool fractional = false;
  while (index < format_.size()) {
    const QChar character = format_[index];
    if (character.isDigit()) {
      ++index;
    } else if (character == u'.' && index + 1 < format_.size() && format_[index + 1].isDigit()) {
      fractional = true;
      ++index;
    } else if ((character == u'e' || character == u'E') && index + 1 < format_.size()) {
      fractional = true;
      ++index;
      if (format_[index] == u'-' || format_[index] == u'+') ++index;
    } else {
      break;
    }
  }
  token.text = format_.mid(start, index - start);
  bool ok = false;
  if (fractional)
    token.value = token.text.toDouble(&ok);
  else
    token.value = token.text.toLongLong(&ok);
  // An integer too large for qint64 fails toLongLong, so 99999999999999999999 is reported as a bad
  // number rather than losing digits.
  if (!ok)
    throw Failure{QStringLiteral("Cannot parse the predicate \"%1\" at offset %2: bad number \"%3\"")
                      .arg(format_)
                      .arg(start)
                      .arg(token.text)};
  return token;
}

// Either quote character opens a text and only the same one closes it. A backslash takes the next
// character literally, except n, t and r, so \" gives a quote inside a double-quoted text.
PredicateParser::Token PredicateParser::readString(int& index) const {
  Token token;
  token.type = Token::Type::String;
  token.position = index;
  const QChar quote = format_[index++];
  QString text;
  while (index < format_.size() && format_[index] != quote) {
    QChar character = format_[index++];
    if (character == u'\\' && index < format_.size()) {
      character = format_[index++];
      if (character == u'n')
        character = u'\n';
      else if (character == u't')
        character = u'\t';
      else if (character == u'r')
        character = u'\r';
    }
    text.append(character);
  }
  // Reaching the end without the closing quote is an error reported at the opening quote.
  if (index >= format_.size())
    throw Failure{QStringLiteral("Cannot parse the predicate \"%1\" at offset %2: unterminated text")
                      .arg(format_)
                      .arg(token.position)};
  ++index;
  token.value = text;
  token.text = text;
  return token;
}

bool PredicateParser::isKeyword(const char* keyword) const {
  const Token& token = current();
  // An escaped word never matches a keyword, and the match ignores case, so `and`, `AND` and `And`
  // are all the keyword.
  return token.type == Token::Type::Word && !token.escaped &&
         token.text.compare(QLatin1String(keyword), Qt::CaseInsensitive) == 0;
}

bool PredicateParser::isSymbol(const char* symbol) const {
  return current().type == Token::Type::Symbol && current().text == QLatin1String(symbol);
}

void PredicateParser::expectSymbol(const char* symbol) {
  if (!isSymbol(symbol)) fail(QStringLiteral("expected \"%1\"").arg(QLatin1String(symbol)));
  ++position_;
}

// ---- predicates

PredicateNodePointer PredicateParser::parseOr() {
  // All operands of one level gather into a single flat node: a OR b OR c gives one Or with three
  // children.
  std::vector<PredicateNodePointer> children{parseAnd()};
  while (isKeyword("OR") || isSymbol("||")) {
    ++position_;
    children.push_back(parseAnd());
  }
  return makeCompound(PredicateNode::Kind::Or, std::move(children));
}

PredicateNodePointer PredicateParser::parseAnd() {
  std::vector<PredicateNodePointer> children{parseNot()};
  while (isKeyword("AND") || isSymbol("&&")) {
    ++position_;
    children.push_back(parseNot());
  }
  return makeCompound(PredicateNode::Kind::And, std::move(children));
}

PredicateNodePointer PredicateParser::parseNot() {
  if (isKeyword("NOT") || isSymbol("!")) {
    ++position_;
    auto node = std::make_shared<PredicateNode>();
    node->kind = PredicateNode::Kind::Not;
    // NOT parses its operand through parseNot again, so NOT NOT a nests two Not nodes around a.
    node->children.push_back(parseNot());
    return node;
  }
  return parsePrimary();
}

PredicateNodePointer PredicateParser::parsePrimary() {
  if (isSymbol("(")) {
    ++position_;
    PredicateNodePointer node = parseOr();
    expectSymbol(")");
    return node;
  }
  if (isKeyword("TRUEPREDICATE")) {
    ++position_;
    return makeConstant(PredicateNode::Kind::True);
  }
  if (isKeyword("FALSEPREDICATE")) {
    ++position_;
    return makeConstant(PredicateNode::Kind::False);
  }
  return parseComparison();
}

PredicateNodePointer PredicateParser::parseComparison() {
  auto node = std::make_shared<PredicateNode>();
  node->kind = PredicateNode::Kind::Comparison;
  if (isKeyword("ANY") || isKeyword("SOME"))
    node->modifier = ComparisonModifier::Any;
  else if (isKeyword("ALL"))
    node->modifier = ComparisonModifier::All;
  else if (isKeyword("NONE"))
    node->modifier = ComparisonModifier::None;
  // The modifier word is consumed only when one was recognised; otherwise the word stays for
  // parseExpression.
  if (node->modifier != ComparisonModifier::Direct) ++position_;
  node->left = parseExpression();
  node->comparison = parseOperator();
  node->options = parseOptions();
  node->right = parseExpression();
  return node;
}

ComparisonOperator PredicateParser::parseOperator() {
  struct Spelling {
    const char* text;
    ComparisonOperator comparison;
  };
  // Each spelling is compared with a whole token, so the order of this table does not matter; the
  // tokenizer has already chosen between "<" and "<=".
  static const Spelling symbols[] = {{"==", ComparisonOperator::Equal},
                                     {"=", ComparisonOperator::Equal},
                                     {"!=", ComparisonOperator::NotEqual},
                                     {"<>", ComparisonOperator::NotEqual},
                                     {"<", ComparisonOperator::Less},
                                     {"<=", ComparisonOperator::LessOrEqual},
                                     {"=<", ComparisonOperator::LessOrEqual},
                                     {">", ComparisonOperator::Greater},
                                     {">=", ComparisonOperator::GreaterOrEqual},
                                     {"=>", ComparisonOperator::GreaterOrEqual}};
  static const Spelling words[] = {{"BEGINSWITH", ComparisonOperator::BeginsWith},
                                   {"ENDSWITH", ComparisonOperator::EndsWith},
                                   {"CONTAINS", ComparisonOperator::Contains},
                                   {"LIKE", ComparisonOperator::Like},
                                   {"IN", ComparisonOperator::In}};
  for (const Spelling& spelling : symbols)
    if (isSymbol(spelling.text)) {
      ++position_;
      return spelling.comparison;
    }
  for (const Spelling& spelling : words)
    if (isKeyword(spelling.text)) {
      ++position_;
      return spelling.comparison;
    }
  fail(QStringLiteral("expected a comparison operator"));
}

int PredicateParser::parseOptions() {
  if (!isSymbol("[")) return 0;
  ++position_;
  // The letters between brackets form one word token, so [cd] is read as the word "cd"; letters
  // are matched without case.
  if (current().type != Token::Type::Word) fail(QStringLiteral("expected comparison options"));
  int options = 0;
  for (QChar letter : current().text) {
    if (letter.toLower() == u'c')
      options |= CaseInsensitive;
    else if (letter.toLower() == u'd')
      options |= DiacriticInsensitive;
    else
      fail(QStringLiteral("unknown comparison option \"%1\"").arg(letter));
  }
  ++position_;
  expectSymbol("]");
  return options;
}

// ---- expressions

PredicateExpression PredicateParser::parseExpression() {
  // The token is copied because consuming it moves position_, and current() would then refer to
  // the next token.
  const Token token = current();
  switch (token.type) {
    case Token::Type::String:
    case Token::Type::Number:
      ++position_;
      return PredicateExpression::constantValue(token.value);
    case Token::Type::Placeholder:
      ++position_;
      return parsePlaceholder(token);
    case Token::Type::Variable:
      ++position_;
      return parseKeyPathAfter(token.text, {});
    case Token::Type::Symbol:
      // Among symbols, only "{" can start a value.
      if (isSymbol("{")) return parseList();
      fail(QStringLiteral("expected a value"));
    case Token::Type::End:
      fail(QStringLiteral("the text ends where a value belongs"));
    case Token::Type::Word:
      break;
  }
  // An escaped word always starts a key path, even when it spells a reserved word.
  if (token.escaped) {
    ++position_;
    return parseKeyPathAfter({}, {token.text});
  }
  if (isKeyword("nil") || isKeyword("NULL")) {
    ++position_;
    return PredicateExpression::constantValue(QVariant());
  }
  if (isKeyword("YES") || isKeyword("TRUE")) {
    ++position_;
    return PredicateExpression::constantValue(true);
  }
  if (isKeyword("NO") || isKeyword("FALSE")) {
    ++position_;
    return PredicateExpression::constantValue(false);
  }
  if (isKeyword("SELF")) {
    ++position_;
    return parseKeyPathAfter({}, {});
  }
  if (isKeyword("SUBQUERY")) return parseSubquery();
  if (isKeyword("CAST")) return parseCast();
  // Reserved words and @ words cannot start a key path; @count is accepted only after a dot.
  if (isReservedPredicateWord(token.text) || token.text.startsWith(u'@'))
    fail(QStringLiteral("\"%1\" cannot stand here").arg(token.text));
  ++position_;
  return parseKeyPathAfter({}, {token.text});
}

PredicateExpression PredicateParser::parseKeyPathAfter(QString variable, QStringList keys) {
  // Each dot must be followed by a Word token, escaped or not, which includes @count; a number or
  // a variable after a dot fails.
  while (isSymbol(".")) {
    ++position_;
    if (current().type != Token::Type::Word) fail(QStringLiteral("expected a key after \".\""));
    keys.append(current().text);
    ++position_;
  }
  return PredicateExpression::keyPath(std::move(variable), std::move(keys));
}

PredicateExpression PredicateParser::parseSubquery() {
  ++position_;
  expectSymbol("(");
  PredicateExpression collection = parseExpression();
  // The collection must be a key path with at least one key, so SELF or a bare $x is rejected.
  if (collection.kind != PredicateExpression::Kind::KeyPath || collection.keys.isEmpty())
    fail(QStringLiteral("SUBQUERY needs a key path to a collection"));
  expectSymbol(",");
  if (current().type != Token::Type::Variable) fail(QStringLiteral("SUBQUERY needs a $variable"));
  collection.kind = PredicateExpression::Kind::Subquery;
  collection.subqueryVariable = current().text;
  ++position_;
  expectSymbol(",");
  collection.subquery = parseOr();
  expectSymbol(")");
  // Only the count of a subquery is ever compared; requiring it keeps one meaning in SQL.
  expectSymbol(".");
  if (!(current().type == Token::Type::Word && current().text == u"@count"))
    fail(QStringLiteral("SUBQUERY must be followed by .@count"));
  ++position_;
  return collection;
}

PredicateExpression PredicateParser::parseCast() {
  ++position_;
  expectSymbol("(");
  const Token value = current();
  ++position_;
  expectSymbol(",");
  const Token type = current();
  ++position_;
  expectSymbol(")");
  // The value and type tokens are consumed before the type is checked, so the error position is
  // after the closing parenthesis.
  if (type.type != Token::Type::String) fail(QStringLiteral("CAST needs a type name"));
  if (type.text == u"NSDate" && value.type == Token::Type::Number) {
    // CAST(1.5, "NSDate") gives the instant 1500 ms after kReferenceDateMilliseconds. Fractions
    // below a millisecond are rounded, and the date is built in UTC.
    const qint64 milliseconds = std::llround(value.value.toDouble() * 1000.0);
    return PredicateExpression::constantValue(
        QDateTime::fromMSecsSinceEpoch(kReferenceDateMilliseconds + milliseconds, Qt::UTC));
  }
  if (type.text == u"NSData" && value.type == Token::Type::String) {
    auto decoded =
        QByteArray::fromBase64Encoding(value.text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Malformed base64 falls through to the "unsupported CAST" error.
    if (decoded) return PredicateExpression::constantValue(*decoded);
  }
  if (type.text == u"Object" && value.type == Token::Type::String) {
    // The text is split at the last "/p", and separator > 0 requires a non-empty entity name:
    // "Task/p42" gives entity Task and row 42.
    const qsizetype separator = value.text.lastIndexOf(QStringLiteral("/p"));
    bool ok = false;
    const qint64 rowID = separator > 0 ? value.text.mid(separator + 2).toLongLong(&ok) : 0;
    if (ok)
      return PredicateExpression::constantValue(
          QVariant::fromValue(ObjectReference{value.text.left(separator), rowID}));
  }
  fail(QStringLiteral("unsupported CAST"));
}

PredicateExpression PredicateParser::parseList() {
  ++position_;
  QVariantList values;
  // Elements must be constants, nested lists included, and {} gives an empty list.
  while (!isSymbol("}")) {
    if (!values.isEmpty()) expectSymbol(",");
    const PredicateExpression element = parseExpression();
    if (element.kind != PredicateExpression::Kind::Constant) fail(QStringLiteral("a list holds only values"));
    values.append(element.constant);
  }
  ++position_;
  return PredicateExpression::constantValue(values);
}

QVariant PredicateParser::nextArgument(const Token& token) {
  // Arguments are consumed strictly left to right, one per placeholder.
  if (nextArgument_ >= arguments_.size()) fail(QStringLiteral("too few arguments for %%1").arg(token.text));
  return arguments_[nextArgument_++];
}

PredicateExpression PredicateParser::parsePlaceholder(const Token& token) {
  const QVariant argument = nextArgument(token);
  if (token.text == u"K") {
    const QString keyPath = argument.toString();
    if (argument.typeId() != QMetaType::QString || keyPath.isEmpty())
      fail(QStringLiteral("%K needs a key path text"));
    // The key path text is split at dots, so %K with "a.b" gives the keys a and b, and a following
    // ".c" in the format extends it. These keys bypass the reserved-word check.
    return parseKeyPathAfter({}, keyPath.split(u'.'));
  }
  if (token.text == u"d" || token.text == u"i") {
    bool ok = false;
    // Any argument that QVariant converts to an integer is accepted, including a numeric text such
    // as "12".
    const qint64 number = argument.toLongLong(&ok);
    if (!ok) fail(QStringLiteral("%%1 needs an integer").arg(token.text));
    return PredicateExpression::constantValue(number);
  }
  if (token.text == u"f") {
    bool ok = false;
    const double number = argument.toDouble(&ok);
    if (!ok) fail(QStringLiteral("%f needs a number"));
    return PredicateExpression::constantValue(number);
  }
  bool ok = false;
  // %@ takes the argument through normalizedValue.
  QVariant value = normalizedValue(argument, &ok);
  if (!ok) fail(QStringLiteral("unsupported argument of type %1").arg(QLatin1String(argument.typeName())));
  return PredicateExpression::constantValue(std::move(value));
}

// Brings an argument into the types PredicateExpression constants hold, with *ok false when no
// rule applies.
QVariant PredicateParser::normalizedValue(const QVariant& value, bool* ok) {
  *ok = true;
  const int typeId = value.typeId();
  if (!value.isValid() || typeId == QMetaType::Nullptr) return {};
  if (typeId == qMetaTypeId<KeyValueObject*>()) {
    const KeyValueObject* object = value.value<KeyValueObject*>();
    // A null object pointer becomes nil rather than an error.
    return object ? QVariant::fromValue(ObjectReference::of(*object)) : QVariant();
  }
  if (typeId == qMetaTypeId<ObjectReference>()) return value;
  switch (typeId) {
    case QMetaType::Bool:
      return value.toBool();
    case QMetaType::Double:
    case QMetaType::Float:
      return value.toDouble();
    case QMetaType::QString:
      return value.toString();
    case QMetaType::QByteArray:
      return value.toByteArray();
    case QMetaType::QDateTime: {
      const QDateTime date = value.toDateTime();
      // Dates are stored in UTC, and an invalid date becomes nil.
      return date.isValid() ? QVariant(date.toUTC()) : QVariant();
    }
    default:
      break;
  }
  // Every integral type becomes qint64, so integers of any width compare alike.
  if (isIntegralType(typeId)) return value.toLongLong();
  // Lists of any type QVariant converts are normalised element by element, nested lists included.
  // One unsupported element fails the whole list.
  if (typeId == QMetaType::QStringList || typeId == QMetaType::QVariantList ||
      value.canConvert<QVariantList>()) {
    QVariantList values;
    const QVariantList list = value.toList();
    for (const QVariant& element : list) {
      values.append(normalizedValue(element, ok));
      if (!*ok) return {};
    }
    return values;
  }
  *ok = false;
  return {};
}

}  // namespace tidewell
