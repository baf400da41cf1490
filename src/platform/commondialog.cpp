/*
 * Passes each dialog request to the backend along with the object itself, then turns a refusal
 * into an error if the caller asked for that.
 */
#include "platform/commondialog.h"
#include "platform/errors.h"
#include "platform/services.h"

CommonDialog::CommonDialog(DialogBackend* backend, std::unique_ptr<DialogSurface> surface)
    : backend_(backend), surface_(std::move(surface)) {}
CommonDialog::~CommonDialog() = default;

void CommonDialog::finish(bool confirmed) {
    // With CancelError false a cancelled dialog returns just like a confirmed one.
    if (!confirmed && CancelError) throw PlatformError(cdlCancel, QStringLiteral("Cancel was selected."));
}
void CommonDialog::ShowOpen() { finish(backend_->showOpen(*this)); }
void CommonDialog::ShowSave() { finish(backend_->showSave(*this)); }
void CommonDialog::ShowPrinter() { finish(backend_->showPrinter(*this)); }
void CommonDialog::ShowFont() { finish(backend_->showFont(*this)); }
void CommonDialog::ShowColor() { finish(backend_->showColor(*this)); }
