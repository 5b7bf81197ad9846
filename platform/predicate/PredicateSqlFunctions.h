#pragma once

struct sqlite3;

namespace tidewell {

// Registers the text functions compiled predicates call, on one connection:
//   tw_fold(text, flags)             the text folded as foldText does (NULL stays NULL)
//   tw_beginswith(text, prefix, flags), tw_endswith, tw_contains, tw_like(text, pattern, flags)
//                                    1 or 0, and 0 when either text is absent
// flags: 1 case-insensitive, 2 diacritic-insensitive. SQLite's own LIKE and NOCASE fold
// only ASCII, so predicates never use them. Returns false when SQLite refused one.
bool registerPredicateSqlFunctions(sqlite3* database);

}  // namespace tidewell
