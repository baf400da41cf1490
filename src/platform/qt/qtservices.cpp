/*
 * Carries the program's common dialogs, message boxes, process launch and quit over to Qt. The
 * file, font and colour dialogs are filled from the CommonDialog's fields, run modally, and write
 * the choice back only when accepted; a false result means cancelled. The owner window and the
 * printer sit in a QtDialogSurface held by the CommonDialog and made on first need, so what the
 * print dialog sets stays in force for later calls on the same object.
 */
#include "platform/qt/qtservices.h"
#include "platform/commondialog.h"
#include "platform/qt/fontdialog.h"
#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>

QtDialogSurface::QtDialogSurface(QWidget* owner) : owner_(owner) {}
// Defined here, where QPrinter is a complete type: the header only declares it, and unique_ptr
// needs the full type to delete it.
QtDialogSurface::~QtDialogSurface() = default;

QPrinter& QtDialogSurface::printer() {
    if (!printer_) printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *printer_;
}

// Repeated calls return the same surface. The cast is to a reference, so a surface of another kind
// would throw std::bad_cast.
QtDialogSurface& qtSurface(CommonDialog& cdl) {
    if (!cdl.surface()) cdl.surface() = std::make_unique<QtDialogSurface>();
    return dynamic_cast<QtDialogSurface&>(*cdl.surface());  // the only kind there is
}

static QWidget* owner(CommonDialog& cdl) {
    QWidget* w = qtSurface(cdl).owner();
    // This can still be null when no window of the program is active; the dialog then opens
    // without a parent.
    return w ? w : QApplication::activeWindow();
}

int QtMessageBoxes::MsgBox(const QString& prompt, int buttons, const QString& title) {
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(title.isEmpty() ? applicationTitle() : title);
    box.setText(prompt);
    box.setIcon((buttons & vbQuestion) ? QMessageBox::Question : QMessageBox::NoIcon);
    // The low three bits choose the button set and higher bits carry flags such as the icon, hence
    // the mask. A set without a case here gets a lone OK button.
    switch (buttons & 7) {
    case vbYesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::Cancel);
        break;
    case vbYesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
        break;
    default:
        box.setStandardButtons(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
        break;
    }
    // Esc and the close box press the escape button, so they answer escapeAnswer(buttons).
    switch (box.exec()) {
    case QMessageBox::Yes: return vbYes;
    case QMessageBox::No: return vbNo;
    case QMessageBox::Cancel: return vbCancel;
    case QMessageBox::Ok: return vbOK;
    default: return escapeAnswer(buttons);
    }
}

// "Text files (*.txt)|*.txt|All files (*.*)|*.*" splits into four parts and becomes "Text files
// (*.txt);;All files (*)". A last description without a pattern part is dropped.
QString qtFilterFromPipes(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        // Qt reads the patterns from the parentheses of the description, so they are
        // written there from the pattern part. "*.*" means every file, but a Qt pattern
        // "*.*" would pass only names with a dot.
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& p : patterns) {
            p = p.trimmed();
            if (p == QLatin1String("*.*")) p = QStringLiteral("*");
        }
        QString desc = parts[i];
        const int paren = desc.indexOf(QLatin1Char('('));
        if (paren >= 0) desc.truncate(paren);
        out << desc.trimmed() + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return out.join(QStringLiteral(";;"));
}

static bool fileDialog(CommonDialog& cdl, QFileDialog::AcceptMode mode) {
    QFileDialog dlg(owner(cdl));
    dlg.setAcceptMode(mode);
    dlg.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // The program asks its own question before a file is replaced.
    dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
    dlg.setNameFilter(qtFilterFromPipes(cdl.Filter));
    if (!cdl.FileName.isEmpty()) dlg.selectFile(cdl.FileName);
    // Returning here leaves FileName and FileTitle as the caller set them.
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return false;
    cdl.FileName = QDir::toNativeSeparators(dlg.selectedFiles().first());
    cdl.FileTitle = QFileInfo(cdl.FileName).fileName();
    return true;
}

bool QtDialogs::showOpen(CommonDialog& cdl) { return fileDialog(cdl, QFileDialog::AcceptOpen); }
bool QtDialogs::showSave(CommonDialog& cdl) { return fileDialog(cdl, QFileDialog::AcceptSave); }

bool QtDialogs::showPrinter(CommonDialog& cdl) {
    // The dialog writes its settings straight into the surface's printer, so there is nothing to
    // copy back into cdl.
    QPrintDialog dlg(&qtSurface(cdl).printer(), owner(cdl));
    return dlg.exec() == QDialog::Accepted;
}

bool QtDialogs::showFont(CommonDialog& cdl) {
    QFont initial(cdl.FontName.isEmpty() ? QApplication::font().family() : cdl.FontName);
    // setPointSizeF() needs a positive size; with zero or less the font keeps its default.
    if (cdl.FontSize > 0) initial.setPointSizeF(cdl.FontSize);
    initial.setBold(cdl.FontBold);
    initial.setItalic(cdl.FontItalic);
    initial.setUnderline(cdl.FontUnderline);
    initial.setStrikeOut(cdl.FontStrikethru);
    // The effects flag (256) brings the colour into the effects group.
    const bool effects = (cdl.Flags & 256) != 0;
    FontColorDialog dlg(initial, cdl.Color, effects, owner(cdl));
    if (dlg.exec() != QDialog::Accepted) return false;
    const QFont f = dlg.selectedFont();
    cdl.FontName = f.family();
    cdl.FontSize = float(f.pointSizeF());
    cdl.FontBold = f.bold();
    cdl.FontItalic = f.italic();
    cdl.FontUnderline = f.underline();
    cdl.FontStrikethru = f.strikeOut();
    if (effects) cdl.Color = dlg.selectedColor();
    return true;
}

bool QtDialogs::showColor(CommonDialog& cdl) {
    const QColor c = QColorDialog::getColor(cdl.Color, owner(cdl));
    // getColor() reports a cancelled dialog as an invalid colour.
    if (!c.isValid()) return false;
    cdl.Color = c;
    return true;
}

// The program is a path, taken from the current directory when relative; PATH is not searched. The
// arguments go over as a list without a shell, so blanks need no quoting. True means the process
// started, not that it succeeded.
bool DetachedShell::launchWith(const QString& program, const QStringList& arguments) {
    const QFileInfo fi(program);
    if (!fi.isFile() || !fi.isExecutable()) return false;
    return QProcess::startDetached(fi.absoluteFilePath(), arguments);
}

// Only asks the event loop to finish: control returns to the caller, and code after End() still
// runs.
void QuitEnder::End() { QCoreApplication::exit(0); }
