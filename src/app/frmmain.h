#pragma once
#include "platform/commondialog.h"
#include "platform/services.h"
#include "app/core/workspace.h"
#include "recovery/window.h"
#include <QMainWindow>
#include <QStringList>
#include <memory>
#include <vector>

class QAction;
class QMenu;
class QPushButton;
class QRadioButton;
class QLabel;
class TextBox;
class CloseButton;
class TabStrip;
class Panel;
class SearchBox;
class EditControl;
class SessionJournal;
class ProgressWindow;
class ProgressWindows;

// The main window. It owns every control; the state is the Workspace's (ws_), and the
// controls are drawn from it by showWorkspace(). Each handler body lives in the folder of
// its subsystem (app/, files/, edit/, search/, format/). The journal watches its workspace
// (recovery/window.h): no handler tells it anything.
class frmmain : public QMainWindow, public RestoreTarget {
    Q_OBJECT
public:
    explicit frmmain(const Services& services, QWidget* parent = nullptr);
    ~frmmain() override;

    // ---- Page workspace (app/) ----
    void Form_Load();
    void Form_Resize();
    void Form_Unload(bool& Cancel);
    void newtab1_Click();
    void SSTabnew_Click(int previousTab);
    void cmdcancel_Click(int Index);
    void txtcurrent_Change(int Index);
    void menuenable();
    void menudisable();
    // Sets the window's controls from its state (app/windowview.cpp): which menu items are
    // available, the tabs on show and their captions, each page's font and colours, the
    // title, the dialog object's file. Run after every command that changes any of them.
    void showWorkspace() override;
    void Exit1_Click();
    void New1_Click();
    // Files named on the command line (or handed over): each opens as Open would; an
    // untouched page 0 gives way to the first that opens.
    void openCommandLineFiles(const QStringList& files);
    // Page 0 open as start-up left it (empty, saved, nothing to undo): room for one file
    // more when files come from the command line or are handed over.
    bool firstPageUntouched() const;

    // ---- Files and printing (files/) ----
    void Open1_Click();
    void Save1_Click();
    void Saveas1_Click();
    void PageSetup1_Click();
    void Print1_Click();
    // Opens one file into a new page as Open does after its dialog; false when it did not
    // (ten pages open, too large, unreadable, cancelled: each said but Cancel).
    bool openPath(const QString& path);

    // ---- Editing commands (edit/) ----
    void Cut1_Click();
    void Copy1_Click();
    void Paste1_Click();
    void Delete1_Click();
    void SelectAll1_Click();
    void AutoSelectText(EditControl* EditControl);
    void txtcurrent_MouseUp(int Index, int Button, int Shift, int X, int Y);
    void Undo1_Click();
    void TimeDate1_Click();
    void wordwrap1_Click();

    // ---- Search and replace (search/) ----
    void cmdFindNext_Click();
    void Find1_Click();
    void Replace1_Click();
    void FindNext1_Click();
    void txttoFind_KeyPress(int& KeyAscii);
    void txttoFind_Change();
    void cmdCancle_Click();
    void cmdfindnextr_Click();
    void cmdReplace_Click();
    void cmdReplaceAll_Click();
    void txtFind_Change();
    void Command1_Click();
    void frameFind_MouseDown(int Button, int Shift, float X, float Y);
    void frameFind_MouseUp(int Button, int Shift, float X, float Y);
    void frmeFindReplace_MouseDown(int Button, int Shift, float X, float Y);
    void frmeFindReplace_MouseUp(int Button, int Shift, float X, float Y);
    void framechangecase_MouseDown(int Button, int Shift, float X, float Y);
    void framechangecase_MouseUp(int Button, int Shift, float X, float Y);

    // ---- Formatting and text tools (format/) ----
    void changecase_Click();
    void cmdok_Click();
    void cmdchcancel_Click();
    void wordcount1_Click();
    void Font1_Click();
    void background1_Click();

    // ---- Recovery (app/frmmain.cpp, the window's side for recovery/window.h) ----
    // The journal of this window's pages (not owned; null keeps none). It attaches the
    // pages there are and every page made later, and hears the workspace's changes.
    void setJournal(SessionJournal* journal) override;
    SessionJournal* journal() const override { return journal_; }
    bool addRestoredPage() override;
    void showPage(int page, const QString& caption) override;
    void selectTab(int page) override;
    int selectedTab() const override;

    // ---- Window state ----
    // Read by anyone; changed by the handlers (and by tests setting a scene up) through
    // its named operations only.
    const Workspace& workspace() const { return ws_; }
    Workspace& workspace() override { return ws_; }

    // ---- Controls ----
    TabStrip* SSTabnew = nullptr;
    // Page i's text area and close button: views bound to the workspace's page i.
    std::vector<TextBox*> txtcurrent;
    std::vector<CloseButton*> cmdcancel;
    std::unique_ptr<CommonDialog> cdl;

