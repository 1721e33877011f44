#pragma once
// Hands the layers below what only the browser engine can do: the
// alternative fetch of GetDocumentFromURL and the replay of recorded logins.
// Called once at start, in the main thread, after the QApplication exists.
void InstallBrowserLayer();
