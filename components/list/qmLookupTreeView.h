#pragma once
// A look-up editor whose drop-down is a tree (departments, categories): the
// rows name their parent, typing keeps the branches whose search column
// contains the text and chooses only the row the text names whole (as the
// combo box does), and the buttons of qmPopupEditButton.h sit under the
// tree.
#include "qmLookupComboBox.h"

#include <QColor>
#include <QTreeView>

enum class TqmTreeViewBorderStyle { libsNone, libsUnderLine, libsSingle };

class TqmLookupTreeView : public TqmLookupEdit {
    Q_OBJECT
public:
    explicit TqmLookupTreeView(QWidget* parent = nullptr);

    // How rows make the tree: the key, the parent's key (empty or unknown:
    // a top row), the text shown and the column typing searches (empty: the
    // text shown).
    QString KeyField;
    QString ParentField;
    QString ListField;
    QString SearchField;
    bool CaseSensitiveSearch = false;

    TqmTreeViewBorderStyle BorderStyle = TqmTreeViewBorderStyle::libsUnderLine;
    QColor BorderColor = QColor(0x80, 0x80, 0x80);
    // Free for the window's use.
    QVariant Data;

    // Copies the rows and builds the tree.
    void SetListSource(const TqmDataSet* dataSet);

    // The chosen key: the empty text when none is chosen (Null and the empty
    // text read back so) or when the rows hold no such key.
    QString KeyFieldValue() const;
    void SetKeyFieldValue(const QVariant& value);
    QTreeView* PopupTree() const { return m_tree; }

protected:
    void textTyped(const QString& text) override;
    void editorLeft() override;
    bool hasChoice() const override { return m_key != QLatin1String("NIL"); }
    void popupRowChosen(const QModelIndex& index) override;
    int candidateRows() const override;
    QSize popupViewSize() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    QModelIndex findKey(const QString& key, const QModelIndex& parent = QModelIndex()) const;
    // The row the typed text names, among the candidates.
    QModelIndex namedRow(const QString& text, const QModelIndex& parent = QModelIndex()) const;

    QStandardItemModel* m_rows;
    TqmLookupFilterModel* m_filter;
    QTreeView* m_tree;
    QString m_key = QStringLiteral("NIL");
};
