#pragma once
// Keeps the program's windows inside the free area of their screen, frame
// included.
#include <QMargins>
#include <QRect>
#include <optional>

namespace qm {

// Where a window goes whose frame (the margins a window manager draws around
// it) reaches out of the area: shrunk until the frame fits, the frame centred
// in the area on that side. Unchanged on a side where it fits.
QRect FitFrameInArea(const QRect& geometry, const QMargins& frame, const QRect& area);

// From now on every window of the application is fitted into the free area
// of its screen, frame included: whenever it is shown in its normal state
// (a stored size or place goes in as it is, so this is where it is mended),
// and once more when its frame becomes known, which a window manager reports
// only after the window is shown, with or without a move. A place the user
// gives a shown window is left alone. Asked for once, by the application
// object.
void FitWindowsIntoScreen();

// Tests stand in for a window manager that reports the frame late: every
// window is taken to have this frame from now on (none: the one the
// platform reports), and the visible windows are exposed as after a
// framing that neither moved nor resized them.
void ReportWindowFrameForTests(const std::optional<QMargins>& frame);

}  // namespace qm
