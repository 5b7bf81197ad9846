#pragma once

#include <QString>

class QMainWindow;

namespace tidewell::e2e {

// The sync cases join the program to a real PostgreSQL server: the throw-away
// one scripts/pg-test-cluster starts, whose address the case finds in the
// TIDEWELL_TEST_PG_ variables.
namespace SyncServer {

// Whether this process was started under such a server.
bool available();
// Runs the cases the filter names again, in a process under pg-test-cluster, and
// checks that they passed; skips when the server programs are not installed.
void runCasesUnderServer(const QString& filter);

// Opens File > Settings and the tab whose tooltip is `tab`.
void openSettingsTab(QMainWindow* window, const QString& tab);
// Settings > General: sync on; then Settings > Syncing: the server chosen, and its
// address, port, `database`, user and password typed into the fields. The
// Syncing tab stays open.
void fillInServer(QMainWindow* window, const QString& database);

}  // namespace SyncServer

}  // namespace tidewell::e2e