    QMenu *File1 = nullptr, *Edit1 = nullptr, *Format1 = nullptr, *help1 = nullptr;
    QAction *New1 = nullptr, *newtab1 = nullptr, *Open1 = nullptr, *Save1 = nullptr, *Saveas1 = nullptr,
            *PageSetup1 = nullptr, *Print1 = nullptr, *Exit1 = nullptr;
    QAction *Undo1 = nullptr, *Cut1 = nullptr, *Copy1 = nullptr, *Paste1 = nullptr, *Delete1 = nullptr,
            *Find1 = nullptr, *FindNext1 = nullptr, *Replace1 = nullptr, *SelectAll1 = nullptr, *TimeDate1 = nullptr;
    QAction *wordwrap1 = nullptr, *wordcount1 = nullptr, *background1 = nullptr, *changecase = nullptr,
            *Font1 = nullptr;

    Panel* frameFind = nullptr;
    QLabel* Label3 = nullptr;
    SearchBox* txttoFind = nullptr;
    QPushButton *cmdFindNext = nullptr, *cmdCancle = nullptr;

    Panel* frmeFindReplace = nullptr;
    QLabel *Label1 = nullptr, *Label2 = nullptr;
    SearchBox *txtFind = nullptr, *txtreplaceWith = nullptr;
    QPushButton *cmdfindnextr = nullptr, *cmdReplace = nullptr, *cmdReplaceAll = nullptr, *Command1 = nullptr;

    Panel* framechangecase = nullptr;
    QRadioButton *opup = nullptr, *oplp = nullptr, *opsc = nullptr, *optc = nullptr;
    QPushButton *cmdok = nullptr, *cmdchcancel = nullptr;

    // Window geometry in twips (outer size).
    int Width() const;
    int Height() const;
    void setWidth(int twips);
    void setHeight(int twips);
    void setCaption(const QString& c) { setWindowTitle(c); }
    QString Caption() const { return windowTitle(); }
    // The current page's text area. A current page with none raises the platform's error
    // 340 ("Control array element 'i' doesn't exist"), as the window's control arrays do.
    TextBox* currentText() const;
    // The control that has the focus, as an edit control when it is one.
    EditControl* activeEditControl() const;
    // Shows a caught platform error as the window's handlers report errors.
    void showError(const std::exception& e);
    // True once End ran: the program is over.
    bool ended() const { return ended_; }

    const Services& services() const override { return svc_; }
    // The services' progress windows, or real progress dialogs over this window.
    ProgressWindows& progressWindows() override;
    MessageBoxes& msg() const override { return *svc_.msg; }

protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;  // dropped files

private:
    void buildMenus();
    void buildPage0();
    void buildFindPanels();       // search/panels.cpp
    void buildChangeCasePanel();  // format/changecase.cpp
    // files/open_save.cpp
    void saveCommand(bool isSave);
    // False when the write failed (reported) or was cancelled (nothing said).
    bool writePage(int page, const QString& path);
    // Before a write over `path`: when it is the page's own file and another program has
    // changed it since the page read or wrote it, asks whether to replace it. False: keep it.
    bool mayReplaceChangedFile(int page, const QString& path);
    // Files opened one by one as Open does; those past the ten pages are named in one
    // message. With `firstPageGivesWay` an untouched page 0 closes once a file has opened.
    void openFiles(const QStringList& files, bool firstPageGivesWay);
    void closeUntouchedFirstPage();
    // New Tab, the bytes read made page text (`file`) and loaded into the page; false when
    // New Tab refused or it was cancelled, New Tab's effects then undone.
    bool loadIntoPage(commonFunctions::ReadBytes& read, DecodedFile& file, ProgressWindow& progress);
    // openPath's read and load under its progress window: false with `refusal` the message
    // to show once the window has gone (empty when cancelled or already said).
    bool readIntoNewPage(const QString& path, QString& refusal);
    void connectPage(int i);
    // What the Open and Save dialogs named, kept in the state (cdl mirrors it).
    void tookDialogFile();
    // The last page's views and tab go (app/pages.cpp); the page itself, and its journal,
    // go with the workspace's restore that follows.
    void dropLastPage();
    // The current tab's caption, on its page; the strip shows it once the window is drawn.
    void setTabCaption(const QString& caption);
    // Sizes page i's text area and places its close button for the window's size
    // (app/startup.cpp); the two callers differ in where the button goes.
    void layOutPage(int i, int closeFromRight);
    void nameControlsForAccessibility();  // app/accessibility.cpp
    void End();

    Services svc_;
    SessionJournal* journal_ = nullptr;
    std::unique_ptr<ProgressWindows> ownProgress_;
    Workspace ws_;
    // The journal watching ws_, while there is a journal; gone before ws_.
    std::unique_ptr<WindowJournal> windowJournal_;
    bool ended_ = false;
    // The strip's selection is the program's (drawn from the state, or a page's tab going
    // before the state is put back): its notice is not a tab click.
    bool drawingTabs_ = false;
    int widthTwips_ = -1, widthPx_ = -1, heightTwips_ = -1, heightPx_ = -1;
};
