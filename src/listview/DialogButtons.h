#pragma once
// The OK (default) and Cancel buttons of the list view's dialogs, named btnOK and btnCancel.
#include <QDialog>
#include <QDialogButtonBox>
#include <QLayout>
#include <QPushButton>

namespace mv {

struct DialogButtons {
    QPushButton* ok;
    QPushButton* cancel;
};

// Adds the buttons at the bottom of layout; Cancel rejects the dialog, OK is the caller's.
inline DialogButtons addOkCancel(QDialog* dialog, QLayout* layout) {
    auto* box = new QDialogButtonBox(dialog);
    DialogButtons b{box->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole),
                    box->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole)};
    b.ok->setObjectName(QStringLiteral("btnOK"));
    b.ok->setDefault(true);
    b.cancel->setObjectName(QStringLiteral("btnCancel"));
    QObject::connect(b.cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    layout->addWidget(box);
    return b;
}

}  // namespace mv
