#pragma once
// The scroll-position rules of a shown page, shared by the page browser's
// reading of the document's reports and its restoring of a position.
#include <QString>

#include "store/scroll_position.h"

// {docTop, SetOverDocElement} when the document element is scrolled; else
// {bodyTop, SetOverBody} when there is a body (also at 0); else the empty
// position, as also without a document.
TScrollPosition ScrollPositionFromTops(bool hasDocument, int docTop, int bodyTop, bool hasBody);

// A page script that scrolls the document element, or the body, to `pixels`
// when its scroll height is at least that and yields true; otherwise false,
// nothing changes. A body that does not scroll itself scrolls the document.
// Empty for the setter none.
QString ScrollToScript(TScrollPosition::TSetter setter, int pixels);
