#include "platform/commondialog.h"
#include "platform/errors.h"
#include "platform/services.h"
#include <QPrinter>

CommonDialog::CommonDialog(DialogBackend* backend, QWidget* owner) : backend_(backend), owner_(owner) {}
CommonDialog::~CommonDialog() = default;

void CommonDialog::finish(bool confirmed) {
    if (!confirmed && CancelError) throw PlatformError(cdlCancel, QStringLiteral("Cancel was selected."));
}
void CommonDialog::ShowOpen() { finish(backend_->showOpen(*this)); }
void CommonDialog::ShowSave() { finish(backend_->showSave(*this)); }
void CommonDialog::ShowPrinter() { finish(backend_->showPrinter(*this)); }
void CommonDialog::ShowFont() { finish(backend_->showFont(*this)); }
void CommonDialog::ShowColor() { finish(backend_->showColor(*this)); }

QPrinter& CommonDialog::printer() {
    // Made on first use: setting up a printer asks the print system for its defaults.
    if (!printer_) printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *printer_;
}
