#pragma once
// The accessible text of a page's view (and of any class derived from it), in UTF-16
// offsets: every answer costs time in proportion to the text asked for, never to the page.
// Installs its factory once; later calls do nothing.
void installTextViewAccessible();
