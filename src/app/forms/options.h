#pragma once
// The options dialog ("Options"): ten pages with their tabs down the left side, where the
// operator sets the settings and edits the rule lists and texts. It lives for the whole run. Each
// showing fills the controls from the settings record and the rule lists; OK checks the
// user-sending folder, takes the controls into the record and writes everything (SaveEntries);
// Cancel loads everything again (Loadentries); the window's close box keeps the controls' values
// for the run but neither writes nor reloads, and leaves the values that only OK takes over
// (database choices, SendCount, MultipleCategorySupport, RestrictCategories, MailingListGroup) as
// they were.
#include <QDialog>
#include <functional>

#include "records/RuleLists.h"
#include "records/Settings.h"
#include "platform/ui/Ui.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListView;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStringListModel;
class QTabWidget;
class QTimer;

namespace mv {

namespace mail {
class MailSystem;
}

// What the options dialog works on.
struct OptionsContext {
    Settings& settings;
    RuleLists& lists;
    ui::Ui ui;
    // The folder lists are filled from the mail layer's namespace.
    mail::MailSystem& mail;
    // Loadentries and SaveEntries of the run.
    std::function<void()> Loadentries;
    std::function<void()> SaveEntries;
    // Applies the cached-display choice to the list view (OK step 3); may be empty.
    std::function<void(bool)> applyLoadAllRecords;
};

class Tdlgoptions : public QDialog {
    Q_OBJECT
public:
    // The pages, in order: their index + 26 is the help context.
    enum Page { General, Scanning, ListCategories, SendingMail, Acknowledge, UserSending, DeliveryFailure, Exceptions,
                Synonyms, Signature, PageCount };
    static constexpr int kHelpContext = 26;

    explicit Tdlgoptions(OptionsContext ctx, QWidget* parent = nullptr);

    // The drop-down lists of the default and alternative category boxes become copies of the
    // category list; their texts stay.
    void UpdateCategoryListBoxes();
    // Lets the operator edit one rule list in the list editor (with the rules of that list).
    void EditEntries(RuleList& list, const EditRules& rules);

    void btnOKClick();
    void btnCancelClick();
    void btnHelpClick();
    void btnAdvancedClick();
    void btnPasteClick();
    void btnLoadClick();
    // The one-shot timer's work: the folder names under the root folder into both folder boxes.
    void tmrFoldersTimer();

    QTabWidget* pcOptions;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QPushButton* btnHelp;
    QTimer* tmrFolders;

    // General
    QCheckBox* cbLoadAllRecords;
    QCheckBox* cbNewBackupFileName;
    QCheckBox* cbLogLimit;
    QSpinBox* seLogLimit;
    QCheckBox* cbGuessSalutation;
    QCheckBox* cbAllowFromAddress;
    QCheckBox* cbUpdateComments;
    QCheckBox* cbShared;
    QCheckBox* cbStrictChangeDetection;
    QPushButton* btnAdvanced;
    // Scanning
    QComboBox* cbMailingListGroup;
    QCheckBox* cbAutoScanStartUp;
    QCheckBox* cbAutoScanDelayed;
    QSpinBox* seAutoScanDelayedTime;
    QRadioButton* rbScanFirstLines;
    QRadioButton* rbScanAllLines;
    QRadioButton* rbMarkAsRead;
    QRadioButton* rbDeleteMessages;
    // List Categories
    QRadioButton* rbSingleCategory;
    QRadioButton* rbMultipleCategories;
    QRadioButton* rbAllCategories;
    QRadioButton* rbRestrictCategories;
    QListView* lbCategories;
    QPushButton* btnEditCategories;
    QLabel* lblWrongCategory;
    QRadioButton* rbWrongCategoryIsError;
    QRadioButton* rbChangeCategory;
    QComboBox* cbAlternativeCategory;
    QComboBox* cbDefaultCategory;
    // Sending Mail
    QRadioButton* rbSendSeparate;
    QRadioButton* rbSendMultiple;
    QLabel* lblSendCountHint;
    QLabel* lblSendCount;
    QSpinBox* seSendCount;
    QCheckBox* cbStagger;
    QSpinBox* seStaggerDelay;
    QLineEdit* edtDefaultToAddress;
    QCheckBox* cbAcknowledge;
    // Acknowledge
    QCheckBox* cbSendAcknowledgement;
    QGroupBox* gbAckText;
    QLineEdit* edtAckSubject;
    QPlainTextEdit* memAckHeader;
    QPlainTextEdit* memAckFooter;
    QCheckBox* cbConfirmSubscriptions;
    QSpinBox* seConfirmDays;
    QGroupBox* gbConfirmText;
    QLineEdit* edtConfirmSubject;
    QPlainTextEdit* memConfirmText;
    // User Sending
    QCheckBox* cbUserSending;
    QComboBox* cbUserSendingFolder;
    QRadioButton* rbForwardAll;
    QRadioButton* rbForwardTagged;
    QRadioButton* rbForwardBySubject;
    QRadioButton* rbForwardByEmail;
    QRadioButton* rbForwardToAll;
    QCheckBox* cbCheckUser;
    QCheckBox* cbDefaultNoUserSend;
    // Delivery Failure
    QCheckBox* cbFailedMail;
    QLabel* lblFailed;
    QListView* lbFailed;
    QPushButton* btnEditFailed;
    QCheckBox* cbBounceMax;
    QSpinBox* seBounceMax;
    // Exceptions
    QCheckBox* cbExcept;
    QLabel* lblExcept;
    QListView* lbExcept;
    QPushButton* btnEditExcept;
    QListView* lbNever;
    QPushButton* btnEditNever;
    // Synonyms
    QListView* lbAddstr;
    QPushButton* btnEditAddstr;
    QListView* lbRemstr;
    QPushButton* btnEditRemstr;
    // Signature
    QPlainTextEdit* memSignature;
    QPushButton* btnPaste;
    QPushButton* btnLoad;
    QRadioButton* rbSignaturePrior;
    QRadioButton* rbSignatureAfter;

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    // The window's close box.
    void reject() override;

private:
    void buildGeneral();
    void buildScanning();
    void buildListCategories();
    void buildSendingMail();
    void buildAcknowledge();
    void buildUserSending();
    void buildDeliveryFailure();
    void buildExceptions();
    void buildSynonyms();
    void buildSignature();
    QWidget* addPage(const QString& caption);
    QListView* listBox(const char* name, QStringListModel*& model, QWidget* parent);
    QPushButton* editButton(const char* name, QWidget* parent, RuleList RuleLists::*list, EditRules rules);

    // Fills every control from the record and the lists.
    void showValues();
    void showLists();
    // Takes the controls that hold their option live into the record and the texts (everything
    // but what only OK takes over).
    void takeLiveValues();
    void updateEnabled();
    void pageShown(int index);

    OptionsContext ctx_;
    QStringListModel* mdlCategories_;
    QStringListModel* mdlFailed_;
    QStringListModel* mdlExcept_;
    QStringListModel* mdlNever_;
    QStringListModel* mdlAddstr_;
    QStringListModel* mdlRemstr_;
};

}  // namespace mv
