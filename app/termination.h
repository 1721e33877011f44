#pragma once
// How the program ends when the system or the user's terminal asks it to.

// SIGTERM, SIGINT and SIGHUP end the program as the tray menu's "Exit" does:
// everything is saved and every worker is waited for.
void RouteTerminationSignalsToExit();
