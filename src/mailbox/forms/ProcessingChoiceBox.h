#pragma once
// The "how should the addresses be processed" group of the manual entry and harvesting dialogs:
// add to a category, remove (from every category or from one), or count as undeliverable, with
// the "Process Entries" button. The category controls are enabled only with their choice.
#include <QObject>
#include <QStringList>

class QComboBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace mv {

struct ProcessingChoice;
struct ProcessingContext;
namespace ui {
class Prompter;
}

// The controls, named as the dialogs' own; each dialog holds them as its members too.
struct ProcessingControls {
    QRadioButton* rdbadd = nullptr;
    QLabel* lblcategory = nullptr;
    QComboBox* edtcategory = nullptr;
    QRadioButton* rdbremove = nullptr;
    QRadioButton* rdbremoveall = nullptr;
    QRadioButton* rdbremovecat = nullptr;
    QComboBox* edtremovecat = nullptr;
    QRadioButton* rdbbounce = nullptr;
    QPushButton* btnProcessAll = nullptr;
};

class ProcessingChoiceBox : public QObject, public ProcessingControls {
    Q_OBJECT
public:
    // Builds the controls into group (a QGroupBox without a layout).
    explicit ProcessingChoiceBox(QGroupBox* group);

    // Both category boxes list the allowed categories; the add box starts with the default one.
    void fill(const QStringList& categories, const QString& defaultCategory);
    // The enabling rules, after any choice changed.
    void updateEnabling();
    // The choice as the controls stand.
    ProcessingChoice choice() const;

    // "Process Entries" on the lines of list under the run's label; the list is emptied once
    // the run went ahead (not when the choice was refused).
    void processAll(ProcessingContext& ctx, QPlainTextEdit* list, const QString& label) const;
    // The close question, asked when the list still holds more than five characters; false when
    // the operator keeps the dialog open.
    static bool mayClose(ui::Prompter& prompter, const QPlainTextEdit* list);
};

}  // namespace mv
