/*
 * Wraps event delivery and directly run work in the same std::bad_alloc handler, which reports the
 * shortage and lets the program go on. The message box pointer is shared by both paths and not
 * owned, so its object must outlive its use here.
 */
#include "platform/qt/guardedapp.h"
#include "base/allocation.h"
#include "platform/services.h"
#include <cstdio>
#include <new>

namespace {
MessageBoxes* boxes = nullptr;

// What failed to allocate is released by now, so the message itself can be shown.
void reportShortage() {
    if (boxes)
        boxes->MsgBox(notEnoughMemoryMessage(), vbOKOnly);
    else
        std::fprintf(stderr, "scrivlet: %s\n", notEnoughMemoryMessage().toLocal8Bit().constData());
}
}  // namespace

void GuardedApplication::setMessageBoxes(MessageBoxes* msg) { boxes = msg; }

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::bad_alloc&) {
        reportShortage();
        // The event counts as handled although its handler was cut short.
        return true;
    }
}

bool GuardedApplication::guarded(const std::function<void()>& work) {
    try {
        work();
        return true;
    } catch (const std::bad_alloc&) {
        reportShortage();
        return false;
    }
}
