#pragma once
// TfmDeletePrompt: the question every list window asks before a row goes.
// A row nothing refers to is erased for good; a referenced row can only be
// moved to the recycle bin, and the dialog can list what refers to it.
#include "qmPromptDialog.h"

#include <QString>
#include <QStringList>
#include <functional>

class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

enum class TqmDeleteTipType {
    dttDIRECT = 0, // not referenced: erased
    dttRECYCLE = 1 // referenced: moved to the recycle bin
};

// Every reference of one row of an entity, as the delete service lists them
// with its full listing. It raises the service's error for an unknown entity.
using TqmEntityRefsLookup = std::function<QString(const QString& entity, const QString& entityID)>;

struct TqmDeletePromptParam {
    // What the row is, as users call it: "做法", "菜品分类", ...
    QString MessagePrefix;
    TqmDeleteTipType TipType = TqmDeleteTipType::dttDIRECT;
    QString Entity;
    QString EntityID;
    // A tree node is deleted with its children, whose keys come in EntityIDs.
    bool IsTree = false;
    QStringList EntityIDs;
    // The details button asks here (the list windows hand the delete service).
    TqmEntityRefsLookup EntityRefs;
};

class TfmDeletePrompt : public TqmPromptDialog {
    Q_OBJECT
public:
    static constexpr int mrOk = 1;
    static constexpr int DirectHeight = 280;
    static constexpr int RecycleHeight = 320;
    static constexpr int DetailHeight = 480;

    // Asks over the main window (or parent); true when the user confirmed.
    static bool ShowPrompt(const TqmDeletePromptParam& param, QWidget* parent = nullptr);

    explicit TfmDeletePrompt(QWidget* parent = nullptr);
    void InitPrompt(const TqmDeletePromptParam& param);

    // The message as built, with its CR line breaks.
    const QString& PromptText() const { return m_promptText; }
    // The references collected by the details button, as the service gave them.
    const QString& DetailText() const { return m_detailText; }

    QLabel* lblTitle;
    QLabel* lblMessage;
    QPushButton* btnDetail;
    QGroupBox* grpDetail;
    QPlainTextEdit* memDetail;
    QPushButton* btnOk;
    QPushButton* btnCancel;

private:
    void ShowDetail();

    QString FEntity;
    QString FEntityID;
    bool FIsTree = false;
    QStringList FEntityIDs;
    TqmEntityRefsLookup m_entityRefs;
    QString m_promptText;
    QString m_detailText;
};
