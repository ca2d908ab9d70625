#pragma once
// The category chooser (TdlgChooseCategory): a prompt, "New Category:" with an editable list of
// the categories of cats.txt, OK and Cancel.
#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;

namespace mv {

class TdlgChooseCategory : public QDialog {
    Q_OBJECT
public:
    TdlgChooseCategory(const QString& prompt, const QStringList& categories, const QString& current,
                       QWidget* parent = nullptr);
    QString category() const;

    QLabel* lblPrompt;
    QLabel* lblCategory;  // "New Category:"
    QComboBox* cbCategory;
    QPushButton* btnOK;
    QPushButton* btnCancel;
};

// Shows the chooser modally: the text of the box on OK, an empty text on Cancel.
QString getcategory(const QString& prompt, const QStringList& categories, const QString& current,
                    QWidget* parent = nullptr);

}  // namespace mv
