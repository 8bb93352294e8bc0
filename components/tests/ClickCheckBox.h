#pragma once
// A finger on a check box: on its box, which stays at the left however wide
// the layout makes the control.
#include <QCheckBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

inline void ClickCheckBox(QCheckBox* box)
{
    QStyleOptionButton option;
    option.initFrom(box);
    const QRect indicator =
        box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    QTest::mouseClick(box, Qt::LeftButton, {}, indicator.center());
}
