#pragma once
#include "platform/editcontrol.h"
#include "platform/qt/editbehaviour.h"
#include "platform/qt/units.h"
#include <QLineEdit>

// A single-line text box of the tool panels (the search boxes).
class SearchBox : public QLineEdit, public EditControl {
    Q_OBJECT
public:
    explicit SearchBox(QWidget* parent = nullptr);
    QString Text() const override { return text(); }
    void setText(const QString& t) override;
    qint64 TextLength() const override { return text().size(); }
    qint64 SelStart() const override;
    void setSelStart(qint64 start) override;
    qint64 SelLength() const override { return selectedText().size(); }
    void setSelLength(qint64 length) override;
    QString SelText() const override { return selectedText(); }
    void setSelText(const QString& t) override;
    void Undo() override;
    TwipsGeometry geometryTwips{this};

signals:
    // Every change of the text, typed or written.
    void Change();
    // A character typed, with its key code (13 for Enter); the key goes on unchanged.
    void KeyPress(int keyAscii);

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    OneLevelUndo undo_;
};
