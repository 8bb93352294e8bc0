#pragma once
// TPrintTplMainForm: the print template designer. The fifteen receipt,
// kitchen, hand-over, top-up and purchase templates are edited on a sheet
// view; every edit is a step of an undo stack, and a template counts as
// modified exactly while that stack has a step to undo. A save writes the
// working template and keeps the last two saved versions in the backup
// folder (<name> and <name>.1); a template can be put back from a backup or
// from its factory copy. Every file is written whole or not at all. The
// commands live in the window's menus; the tool buttons and the sheet's
// context menu reach the same actions.
#include "qmChildForm.h"
#include "qmSheet.h"
#include "qmXlsxFile.h"

#include <QList>
#include <functional>
#include <map>

class QAction;
class QComboBox;
class QContextMenuEvent;
class QMenuBar;
class QFontComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTabBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QUndoStack;
class TqmSheetView;

struct TPrintTplItem {
    QString Group;
    QString Caption;
    QString FileName;
};

class TPrintTplMainForm : public TqmChildForm {
    Q_OBJECT
public:
    explicit TPrintTplMainForm(QWidget* parent = nullptr);
    ~TPrintTplMainForm() override;

    // The fifteen templates in the order of the navigation.
    static const QList<TPrintTplItem>& Templates();
    // Tag of the backup items.
    static constexpr int BackupTag = 100;
    // The spreadsheet functions of the totals buttons.
    enum class TTotal { Sum, Average, Count, Max, Min };

    // Loads a template from the working folder or from the backups; throws
    // TqmException "Invalid data in file ..." when it cannot be read.
    void OpenTemplate(const QString& fileName, bool fromBackup);
    // Writes the sheet to the working folder and rotates the backups.
    bool SaveTemplate(const QString& fileName);
    void BackupTemplate();
    void LoadBackupList();
    QTreeWidgetItem* SelectTemplateItem();
    void ShowTemplateButtons(bool isBackup);
    void RestoreDefaultTemplate();
    void RestoreBackupTemplate();

    bool IsModified() const;
    // The sheet shown, and the whole book.
    const TqmSheet& Sheet() const { return m_book.Sheets.at(m_current); }
    const TqmWorkbook& Book() const { return m_book; }
    int CurrentSheet() const { return m_current; }
    QString OpenTemplateName() const { return FOpenTplName; }
    bool IsBackupShown() const { return FIsBackupTpl; }
    // The selection, both corners included.
    TqmCellRange Selection() const { return m_selection; }
    // The sheet as the view shows it: formula cells with their results (as
    // last computed) or, with formulas shown, their formulas.
    const TqmSheet& DisplayedSheet() const { return m_display; }

    QTreeWidget* navTpl;
    QTreeWidgetItem* navGroupBackup;
    TqmSheetView* sheetView;
    QTabBar* tabSheets;
    QLabel* lblCaption;
    QLineEdit* edtCellRect;
    QLineEdit* edtCellText;
    QPushButton* btnSave;
    QPushButton* btnRestore;
    QPushButton* btnRestoreBack;
    QPushButton* btnPreview;
    QPushButton* btnUndo;
    QPushButton* btnRedo;
    // The drop-downs of the undo and redo lists.
    QToolButton* btnUndoList;
    QMenu* mnuUndo;
    QToolButton* btnRedoList;
    QMenu* mnuRedo;
    QToolButton* btnBorders;
    QMenu* mnuBorders;
    QToolButton* btnTotals;
    QMenu* mnuTotals;
    QPushButton* btnBold;
    QPushButton* btnMerge;
    QPushButton* btnSplit;
    QPushButton* btnExit;
    QPushButton* btnItalic;
    QPushButton* btnUnderline;
    QPushButton* btnStrikeOut;
    QPushButton* btnAlignLeft;
    QPushButton* btnAlignCenter;
    QPushButton* btnAlignRight;
    QPushButton* btnInsert;
    QPushButton* btnDelete;
    QFontComboBox* cbFontName;
    QComboBox* cbFontSize;

