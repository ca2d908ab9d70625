#pragma once
// The log dialog: the activity log in a plain-text box the operator may edit, with Clear Log
// and Save Log... It lives for the whole run; while it is shown the box's lines are the log.
#include <QDialog>

#include "platform/ui/Ui.h"

class QPlainTextEdit;
class QPushButton;

namespace mv {

class ActivityLog;

class Tdlglog : public QDialog {
    Q_OBJECT
public:
    Tdlglog(ActivityLog& log, ui::Ui ui, QWidget* parent = nullptr);

    // Shows the log modally; what the operator typed becomes the log when the dialog closes.
    int execLog();

    QPlainTextEdit* memlog;
    QPushButton* btnClearLog;
    QPushButton* btnSaveLog;
    QPushButton* btnClose;

    void btnClearLogClick();
    void btnSaveLogClick();

protected:
    void done(int r) override;

private:
    void loadMemo();
    void takeMemo();
    QStringList memoLines() const;
    ActivityLog& log_;
    ui::Ui ui_;
};

}  // namespace mv
