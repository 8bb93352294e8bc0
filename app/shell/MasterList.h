#pragma once
// TfmMasterList: two related kinds of master data in one dialog, the short
// list of masters (types, categories, departments, ranks) on the left and
// the details of the chosen master in a definition-driven list on the right
// (cook note types and their notes, table types and tables, ...). Both are
// edited in entity windows; detail windows step through the detail list.
//
// Keys never enter SQL text: the master filter and the condition that keeps
// a just-saved detail listed carry their keys as bound parameters.
#include "qmChildForm.h"
#include "qmDataSet.h"
#include "qmListNavigator.h"
#include "qmParameters.h"

#include <QStringList>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class TqmList;
struct TqmListDeleteParam;

class TfmMasterList : public TqmChildForm, public TqmListNavigator {
    Q_OBJECT
public:
    static QString NoRecordMessage() { return QStringLiteral("没有选择记录!"); }

    explicit TfmMasterList(QWidget* parent = nullptr);
    ~TfmMasterList() override;

    // Opens the window of the class modally; nothing when the user may not
    // open it (the manager told the user) or its data cannot be read.
    static void LoadMaster(const QString& formClass);

    // The master items, the detail list and the subscriptions.
    virtual void LoadMasterDetail();

    void NotityDataUpdate(TqmChildForm* senderForm, const TqmDataMessage& dataMessage) override;
    QString GotoNextList(bool& isEof) override;
    QString GotoPrevList(bool& isBof) override;

    TqmList* qmDetailList;
    QListWidget* navMaster;
    QListWidget* navView;
    QLabel* lblTitle;
    QLineEdit* cxTextSearch;
    QPushButton* btnSearch;
    QPushButton* btnNewMaster;
    QPushButton* btnEditMaster;
    QPushButton* btnDeleteMaster;
    QPushButton* btnNewDetail;
    QPushButton* btnEditDetail;
    QPushButton* btnDeleteDetail;
    // "关闭" at the end of the button bar: on a touch station the frame's
    // close box is too small to be the only way out. Esc closes it too.
    QPushButton* btnClose;

    const QStringList& MasterEntityIDs() const { return FMasterEntityIDs; }

protected:
    // The texts of a master-detail window: its title, the masters' heading,
    // the "all" row, the detail title and the six buttons' captions.
    struct TCaptions {
        QString Window, MasterGroup, AllRow, Title;
        QString NewMaster, EditMaster, DeleteMaster, NewDetail, EditDetail, DeleteDetail;
    };
    void SetCaptions(const TCaptions& captions);

    // "MASTER" (a master item, its key), "VIEW" ("ALL") or "SEARCH" (the
    // text): the detail list filtered or searched.
    virtual void DoMasterCommand(const QString& command, const QString& value);
    // The condition that limits the details to a master ("MASTER"), empty
    // for "VIEW"; its values go into params. By default the detail column
    // FDetailMasterKeyField (of the list's table T) holds the master's key.
    virtual void GetDetailFilter(const QString& command, const QString& masterID, QString& filter,
                                 TqmParameters& params);
    // Fills every field below except the key list.
    virtual void InitListConfig();
    // Before the delete protocol runs on a master (or detail) row: a window
    // adds its own checks to the protocol (after the prompt, inside the
    // delete's transaction) or refuses at once, having told the user why.
    virtual bool PrepareDelete(bool master, TqmListDeleteParam& param);
    virtual void AfterDeleteMaster(const QString& id);
    virtual void AfterDeleteDetail(const QString& id);

    QString FMasterNotityDataType;
    QString FDetailNotityDataType;
    QStringList FSubscriptNotifyDataTypes;
    QString FListXmlConfigFile;
    QString FMasterEntityDescription;
    QString FDetailEntityDescription;
    QString FMasterEntityName;
    QString FDetailEntityName;
    QString FMasterEntityFormClass;
    QString FDetailMasterKeyField;
    QString FDetailEntityFormClass;
    QStringList FMasterEntityIDs;
    TqmDataSetPtr dsMaster;

private:
    void LoadMasterItems();
    QString selectedMasterKey(bool selectFirst);
    QString detailKey() const;
    void newMaster();
    void editMaster();
    void deleteMaster();
    void newDetail();
    void editDetail();
    void deleteDetail();
    void deleteRow(bool master, const QString& key);
    // Searches the details, the window's own filter values and the extra
    // ones bound.
    void searchDetails(const QString& keyword, const QString& andFilter,
                       const TqmParameters& andParams, const QString& orFilter,
                       const TqmParameters& orParams);

    bool m_initialised = false;
    TqmParameters m_andParams;
};
