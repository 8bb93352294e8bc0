#pragma once
// TfmDiningHangupNote: the note of a quick-service bill that is parked at
// the counter (kind "T") or sent out on account (any other kind, where the
// note holds the address). The notes used before for the kind are offered
// as tiles; a new wording is remembered once confirmed.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class TGridItemView;
class TqmGridView;

class TfmDiningHangupNote : public QDialog {
    Q_OBJECT
public:
    TfmDiningHangupNote(const QString& hangupType, QWidget* parent = nullptr);

    // Asks for the note of a bill with the serial number; true when the
    // cashier confirmed, note holds it then; false leaves note as it was.
    static bool LoadItemNote(const QString& serialNo, const QString& hangupType, QString& note);

    static inline const QString TempMemoType = QStringLiteral("TEMP_HANGGUP_NOTE");
    static inline const QString SignMemoType = QStringLiteral("SIGN_HANGGUP_NOTE");

    QLineEdit* NoteEdit() const { return cxTextMemo; }
    TqmGridView* NoteTiles() const { return gridViewNotes; }
    QPushButton* SaveButton() const { return cxBtnSave; }
    QPushButton* CancelButton() const { return cxBtnCancel; }
    QLabel* SerialLabel() const { return dxLayoutLabelSerialNo; }
    const QString& MemoType() const { return FMemoType; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void searchNotes();
    void takeTile(TGridItemView* tile);
    void confirm();

    QLabel* dxLayoutLabeledItemTitle;
    QLabel* dxLayoutLabelSerialNo;
    QLineEdit* cxTextMemo;
    TqmGridView* gridViewNotes;
    QPushButton* cxBtnSave;
    QPushButton* cxBtnCancel;
    QString FHangupType;
    QString FMemoType;
    bool FLockSearch = false;
};
