#pragma once
// The document windows of purchasing and stock (receipts, returns, payments,
// issues, transfers, counts, cost adjustments): unlike the modal entity
// windows they stay open inside the main window, one per class, and asking
// for another document loads it into the open window, asking first when the
// window holds unsaved edits.
//
// TfmEntryListForm has two pages with their tabs below: "单据", the document,
// and "列表", the documents of its kind with the quick filter bar, search,
// new, edit, delete, export and close. TqmEntryForm follows the same reuse
// rules without the list page; it is opened from a list window of its own.
#include "ListPage.h"
#include "qmEntityForm.h"
#include "qmListNavigator.h"

#include <QStringList>

class QTabWidget;
class TqmList;

class TfmEntryListForm : public TqmEntityForm, public TqmListNavigator, public TqmListWindowConfig {
    Q_OBJECT
public:
    static QString NewQuestion() { return QStringLiteral("你已经修改了单据数据，是否新增单据!"); }
    static QString NewNowQuestion()
    {
        return QStringLiteral("你已经修改了单据数据，是否立即新增单据!");
    }
    static QString LoadQuestion()
    {
        return QStringLiteral("你已经修改了单据数据，是否加载新的单据!");
    }

    explicit TfmEntryListForm(QWidget* parent = nullptr);
    ~TfmEntryListForm() override;

    // A new document in the window of the class (made and shown on first
    // use, else brought to the front); always empty, the window stays open.
    static QString NewEntity(const QString& formClass, const QStringList* params = nullptr,
                             const QString& formIntanceSign = QString());
    // The document in the window of the class; the window's SaveSuccess.
    static bool LoadEntity(const QString& formClass, const QString& entityID,
                           const QStringList* params = nullptr,
                           const QString& formIntanceSign = QString());
    template <class T>
    static QString NewEntity(const QStringList* params = nullptr,
                             const QString& formIntanceSign = QString())
    {
        return NewEntity(registeredClass<T>(), params, formIntanceSign);
    }
    template <class T>
    static bool LoadEntity(const QString& entityID, const QStringList* params = nullptr,
                           const QString& formIntanceSign = QString())
    {
        return LoadEntity(registeredClass<T>(), entityID, params, formIntanceSign);
    }

    QTabWidget* Pages() const { return m_pages; }
    // Page 0, where the descendant puts the document's controls.
    QWidget* EntryPage() const { return m_entryPage; }
    TqmListPage* ListPage() const { return m_listPage; }
    TqmList* qmList() const;
    void ShowPage(int index);

    void NotityDataUpdate(TqmChildForm* senderForm, const TqmDataMessage& dataMessage) override;
    QString GotoNextList(bool& isEof) override;
    QString GotoPrevList(bool& isBof) override;

    template <class T>
    static QString registeredClass()
    {
        const QString name = QString::fromLatin1(T::staticMetaObject.className());
        if (!TqmWindows::IsFormClassRegistered(name))
            TqmWindows::RegisterFormClass<T>();
        return name;
    }

protected:
    virtual void InitListConfig();
    // Asks when modified, then a new document on page 0.
    virtual void NewDocument();
    // Loads the document focused in the list.
    virtual void LoadSelectedDocument();
    virtual void FocusedRecordChanged(const QString& id);
    // Runs inside the delete's transaction; false rolls the delete back.
    virtual bool DeleteDocumentData(const QString& id);
    // False stops a delete before the prompt.
    virtual bool CanDeleteDocument(const QString& id);

    // The list page is built before the base's creation hooks.
    void DoFormCreate() override;

private:
    void deleteClicked();

    QTabWidget* m_pages;
    QWidget* m_entryPage;
    TqmListPage* m_listPage;
};

class TqmEntryForm : public TqmEntityForm {
    Q_OBJECT
public:
    explicit TqmEntryForm(QWidget* parent = nullptr);

    // A window made now starts a new document; an open one only comes to
    // the front and keeps what it shows.
    static QString NewEntity(const QString& formClass, const QStringList* params = nullptr,
                             const QString& formIntanceSign = QString());
    // listForm may be nullptr (then the window cannot step through a list).
    static bool LoadEntity(const QString& formClass, const QString& entityID,
                           const QStringList* params = nullptr, TqmChildForm* listForm = nullptr);
};
