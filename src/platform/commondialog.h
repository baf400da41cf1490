#pragma once
#include <QColor>
#include <QString>
#include <memory>

class DialogBackend;
class QPrinter;
class QWidget;

// The window's one common dialog object. Its properties keep their values between uses,
// whichever command set them.
class CommonDialog {
public:
    explicit CommonDialog(DialogBackend* backend, QWidget* owner = nullptr);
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

    // The printer the print dialog configures; made on first use.
    QPrinter& printer();
    QWidget* owner() const { return owner_; }

private:
    void finish(bool confirmed);
    DialogBackend* backend_;
    QWidget* owner_;
    std::unique_ptr<QPrinter> printer_;
};
