#pragma once

#include "platform/predicate/Predicate.h"
#include "platform/predicate/PredicateNode.h"

#include <QString>
#include <QVariantList>

#include <vector>

namespace tidewell {

// Reads a predicate format text with its arguments into a predicate tree.
// AND binds tighter than OR; NOT applies to the comparison or parenthesised group after it.
class PredicateParser {
 public:
  PredicateParser(const QString& format, const QVariantList& arguments);

  Predicate parse();

  // Brings an argument or a literal into the form predicate constants hold; an invalid
  // QVariant result with ok false means the type is not supported.
  static QVariant normalizedValue(const QVariant& value, bool* ok);

 private:
  struct Token {
    enum class Type { End, Word, Variable, String, Number, Symbol, Placeholder };
    Type type = Type::End;
    QString text;  // words as written, symbols, placeholder letters
    QVariant value;
    bool escaped = false;  // a word written with "#" is never a keyword
    int position = 0;
  };

  class Failure {
   public:
    QString message;
  };

  void tokenize();
  Token readNumber(int& index) const;
  Token readString(int& index) const;

  PredicateNodePointer parseOr();
  PredicateNodePointer parseAnd();
  PredicateNodePointer parseNot();
  PredicateNodePointer parsePrimary();
  PredicateNodePointer parseComparison();
  ComparisonOperator parseOperator();
  int parseOptions();
  PredicateExpression parseExpression();
  PredicateExpression parseKeyPathAfter(QString variable, QStringList keys);
  PredicateExpression parseSubquery();
  PredicateExpression parseCast();
  PredicateExpression parseList();
  PredicateExpression parsePlaceholder(const Token& token);
  QVariant nextArgument(const Token& token);

  const Token& current() const { return tokens_[position_]; }
  bool isKeyword(const char* keyword) const;
  bool isSymbol(const char* symbol) const;
  void expectSymbol(const char* symbol);
  [[noreturn]] void fail(const QString& message) const;

  QString format_;
  QVariantList arguments_;
  int nextArgument_ = 0;
  std::vector<Token> tokens_;
  size_t position_ = 0;
};

}  // namespace tidewell
