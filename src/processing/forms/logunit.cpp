/*
 * Shows the activity log in an editable text box and writes edits back. loadMemo fills the box and
 * clears its modified flag. done, which every way of closing passes through, calls takeMemo, and
 * takeMemo replaces the log's lines only if the box was edited. Clear Log empties both the box and
 * the log. Save Log writes the box's current lines to a chosen file.
 */
#include "processing/forms/logunit.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "records/TextFile.h"
#include "processing/ActivityLog.h"

namespace mv {

Tdlglog::Tdlglog(ActivityLog& log, ui::Ui ui, QWidget* parent) : QDialog(parent), log_(log), ui_(ui) {
    setObjectName(QStringLiteral("dlglog"));
    setWindowTitle(QStringLiteral("Log"));
    resize(640, 420);
    memlog = new QPlainTextEdit(this);
    memlog->setObjectName(QStringLiteral("memlog"));
    memlog->setLineWrapMode(QPlainTextEdit::NoWrap);
    memlog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memlog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont mono(QStringLiteral("Monospace"));
    mono.setStyleHint(QFont::TypeWriter);
    memlog->setFont(mono);

    btnClearLog = new QPushButton(QStringLiteral("Clear Log"), this);
    btnClearLog->setObjectName(QStringLiteral("btnClearLog"));
    btnSaveLog = new QPushButton(QStringLiteral("Save Log.."), this);
    btnSaveLog->setObjectName(QStringLiteral("btnSaveLog"));
    btnClose = new QPushButton(QStringLiteral("Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    // Enter closes the dialog.
    btnClose->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnClearLog);
    buttons->addWidget(btnSaveLog);
    buttons->addStretch(1);
    buttons->addWidget(btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(memlog, 1);
    layout->addLayout(buttons);

    connect(btnClearLog, &QPushButton::clicked, this, &Tdlglog::btnClearLogClick);
    connect(btnSaveLog, &QPushButton::clicked, this, &Tdlglog::btnSaveLogClick);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
}

void Tdlglog::loadMemo() {
    memlog->setPlainText(log_.lines().join(QLatin1Char('\n')));
    // Cleared so that loading alone does not count as an edit.
    memlog->document()->setModified(false);
}

QStringList Tdlglog::memoLines() const {
    return splitLines(memlog->toPlainText());
}

// Only an edited box is read back, so that an unedited log keeps exactly its own lines.
void Tdlglog::takeMemo() {
    if (!memlog->document()->isModified()) return;
    // For example, after the operator deletes one line, the log holds the box's lines without it.
    log_.setLines(memoLines());
    memlog->document()->setModified(false);
}

int Tdlglog::execLog() {
    loadMemo();
    return exec();
}

// Close, Escape and closing the window all end here, so edits are taken before the dialog hides.
void Tdlglog::done(int r) {
    takeMemo();
    QDialog::done(r);
}

void Tdlglog::btnClearLogClick() {
    if (!ui_.prompter.yes(ui::Icon::Confirmation,
                              QStringLiteral("Are you sure you want to clear your log file?")))
        return;
    memlog->clear();
    // Reset so that takeMemo at close does not write the emptied box back over the log.
    memlog->document()->setModified(false);
    log_.clear();
}

void Tdlglog::btnSaveLogClick() {
    const QString file = ui_.files.saveFileName(QStringLiteral("Save Log"), QString(), QString());
    if (file.isEmpty()) return;
    try {
        // The box is saved, including edits not yet taken into the log.
        writeLines(file, memoLines());
    } catch (const FileError&) {
        ui_.prompter.error(QStringLiteral("Save Error!"));
    }
}

}  // namespace mv
