// The Change Case panel and its command.
#include "app/frmmain.h"
#include "format/core/textcase.h"
#include "platform/errors.h"
#include "platform/progress.h"
#include "platform/qt/busy.h"
#include "platform/qt/fonts.h"
#include "platform/qt/panel.h"
#include "platform/qt/textbox.h"
#include <QButtonGroup>
#include <QPushButton>
#include <QRadioButton>

// Builds a panel of four case options and applies the checked one to the whole text of the current
// page. The builder must run first, since the other handlers use the widgets it stores in members.
// Opening the panel hides the two find panels; Ok passes the page's UTF-8 bytes to convertCaseUtf8
// and writes back a changed result, leaving the panel open, and Cancel hides it.
void frmmain::buildChangeCasePanel() {
    framechangecase = makeToolPanel(centralWidget(), "framechangecase", QStringLiteral("Change Case"), 4575, 2415);
    framechangecase->geometryTwips.Move(5400, 4920);
    const QFont opt = verdana(9.75, true);
    const QFont btn = msSansSerif(9.75, true);
    auto* group = new QButtonGroup(framechangecase);
    // At most one option is checked, so the order of the tests in cmdok_Click does not matter.
    group->setExclusive(true);
    // r refers to the member pointer itself, so each call sets the member that cmdok_Click reads
    // later.
    auto option = [&](QRadioButton*& r, const char* name, const QString& caption, int l, int t, int w, int h) {
        r = new QRadioButton(caption, framechangecase);
        r->setObjectName(QString::fromLatin1(name));
        r->setFont(opt);
        r->setStyleSheet(QStringLiteral("color: rgb(128,128,128); background: rgb(224,224,224);"));
        // Twips are 1440 to the inch: at 96 dpi, 1815 by 375 is 121 by 25 pixels.
        placeTwips(r, l, t, w, h);
        group->addButton(r);
    };
    option(opup, "opup", QStringLiteral("Upper Case"), 480, 360, 1815, 375);
    option(oplp, "oplp", QStringLiteral("Lower Case"), 480, 840, 1695, 495);
    option(opsc, "opsc", QStringLiteral("Sentence Case"), 480, 1440, 1935, 375);
    option(optc, "optc", QStringLiteral("Title Case"), 480, 1920, 2055, 375);
    cmdok = makePanelButton(framechangecase, "cmdok", QStringLiteral("Ok"), btn, 3000, 360, 1095, 375);
    cmdchcancel = makePanelButton(framechangecase, "cmdchcancel", QStringLiteral("Cancel"), btn, 3000, 840, 1095, 375);
    QWidget::setTabOrder(opup, oplp);
    QWidget::setTabOrder(oplp, opsc);
    QWidget::setTabOrder(opsc, optc);
    QWidget::setTabOrder(optc, cmdok);
    QWidget::setTabOrder(cmdok, cmdchcancel);

    connect(cmdok, &QPushButton::clicked, this, &frmmain::cmdok_Click);
    connect(cmdchcancel, &QPushButton::clicked, this, &frmmain::cmdchcancel_Click);
    connect(framechangecase, &Panel::MouseDown, this, &frmmain::framechangecase_MouseDown);
    connect(framechangecase, &Panel::MouseUp, this, &frmmain::framechangecase_MouseUp);
}

void frmmain::changecase_Click() {
    framechangecase->show();
    framechangecase->raise();
    frameFind->hide();
    frmeFindReplace->hide();
    framechangecase->MoveToStart();
}

void frmmain::cmdok_Click() {
    try {
        CaseKind kind;
        // With no option checked the handler returns before a progress window opens.
        if (opsc->isChecked())
            kind = CaseKind::Sentence;
        else if (optc->isChecked())
            kind = CaseKind::Title;
        else if (opup->isChecked())
            kind = CaseKind::Upper;
        else if (oplp->isChecked())
            kind = CaseKind::Lower;
        else
            return;
        TextBox* page = currentText();
        const std::unique_ptr<ProgressWindow> progress = progressWindows().begin(QStringLiteral("Changing case..."));
        BusyScope busy(this, page->Utf8Length());
        // The page's own bytes read span by span: no copy of the text, neither contiguous nor
        // as UTF-16. Cancelled, the page has not been touched.
        const text::Document& doc = page->document();
        QByteArray after;
        bool changed = false;
        // Large texts are converted on several threads reading the document's own spans, so it
        // must not change until the call returns. Title Case turns "ab cd" into "Ab Cd" plus a
        // blank and CR LF, 5 bytes into 8.
        if (!convertCaseUtf8(
                kind, [&](const text::SpanVisitor& visit) { doc.forEachChunk(0, doc.byteLength(), visit); },
                after, changed, progressPart(*progress, 0, 1000)))
            return;
        busy.step();
        // Written once, so the conversion is one undo step and one change; an unchanged
        // text is not written and so does not count as an edit.
        if (changed) page->takeUtf8Text(std::move(after));
    } catch (const PlatformError& e) { showError(e); }
}

// The checked option survives hiding, and changecase_Click does not reset it.
void frmmain::cmdchcancel_Click() { framechangecase->hide(); }
