#pragma once
// A clipboard for the edit commands' tests: it holds the text it was last given, or, while
// `refuses` is set, takes nothing (as a clipboard another program keeps). Qt Core only.
#include "edit/core/commands.h"

struct HeldClipboard : edit::Clipboard {
    QString held;
    bool refuses = false;
    QString text() const override { return held; }
    bool setText(const QString& text) override {
        if (refuses) return false;
        held = text;
        return true;
    }
};
