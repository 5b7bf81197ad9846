#include "platform/predicate/PredicateSqlFunctions.h"

#include "platform/predicate/TextFolding.h"

#include <sqlite3.h>

namespace tidewell {
namespace {

bool isText(sqlite3_value* value) {
  return sqlite3_value_type(value) == SQLITE_TEXT;
}

QString textOf(sqlite3_value* value) {
  const auto* characters = static_cast<const QChar*>(sqlite3_value_text16(value));
  const int bytes = sqlite3_value_bytes16(value);
  return characters ? QString(characters, bytes / 2) : QString();
}

void resultText(sqlite3_context* context, const QString& text) {
  sqlite3_result_text16(context, text.constData(), int(text.size() * 2), SQLITE_TRANSIENT);
}

void fold(sqlite3_context* context, int, sqlite3_value** arguments) {
  if (!isText(arguments[0])) {
    sqlite3_result_value(context, arguments[0]);
    return;
  }
  resultText(context, foldText(textOf(arguments[0]), sqlite3_value_int(arguments[1])));
}

// The pattern is a bound value, the same for every row of a statement: fold it once.
const QString& foldedPattern(sqlite3_context* context, sqlite3_value* pattern, int options) {
  if (auto* cached = static_cast<QString*>(sqlite3_get_auxdata(context, 1))) return *cached;
  auto* folded = new QString(foldText(textOf(pattern), options));
  sqlite3_set_auxdata(context, 1, folded, [](void* text) { delete static_cast<QString*>(text); });
  // SQLite may drop the cache at once; it then owns and frees it, so read it back.
  if (auto* cached = static_cast<QString*>(sqlite3_get_auxdata(context, 1))) return *cached;
  static thread_local QString uncached;
  uncached = foldText(textOf(pattern), options);
  return uncached;
}

template <ComparisonOperator operation>
void textOperation(sqlite3_context* context, int, sqlite3_value** arguments) {
  if (!isText(arguments[0]) || !isText(arguments[1])) {
    sqlite3_result_int(context, 0);
    return;
  }
  const int options = sqlite3_value_int(arguments[2]);
  const bool matches = foldedTextOperationMatches(operation, foldText(textOf(arguments[0]), options),
                                                  foldedPattern(context, arguments[1], options));
  sqlite3_result_int(context, matches ? 1 : 0);
}

using SqlFunction = void (*)(sqlite3_context*, int, sqlite3_value**);

}  // namespace

bool registerPredicateSqlFunctions(sqlite3* database) {
  struct Definition {
    const char* name;
    int argumentCount;
    SqlFunction function;
  };
  static const Definition definitions[] = {
      {"tw_fold", 2, fold},
      {"tw_beginswith", 3, textOperation<ComparisonOperator::BeginsWith>},
      {"tw_endswith", 3, textOperation<ComparisonOperator::EndsWith>},
      {"tw_contains", 3, textOperation<ComparisonOperator::Contains>},
      {"tw_like", 3, textOperation<ComparisonOperator::Like>},
  };
  constexpr int flags = SQLITE_UTF16 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  bool registered = true;
  for (const Definition& definition : definitions)
    registered =
        sqlite3_create_function_v2(database, definition.name, definition.argumentCount, flags, nullptr,
                                   definition.function, nullptr, nullptr, nullptr) == SQLITE_OK &&
        registered;
  return registered;
}

}  // namespace tidewell