    QMenuBar* menuBar = nullptr;
    QMenu* mnuFile = nullptr;
    QMenu* mnuEdit = nullptr;
    QMenu* mnuView = nullptr;
    QMenu* mnuInsert = nullptr;
    QMenu* mnuFormat = nullptr;
    QMenu* mnuFormatCells = nullptr;
    QMenu* mnuFormatRows = nullptr;
    QMenu* mnuFormatColumns = nullptr;
    QMenu* mnuData = nullptr;
    QMenu* mnuContext = nullptr;
    QAction* actSave = nullptr;
    QAction* actPreview = nullptr;
    QAction* actExit = nullptr;
    QAction* actUndo = nullptr;
    QAction* actRedo = nullptr;
    QAction* actCut = nullptr;
    QAction* actCopy = nullptr;
    QAction* actPaste = nullptr;
    QAction* actInsert = nullptr;
    QAction* actDelete = nullptr;
    QAction* actInsertCells = nullptr;
    QAction* actInsertRows = nullptr;
    QAction* actInsertColumns = nullptr;
    QAction* actInsertSheet = nullptr;
    QAction* actFormatCells = nullptr;
    QAction* actHideCells = nullptr;
    QAction* actShowCells = nullptr;
    QAction* actRowHeight = nullptr;
    QAction* actHideRows = nullptr;
    QAction* actShowRows = nullptr;
    QAction* actColumnWidth = nullptr;
    QAction* actHideColumns = nullptr;
    QAction* actShowColumns = nullptr;
    QAction* actSortAscending = nullptr;
    QAction* actSortDescending = nullptr;
    QAction* actAutoCalc = nullptr;
    QAction* actRecalc = nullptr;
    QAction* actShowCaption = nullptr;
    QAction* actShowGrid = nullptr;
    QAction* actShowHeaders = nullptr;
    QAction* actShowFormulas = nullptr;
    QAction* actR1C1 = nullptr;
    QAction* actBeveled = nullptr;
    QAction* actBuffered = nullptr;

    // The line styles of the borders menu's twelve entries: left, top,
    // right, bottom, inner; -1 leaves a side as it is.
    static const int BorderEntries[12][5];
    // What each borders entry draws, in the entries' order, as its menu
    // names it beside its picture.
    static const QStringList& BorderEntryNames();

protected:
    // A modified template asks whether to save it first; Cancel keeps the
    // window open.
    void FormClose(TqmCloseAction& action) override;

private:
    friend class TPrintTplSheetView;
    void buildNavigation();
    void buildMenus();
    QAction* addCommand(QMenu* menu, const QString& text, const QString& name,
                        const std::function<void()>& run);
    void contextMenu(QContextMenuEvent* event);
    // The undo (true) or redo list's entries, newest first.
    void fillHistory(QMenu* menu, bool undo);
    void copySelection(bool cut);
    void paste();
    void resizeLines(bool columns);
    // Hides or shows the selected rows (1), columns (2) or cells' content (0).
    void setHidden(int what, bool hidden);
    void sortSelection(bool ascending);
    void insertLines(bool rows);
    void formatCells();
    // The sheet changed: the view shows it again, results computed when
    // calculate (or automatic calculation is on).
    void sheetChanged(bool calculate = false);
    void setViewOption();
    QString rangeText(const TqmCellRange& range) const;
    void itemClicked(QTreeWidgetItem* item);
    void chooseTemplate(QTreeWidgetItem* item);
    void chooseBackup(QTreeWidgetItem* item);
    void setSelection(const TqmCellRange& range);
    void refreshControls();
    // Runs an edit of the sheet shown as one undoable step.
    void edit(const QString& text, const std::function<void(TqmSheet&)>& change);
    // Makes the book the one given, showing its sheet afterSheet, as one
    // undoable step.
    void editBook(const QString& text, TqmWorkbook after, int afterSheet);
    // Appends a sheet and shows it.
    void addSheet();
    void showSheet(int index);
    void selectFirstCell();
    void refreshTabs();
    // The book as it is saved: with the view commands' settings.
    TqmWorkbook bookToSave() const;
    TqmSheet& current() { return m_book.Sheets[m_current]; }
    const TqmSheet& current() const { return m_book.Sheets.at(m_current); }
    void applyBorders(int entry);
    // Sets one setting of every selected cell's style.
    void editStyle(const QString& text, const std::function<void(TqmCellStyle&)>& change);
    // The insert (1) and delete (0) commands with the mode the user chooses.
    void modifyCells(int insert);
    void writeTotal(TTotal total);
    void setCellText();
    void selectTyped();
    // Saves the open template and lists its backups again.
    void saveOpen();
    void writeWhole(const QByteArray& data, const QString& fileName);
    // The folder the designer writes templates into, made a copy of the whole
    // shipped folder first when there is none yet.
    QString editableFolder();
    QString workingFile(const QString& fileName) const;

    // The template's sheets; the book's active sheet is the one the printing
    // reads, which stays as the template was opened (the sheet shown is
    // only a view: the saved book keeps printing the same sheet).
    TqmWorkbook m_book{QList<TqmSheet>{TqmSheet()}};
    int m_current = 0;
    QUndoStack* m_undo;
    TqmCellRange m_selection;
    // The cell a selection stretches from.
    int m_anchorRow = 0;
    int m_anchorCol = 0;
    QString FOpenTplName;
    bool FIsBackupTpl = false;
    bool FIsUpdate = false;
    QTreeWidgetItem* m_openItem = nullptr;

    TqmSheet m_display;
    // The results of the formula cells as last computed.
    std::map<std::pair<int, int>, TqmSheetCell> m_results;
    // What the clipboard holds when it was copied here: the cells and merges
    // of the range copied, moved to the top left corner, and the text that
    // went to the clipboard with them.
    struct Clip {
        TqmSheet Cells;
        TqmCellRange Source;
        QString Text;
        bool Valid = false;
    } m_clip;
};
