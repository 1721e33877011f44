#pragma once
// Helpers around a shown page: how far the user scrolled it, putting it back
// there, noticing scrolling and the pointer coming in from outside. Main
// thread only; reads and writes of the document wait for the engine, serving
// events, within the script limit.
#include "store/scroll_position.h"

class QWebEngineView;

// {the document element's scroll top, SetOverDocElement} when it is not 0;
// else {the body's scroll top, SetOverBody}; the empty position without a
// document or body.
TScrollPosition ReadScrollPosition(QWebEngineView* view);

// Scrolls the document element, or the body, to `pixels` when its scroll
// height is at least that; otherwise false and nothing changes. A body that
// does not scroll itself scrolls the document.
bool SetOverDocElement(QWebEngineView* view, int pixels);
bool SetOverBody(QWebEngineView* view, int pixels);

// The setter's result; false, nothing done, without a setter.
bool ApplyScrollPosition(QWebEngineView* view, int pixels, TScrollPosition::TSetter setter);

// Called when the page scrolls; answering false stops the calls for good
// (until the next AttachScrollEvents).
using TScrollCallback = bool (*)(QWebEngineView* view);
void AttachScrollEvents(QWebEngineView* view, TScrollCallback callback);
void DetachScrollEvents(QWebEngineView* view);

// Calls back when the pointer enters the page from outside the browser (not
// when it moves between the page's elements). False, nothing installed, when
// the view shows no HTML document.
using TMouseEnterCallback = void (*)(QWebEngineView* view);
bool SetOnMouseEnter(QWebEngineView* view, TMouseEnterCallback callback);
