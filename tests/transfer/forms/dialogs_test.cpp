// The import, field-mapping and export dialogs, offscreen, and their commands in the main window.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include "support/Modal.h"
#include "transfer/TransferFixture.h"
#include "transfer/forms/Import2.h"
#include "transfer/forms/export.h"
#include "transfer/forms/import.h"

namespace mv {
namespace {

// Returns the text of each row, top to bottom, so a whole list can be compared in one expectation.
QStringList texts(const QListWidget* l) {
    QStringList out;
    for (int i = 0; i < l->count(); ++i) out << l->item(i)->text();
    return out;
}

using Dialogs = test::TransferFixture;

TEST_F(Dialogs, ImportMapsColumnsThroughTheMappingDialog) {
    const QString path = file(QStringLiteral("sheet.csv"), "Name,Mail\r\n\"Lee, Ann\",ann@example.org\r\n");
    TdlgImport dlg(*ctx);
    // OK stays disabled until a file is chosen.
    EXPECT_FALSE(dlg.btnOK->isEnabled());
    EXPECT_EQ(dlg.edtcategory->currentText(), QStringLiteral("Default"));
    EXPECT_FALSE(dlg.btnEditSettings->isEnabled());
    // The scripted Ui answers the file chooser with this path, so browsing fills edtfile.
    env.scripted.expectFile(path);
    dlg.btnbrowse->click();
    EXPECT_EQ(dlg.edtfile->text(), path);
    EXPECT_TRUE(dlg.btnOK->isEnabled());
    dlg.rdbmultiplecategories->click();
    EXPECT_TRUE(dlg.btnEditSettings->isEnabled());
    EXPECT_FALSE(dlg.edtcategory->isEnabled());

    // The mapping dialog belongs to the import dialog. Ticking the header row shows the first
    // line's headings in ListBox1 and the second line's values in ListBox2.
    Tdlgimport2& map = *dlg.dlgimport2;
    map.chkheaderrow->click();
    EXPECT_EQ(texts(map.ListBox1), (QStringList{QStringLiteral("Name"), QStringLiteral("Mail")}));
    EXPECT_EQ(texts(map.ListBox2), (QStringList{QStringLiteral("Lee, Ann"), QStringLiteral("ann@example.org")}));
    EXPECT_EQ(texts(map.ListBox4).size(), 2);
    const QStringList rows = texts(map.ListBox3);
    ASSERT_EQ(rows.size(), 11);
    EXPECT_EQ(rows.at(1), QStringLiteral("Category"));
    // Rows beyond the file's two columns carry "(no field)". Row 523 shows the same target read as
    // plain "Full Name" once it sits in row 0.
    EXPECT_EQ(rows.at(2), QStringLiteral("Full Name (no field)"));
    EXPECT_EQ(rows.at(6), QStringLiteral("(ignore field)"));

    // Closing with E-mail on a column the file lacks is refused; moving rows fixes it.
    map.ListBox3->setCurrentRow(0);
    // Row 0 starts as E-mail. Two Down clicks leave Category, Full Name, E-mail, which puts E-mail
    // on row 2, a column this two-column file lacks.
    map.btnDown->click();
    map.btnDown->click();
    env.scripted.clear();
    // Closing the dialog is where the mapping is checked, so the refusal message appears here.
    map.reject();
    EXPECT_EQ(env.scripted.texts(),
              QStringList{QStringLiteral("You have not mapped your e-mail field.  This field is required!")});
    // Up on row 2 gives Category, E-mail, Full Name. Two Ups on Full Name give Full Name,
    // Category, E-mail. One more Up on E-mail gives Full Name, E-mail, Category.
    map.ListBox3->setCurrentRow(2);  // E-mail
    map.btnUp->click();
    EXPECT_EQ(map.ListBox3->currentRow(), 1);
    map.ListBox3->setCurrentRow(2);  // Full Name, now in row 2
    map.btnUp->click();
    map.btnUp->click();
    map.ListBox3->setCurrentRow(2);  // E-mail again
    map.btnUp->click();
    map.ListBox3->setCurrentRow(0);
    // Moving the top row up only beeps, whereas Up with nothing selected shows a message, as the
    // next test checks.
    map.btnUp->click();  // the first row cannot move up
    EXPECT_EQ(env.scripted.beeps(), 1);
    EXPECT_EQ(texts(map.ListBox3).mid(0, 2), (QStringList{QStringLiteral("Full Name"), QStringLiteral("E-mail")}));
    env.scripted.clear();
    map.reject();
    EXPECT_TRUE(env.scripted.texts().isEmpty());

    // Category now sits in row 2, past the file's columns, so the entry gets Default. The header
    // line is skipped, which leaves one entry.
    dlg.btnOK->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(entries(), QStringList{QStringLiteral("ann@example.org/Default/Lee, Ann//0")});
    EXPECT_EQ(env.scripted.texts().last(), QStringLiteral("1 entries have been processed!"));
}

TEST_F(Dialogs, MappingDialogWithoutAFileAndDelimiterChange) {
    Tdlgimport2 map(*ctx);
    // With no file chosen, showing the dialog warns and falls back to six generic "Field n"
    // headings.
    map.FormShow();
    EXPECT_EQ(env.scripted.texts(),
              QStringList{QStringLiteral("Please select your input file before performing your field mapping")});
    EXPECT_EQ(texts(map.ListBox1).size(), 6);
    EXPECT_EQ(texts(map.ListBox1).first(), QStringLiteral("Field 1"));
    env.scripted.clear();
    map.btnUp->click();
    EXPECT_EQ(env.scripted.texts(), QStringList{QStringLiteral("You have not selected a field to move!")});
    map.edtdelimit->setText(QStringLiteral(";"));
    // The example label is rebuilt from the delimiter as it is typed.
    EXPECT_EQ(map.lbleg->text(), QStringLiteral("(e.g. someone@example.com;My_Category)"));
}

TEST_F(Dialogs, ImportSingleColumnNeedsACategory) {
    const QString path = file(QStringLiteral("list.txt"), "a@example.org\n");
    TdlgImport dlg(*ctx);
    dlg.edtfile->setText(path);
    // An empty category is refused and the dialog is not accepted. The second OK below then
    // imports into News.
    dlg.edtcategory->setCurrentText(QString());
    dlg.btnOK->click();
    EXPECT_EQ(env.scripted.texts(),
              QStringList{QStringLiteral("You have not entered a list category to add these addresses to!")});
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    dlg.edtcategory->setCurrentText(QStringLiteral("News"));
    dlg.btnOK->click();
    EXPECT_EQ(entries(), QStringList{QStringLiteral("a@example.org/News///0")});
}

TEST_F(Dialogs, ExportWritesTheTickedFields) {
    engine::Entry e;
    e.Item = QStringLiteral("a@example.org");
    e.Category = QStringLiteral("News");
    e.Bounces = 4;
    app->data.tblML.append(e);
    TdlgExport dlg(*ctx);
    EXPECT_EQ(dlg.cbxFields->count(), 6);
    EXPECT_EQ(dlg.edtdelimit->text(), QStringLiteral(","));
    const QString path = env.root() + QStringLiteral("out.csv");
    env.scripted.expectFile(path);
    // Save takes its path from the scripted file chooser.
    dlg.btnSave->click();
    // Index 5 is ticked before index 0, yet the address is still written before the bounces,
    // because the export's field order is fixed.
    dlg.cbxFields->item(5)->setCheckState(Qt::Checked);
    dlg.cbxFields->item(0)->setCheckState(Qt::Checked);
    dlg.btnok->click();
    EXPECT_EQ(test::TestEnv::readFile(path), QByteArray("a@example.org,4\r\n"));
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

}  // namespace
}  // namespace mv
