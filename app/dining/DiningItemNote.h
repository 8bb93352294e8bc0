#pragma once
// TfmDiningItemNote ("点菜做法备注"): the cooking notes of one dish. The stored
// cook notes are offered as tiles, by note type or found by their text or
// pinyin initials; the chosen notes are collected in the memo, separated by
// ";". On OK every typed note the book does not know yet is stored under the
// default note type, so the next dish offers it as a tile.
#include "KeyboardForm.h"
#include <QDialog>
#include <QPointer>

class QLineEdit;
class QPushButton;
class QTabBar;
class TqmGridView;

class TfmDiningItemNote : public QDialog {
    Q_OBJECT
public:
    explicit TfmDiningItemNote(QWidget* parent = nullptr);

    // Shows the dish's name in the title and note in the memo; true on OK,
    // with note := the memo's text.
    static bool LoadItemNote(const QString& productName, QString& note);

    // The tab of all notes.
    static inline const QString AllTabKey = QStringLiteral("_AA");

    void LoadNoteTypes();
    // The tiles of the notes holding search (text or pinyin initials), of
    // the type when one is given.
    void LoadNotes(const QString& search, const QString& typeID);
    // Selects the note in the memo when it is one of its parts, else appends
    // it after a ";" (selected).
    void AddNote(const QString& note);
    // Stores every part of the memo the book does not hold yet under the
    // default type, in one transaction; nothing without a note type.
    void SaveNewNotes();

    QLineEdit* MemoEdit() const { return cxMemoNote; }
    QLineEdit* SearchEdit() const { return cxTextSearch; }
    QTabBar* TypeTabs() const { return TabTypes; }
    TqmGridView* NoteTiles() const { return GridViewNote; }
    QPushButton* ClearButton() const { return cxBtnClear; }
    QPushButton* KeyboardButton() const { return GraphicBtnKeyboard; }
    QPushButton* OkButton() const { return cxBtnOK; }
    QPushButton* CancelButton() const { return cxBtnCancel; }
    TfmKeyboard* Keyboard() const { return FKeyboard; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void done(int result) override;

private:
    void Confirm();
    void tabChanged(int index);
    void searchChanged(const QString& text);
    bool searchKey(QKeyEvent* key);
    bool memoKey(QKeyEvent* key);
    void keyboardClicked();

    QLineEdit* cxMemoNote;
    QLineEdit* cxTextSearch;
    QPushButton* cxBtnSearch;
    QTabBar* TabTypes;
    TqmGridView* GridViewNote;
    QPushButton* cxBtnClear;
    QPushButton* GraphicBtnKeyboard;
    QPushButton* cxBtnOK;
    QPushButton* cxBtnCancel;
    class QLabel* lblTitle;
    bool FLockTab = false;
    QPointer<TfmKeyboard> FKeyboard;
};
