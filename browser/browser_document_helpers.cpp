/*
 * Maps the document's and body's scroll tops to a stored position and builds the page script that
 * restores it. Only a nonzero document top selects the document element, so a page scrolled
 * nowhere still records the body.
 */
#include "browser/browser_document_helpers.h"

TScrollPosition ScrollPositionFromTops(bool hasDocument, int docTop, int bodyTop, bool hasBody) {
  if (!hasDocument) return {};
  if (docTop != 0) return {docTop, TScrollPosition::SetOverDocElement};
  if (hasBody) return {bodyTop, TScrollPosition::SetOverBody};
  return {};
}

QString ScrollToScript(TScrollPosition::TSetter setter, int pixels) {
  const char* element = nullptr;
  switch (setter) {
    case TScrollPosition::SetOverDocElement:
      element = "document.documentElement";
      break;
    case TScrollPosition::SetOverBody:
      element = "document.body";
      break;
    case TScrollPosition::none:
      // Returns before the arg calls, so no script is formatted with a null element.
      return {};
  }
  // In standards mode the body reports the height but the document scrolls.
  return QStringLiteral(
             "(function (e, px) {"
             "  if (!e || e.scrollHeight < px) return false;"
             "  e.scrollTop = px;"
             "  if (e === document.body && e.scrollTop !== px && document.scrollingElement &&"
             "      document.scrollingElement !== e) document.scrollingElement.scrollTop = px;"
             "  return true;"
             "})(%1, %2)")
      .arg(QLatin1String(element))
      .arg(pixels);
}
