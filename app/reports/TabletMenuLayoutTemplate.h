#pragma once
#include "qmMenuLayoutService.h"
#include <QDialog>
#include <optional>

class QListWidget;
class QPushButton;

class TfmLayoutTemplate : public QDialog {
    Q_OBJECT
public:
    explicit TfmLayoutTemplate(QWidget* parent = nullptr);
    // The chosen template when confirmed.
    static std::optional<TLayoutTemplate> LoadForm();
    // The templates of a kind into the picture list.
    void FillTemplates(const QString& layoutType);
    const std::optional<TLayoutTemplate>& Chosen() const { return m_chosen; }

    QListWidget* lstKinds; // "自由底图模版", "魔术线拼图模版"
    QListWidget* lstTemplates;
    QPushButton* btnSelect;
    QPushButton* btnCancel;

protected:
    // Esc does not close this dialog: a template is chosen or cancelled.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void select();
    std::optional<TLayoutTemplate> m_chosen;
};
