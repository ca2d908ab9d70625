#pragma once
// The folder dialog of "Create/Open Mailing List DB.." (TdlgOpenDB): a text, the "Directory:"
// edit and a tree of the computer's folders (folders only). The edit follows the tree's
// selection and may also be typed into; OK is enabled exactly when it is not empty, and OK on a
// folder that does not exist offers to create it (the dialog stays open when it is not made).
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;
class QFileSystemModel;

namespace mv {

class TdmML;
namespace ui {
class Prompter;
}

class TdlgOpenDB : public QDialog {
    Q_OBJECT
public:
    // initialFolder: the folder selected first (the open database's, or the program folder).
    TdlgOpenDB(ui::Prompter& prompter, const QString& initialFolder, QWidget* parent = nullptr);

    QLabel* Label1;
    QLabel* Label2;
    QLineEdit* edtDirectory;
    QTreeView* ShellTree1;
    QFileSystemModel* model;
    QPushButton* btnOK;
    QPushButton* btnCancel;

    // The folder confirmed (the edit's text).
    QString directory() const;

    void ShellTree1Change();
    void edtDirectoryChange();
    void btnOKClick();

protected:
    void showEvent(QShowEvent* e) override;

private:
    ui::Prompter& prompter_;
    QString initialFolder_;
};

// PromptToLoadDB's dialog: shows it modally, starting at the database folder (the program
// folder before any), and returns the folder confirmed with OK, or an empty text on Cancel.
QString chooseDatabaseFolder(const TdmML& dm, const QString& programFolder, ui::Prompter& prompter,
                             QWidget* parent);

}  // namespace mv
