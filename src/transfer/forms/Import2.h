#pragma once
// The field-mapping dialog ("Importation Settings"): the file's fields beside the eleven mapping
// rows, each row naming the entry field its file column fills, with example values, move
// buttons, the delimiter and the heading option. The rules are MappingLists' and ColumnMapping's.
#include <QDialog>

#include "transfer/ImportMultiColumn.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace mv {

struct ProcessingContext;

class Tdlgimport2 : public QDialog {
    Q_OBJECT
public:
    Tdlgimport2(ProcessingContext& ctx, QWidget* parent = nullptr);

    QLineEdit* edtdelimit;
    QLabel* lbleg;
    QCheckBox* chkheaderrow;
    QListWidget* ListBox1;  // the file's fields
    QListWidget* ListBox4;  // arrows
    QListWidget* ListBox2;  // example values
    QListWidget* ListBox5;  // arrows
    QListWidget* ListBox3;  // the mapping rows
    QPushButton* btnUp;
    QPushButton* btnDown;
    QPushButton* btnClose;
    QPushButton* btnHelp;

    // The import dialog's file (set by it before showing).
    QString importFile;

    // Builds the lists while the examples are empty (first showing for a file, or after a
    // change of file, delimiter or heading option).
    void FormShow();
    void edtdelimitChange();
    void btnUpClick(bool up);
    void movefield(int from, int to);
    void ListBox3Click(QListWidget* clicked);
    // False when the e-mail field is not mapped to a field of the file.
    bool closeCheck();

    // The mapping rows, or nullopt while they were never built.
    std::optional<ColumnMapping> mapping() const;
    bool listsBuilt() const { return built_; }
    // Empties the examples (a new file): the lists are built again at the next showing.
    void forgetExamples();

public Q_SLOTS:
    void reject() override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void showLists();
    ProcessingContext& ctx_;
    MappingLists lists_;
    bool built_ = false;
};

}  // namespace mv
