#pragma once

#include "platform/clouddb/PostgresConnection.h"

#include <QString>

namespace tidewell::bench {

// The floor of the sync on a PostgreSQL server: the same records, with their fields
// coded as the cloud database codes them, written with libpq alone into a table of
// the same shape in batches of 400 (one transaction each), then read back by another
// connection in pages of 400 and decoded. Makes the database `database` on the
// server for it. Answers milliseconds.
enum class FloorWrite {
  Pipelined,   // a batch is sent in one round trip (libpq's pipeline mode)
  Statements,  // each statement waits for its answer
  // The records exist already (written before the timing starts); each batch reads
  // the stored records it changes, then rewrites them in place, pipelined.
  ReadThenUpdate,
};
double serverFloorMilliseconds(const PostgresServerAddress& server, const QString& database, int records,
                               FloorWrite write);

// Writes the server's dirty pages out, so that a measure does not pay for the
// writes of the one before.
void checkpoint(const PostgresServerAddress& server);

// Makes an empty database on the server.
void createDatabase(const PostgresServerAddress& server, const QString& database);

}  // namespace tidewell::bench
