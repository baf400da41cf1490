#pragma once
#include <QColor>
#include <QString>
#include <memory>

class DialogBackend;

// What a dialogs implementation keeps with the object between uses (the Qt one: the window
// its dialogs belong to and the printer the print dialog configures). Opaque here: the
// object only holds it.
class DialogSurface {
public:
    virtual ~DialogSurface() = default;
};

// The window's one common dialog object. Its properties keep their values between uses,
// whichever command set them.
class CommonDialog {
public:
    explicit CommonDialog(DialogBackend* backend, std::unique_ptr<DialogSurface> surface = nullptr);
    ~CommonDialog();

    QString Filter;
    bool CancelError = false;
    QString FileName;   // full path of the last confirmed file dialog
    QString FileTitle;  // its name without folder
    int Flags = 0;
    QString FontName;
    float FontSize = 0;
    bool FontBold = false, FontItalic = false, FontUnderline = false, FontStrikethru = false;
    QColor Color = QColor(0, 0, 0);

    // Each raises PlatformError(cdlCancel) on Cancel while CancelError is true.
    void ShowOpen();
    void ShowSave();
    void ShowPrinter();
    void ShowFont();
    void ShowColor();

    // The implementation's part; it makes one on first use when none was given.
    std::unique_ptr<DialogSurface>& surface() { return surface_; }

private:
    void finish(bool confirmed);
    DialogBackend* backend_;
    std::unique_ptr<DialogSurface> surface_;
};
