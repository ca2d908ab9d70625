#pragma once
// The advanced settings dialog ("Advanced Settings"): the root folder under which folders are
// looked up, how the sender of a message is found, how messages are sent, and the standard mail
// features (delivery reports, the unsubscribe header, return paths that name the recipient). Made
// for one showing. OK changes the settings record in memory only: the next OK of the options
// dialog writes the values, and its Cancel loads them again.
#include <QDialog>

#include "records/Settings.h"
#include "platform/ui/Ui.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace mv {

class TdlgAdvancedSettings : public QDialog {
    Q_OBJECT
public:
    // shell opens the support page of the link.
    TdlgAdvancedSettings(Settings& settings, ui::Shell& shell, QWidget* parent = nullptr);

    void btnOKClick();

    QLabel* lblSupportPage;
    QRadioButton* rbRootDefault;
    QRadioButton* rbRootPersonal;
    QRadioButton* rbRootNamed;
    QLineEdit* edtRootFolder;
    QComboBox* cbGetSenderMethod;
    QCheckBox* cbUseExternalMAPI;
    QCheckBox* cbAlwaysResolveAddresses;
    QCheckBox* cbReadDeliveryReports;
    QCheckBox* cbAddListUnsubscribe;
    QCheckBox* cbVerpReturnPath;
    QPushButton* btnOK;
    QPushButton* btnCancel;

private:
    Settings& settings_;
};

}  // namespace mv
