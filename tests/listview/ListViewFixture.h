#pragma once
// A main window over a scripted App with an entry table of chosen entries, for the list view's
// tests. Settings that must hold before the first show are written to the registry first.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <memory>

#include "app/forms/OLMLmain.h"
#include "gui/Desktop.h"
#include "listview/EntryGrid.h"
#include "listview/GridModel.h"
#include "listview/ListView.h"
#include "platform/engine/Sqlite.h"
#include "platform/registry/Registry.h"
#include "platform/ui/QtUi.h"
#include "support/TestEnv.h"

namespace mv::test {

inline engine::Entry entry(const QString& item, const QString& category, const QString& name = {},
                           const QString& comments = {}) {
    engine::Entry e;
    e.Item = item;
    e.Category = category;
    e.Name = name;
    e.Comments = comments;
    return e;
}

class ListViewTest : public ::testing::Test {
protected:
    TestEnv env;
    ui::QtUi qtui{QString()};
    std::unique_ptr<Desktop> desktop;
    Tfrmmain* form = nullptr;  // the desktop's main window

    App& app() { return env.app(); }
    engine::EntryTable& table() { return app().data.tblML; }
    ListView& lv() { return *desktop->listView; }
    GridModel& model() { return *lv().model; }
    EntryGrid& grid() { return *lv().dxDBGrid1; }

    // A settings value under HKEY_LOCAL_MACHINE, read at the first show.
    void setting(const QString& name, const QString& value) {
        registry::RegistryKey key(env.configFolder(), registry::Hive::LocalMachine, kSettingsKey);
        key.writeString(name, value);
        key.close();
    }
    void onDemand() { setting(QStringLiteral("LoadAllRecords"), QStringLiteral("False")); }

    // Opens the table with the entries and shows the main window's first-show steps.
    void start(const std::vector<engine::Entry>& entries = {}, bool withTable = true) {
        if (withTable) {
            env.appWithTable();
            for (const engine::Entry& e : entries) table().append(e);
        }
        desktop = std::make_unique<Desktop>(app(), qtui);
        form = &desktop->window;
        form->show();
        ASSERT_TRUE(form->firstShowDone());
        if (model().mode() == GridModel::Mode::Cached) model().completeCache();
    }

    template <typename T>
    T* child(const char* name) {
        return form->findChild<T*>(QLatin1String(name));
    }
    // Types text as key presses (any letters, not only ASCII).
    static void type(QWidget* w, const QString& text) {
        for (QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(w, &press);
            QApplication::sendEvent(w, &release);
        }
    }
    QString countLabel() { return child<QLabel>("lblcount")->text(); }

    // The addresses the grid shows, in its order (entry rows only).
    QStringList shownItems() {
        QStringList out;
        for (int r = 0; r < model().rowCount(); ++r)
            if (!model().isGroupRow(r)) out << model().index(r, colItem).data().toString();
        return out;
    }
    int rowOfItem(const QString& item) {
        for (int r = 0; r < model().rowCount(); ++r)
            if (!model().isGroupRow(r) && model().index(r, colItem).data().toString() == item) return r;
        return -1;
    }
    QString currentItem() {
        const QModelIndex i = grid().currentIndex();
        return i.isValid() ? model().index(i.row(), colItem).data().toString() : QString();
    }
    void selectItems(const QStringList& items) {
        grid().clearSelection();
        for (const QString& it : items) {
            const int r = rowOfItem(it);
            ASSERT_GE(r, 0) << it.toStdString();
            grid().selectionModel()->select(model().index(r, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
    QStringList itemsInTable() {
        QStringList out;
        table().forEach({}, [&](const engine::Entry& e) {
            out << e.Item + QLatin1Char('|') + e.Category;
            return true;
        });
        return out;
    }
};

}  // namespace mv::test
