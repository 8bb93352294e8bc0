#pragma once
// TfmDiscountCopyPrompt ("菜品折扣复制"): the question before one dish's
// discount settings replace those of every dish of its category.
#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;

class TfmDiscountCopyPrompt : public QDialog {
    Q_OBJECT
public:
    explicit TfmDiscountCopyPrompt(QWidget* parent = nullptr);

    // True on "复制(&O)"; isChild: the sub-categories' dishes too.
    static bool ShowPrompt(const QString& categoryName, bool& isChild, QWidget* parent = nullptr);

    QLabel* lblQuestion;
    QCheckBox* cxCheckChild;
    QPushButton* btnOk;
    QPushButton* btnCancel;
};
