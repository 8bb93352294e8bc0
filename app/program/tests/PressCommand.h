#pragma once
// The main window's commands pressed as a finger does: a title of the
// caption bar, then the entry of its menu (through its sub-menus), or a
// button of the toolbar.
#include "MainForm.h"

#include <QAction>
#include <QMenu>
#include <QStringList>
#include <QTest>
#include <QToolBar>
#include <gtest/gtest.h>

// The entry at the end of path (sub-menu captions, then the entry's) in the
// menu of the title.
inline void PressMenuEntry(TfmMain& main, TqmFormMenu title, const QStringList& path,
                           int patienceMs = 60000)
{
    TfmMainCaption* bar = main.Caption();
    // A click while the bar still swallows the one that closed a menu would
    // open nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bar->IsDebouncing(); }, patienceMs));
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->MenuBounds(title).center());
    QMenu* menu = bar->PopupMenu(title);
    for (const QString& caption : path) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, patienceMs))
            << caption.toStdString();
        QAction* entry = nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == caption)
                entry = a;
        ASSERT_NE(entry, nullptr) << caption.toStdString();
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier,
                          menu->actionGeometry(entry).center());
        if (entry->menu())
            menu = entry->menu();
    }
}

inline void PressMenuEntry(TfmMain& main, TqmFormMenu title, const QString& caption,
                           int patienceMs = 60000)
{
    PressMenuEntry(main, title, QStringList{caption}, patienceMs);
}

inline void PressToolButton(TfmMain& main, const QString& caption)
{
    QAction* action = main.FindToolCommand(caption);
    ASSERT_NE(action, nullptr) << caption.toStdString();
    QTest::mouseClick(main.ToolBar()->widgetForAction(action), Qt::LeftButton);
}
