#pragma once
// TfmStockHome: the start page of purchasing and stock inside the main
// window: the document windows, the stock reports, the related master data
// and the cost calculation as buttons, enabled by the user's rights, and the
// safe-stock badge that counts the products at or below their minimum.
#include "qmChildForm.h"

#include <QList>

class QPushButton;
class QWidget;

class TfmStockHome : public TqmChildForm {
    Q_OBJECT
public:
    static const QColor& GreenBadge();
    static const QColor& OrangeBadge();

    explicit TfmStockHome(QWidget* parent = nullptr);

    // The badge again: "安全库存预警", or with the count of the low rows in
    // orange.
    void ShowSafeStock();
    QPushButton* Button(const QString& caption) const;

    QWidget* pnlButtons;
    QPushButton* btnSafeStock; // the badge

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void ApplyPermissions();
    // A report of the stock reports by the report viewer, when this program
    // has it.
    void openReport(const QString& file, const QString& viewID, const QString& caption);
    void setBadgeColour(const QColor& colour);

    struct TRightButton {
        QPushButton* button;
        QString permission;
    };
    QList<TRightButton> m_rightButtons;
};
