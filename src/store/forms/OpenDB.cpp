/*
 * Shows the folder picker that decides where a mailing list database is loaded or created. The
 * constructor builds the widgets and wires three handlers: a tree selection copies the folder's
 * path into the edit, any edit change enables OK only for non-empty text, and OK accepts only
 * after acceptChosenFolder approves the typed or picked folder. The first selection is the given
 * folder or its nearest existing ancestor. chooseDatabaseFolder runs the dialog modally and
 * returns the edit's text, or an empty string when the dialog is not accepted.
 */
#include "store/forms/OpenDB.h"

#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "store/Folders.h"
#include "store/MLdata.h"

namespace mv {

TdlgOpenDB::TdlgOpenDB(ui::Prompter& prompter, const QString& initialFolder, QWidget* parent)
    : QDialog(parent), prompter_(prompter), initialFolder_(initialFolder) {
    setObjectName(QStringLiteral("dlgOpenDB"));
    setWindowTitle(QStringLiteral("Create/Open Mailing List Database"));
    resize(420, 440);

    Label1 = new QLabel(
        QStringLiteral(
            "Please select the directory where you would like to load or create a mailing list "
            "database (If the directory contains a database, it will be loaded.  Otherwise you will "
            "be prompted to create one):"),
        this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);

    Label2 = new QLabel(QStringLiteral("Directory:"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    edtDirectory = new QLineEdit(this);
    edtDirectory->setObjectName(QStringLiteral("edtDirectory"));
    Label2->setBuddy(edtDirectory);

    // The computer's folders from the file-system root, folders only.
    model = new QFileSystemModel(this);
    model->setObjectName(QStringLiteral("ShellTreeModel"));
    // AllDirs without Files lists folders only; NoDotAndDotDot keeps "." and ".." out of the tree.
    model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    model->setReadOnly(true);
    model->setRootPath(QStringLiteral("/"));
    ShellTree1 = new QTreeView(this);
    ShellTree1->setObjectName(QStringLiteral("ShellTree1"));
    ShellTree1->setModel(model);
    ShellTree1->setRootIndex(model->index(QStringLiteral("/")));
    // Only column 0, the folder name, stays visible; size, type and date are hidden.
    for (int c = 1; c < model->columnCount(); ++c) ShellTree1->hideColumn(c);
    ShellTree1->header()->hide();
    ShellTree1->setSelectionMode(QAbstractItemView::SingleSelection);

    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    auto* row = new QHBoxLayout;
    row->addWidget(Label2);
    row->addWidget(edtDirectory, 1);
    layout->addLayout(row);
    layout->addWidget(ShellTree1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);

    connect(ShellTree1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { ShellTree1Change(); });
    connect(edtDirectory, &QLineEdit::textChanged, this, [this] { edtDirectoryChange(); });
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    // The first selection: the given folder, or the nearest folder above it that exists.
    QString start = initialFolder_;
    // Climbs one level per pass. For example, "/data/lists/old" with "old" missing becomes
    // "/data/lists"; "/data/lists/" searches from its second-last character, so the trailing slash
    // is skipped and the result is "/data".
    while (!start.isEmpty() && !folderExists(start)) {
        const qsizetype cut = start.lastIndexOf(QLatin1Char('/'), start.endsWith(QLatin1Char('/')) ? -2 : -1);
        // A cut at index 0 (as in "/x") or no slash at all empties the text, which ends the loop
        // and falls back to the home folder.
        start = cut > 0 ? start.left(cut) : QString();
    }
    if (start.isEmpty()) start = QDir::homePath();
    const QModelIndex at = model->index(QDir::cleanPath(start));
    // A path the model cannot index leaves the tree without a selection and the edit empty.
    if (at.isValid()) {
        ShellTree1->setCurrentIndex(at);
        ShellTree1->scrollTo(at);
    }
    // Needed when no selection was made: the edit stays empty and nothing else would run this
    // handler, so OK starts disabled.
    edtDirectoryChange();
}

QString TdlgOpenDB::directory() const {
    return edtDirectory->text();
}

void TdlgOpenDB::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Each showing refills the edit from the tree's current folder, replacing any text typed
    // earlier.
    ShellTree1Change();
}

void TdlgOpenDB::ShellTree1Change() {
    const QModelIndex at = ShellTree1->currentIndex();
    // With no current item the edit keeps whatever text it has.
    if (at.isValid()) edtDirectory->setText(model->filePath(at));
}

void TdlgOpenDB::edtDirectoryChange() {
    btnOK->setEnabled(!edtDirectory->text().isEmpty());
}

void TdlgOpenDB::btnOKClick() {
    // When the folder is not approved the dialog stays open, so the operator can choose again.
    if (!acceptChosenFolder(edtDirectory->text(), prompter_)) return;
    accept();
}

QString chooseDatabaseFolder(const TdmML& dm, const QString& programFolder, ui::Prompter& prompter,
                             QWidget* parent) {
    // An empty DBMLDirectory means no database folder is known yet, so the program folder is
    // offered instead.
    const QString initial = dm.DBMLDirectory.isEmpty() ? programFolder : dm.DBMLDirectory;
    TdlgOpenDB dlg(prompter, initial, parent);
    if (dlg.exec() != QDialog::Accepted) return {};
    return dlg.directory();
}

}  // namespace mv
