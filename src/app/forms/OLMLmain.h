#pragma once
// The main window: the button panel, the "Mailing List" group box that the list view fills, the
// menus, the window's own commands (help, frequently asked questions, about box, exit) and the
// caption. Every other command belongs to a subsystem, which connects it through the window's
// MainWindowSlots (records/MainWindowCommands.h); the composition root decides what runs at the
// first show and at closing.
#include <QMainWindow>
#include <functional>

#include "records/ProgramContext.h"
#include "records/Settings.h"
#include "records/MainWindowCommands.h"
#include "platform/ui/Ui.h"

namespace mv {

namespace ui {
class QtUi;
}  // namespace ui

class Tfrmmain : public QMainWindow, public MainWindowSlots {
    Q_OBJECT
public:
    // ui: the operator's interfaces of the run; qtui: the Qt ones, whose boxes the window parents.
    Tfrmmain(const ProgramContext& ctx, const Settings& settings, ui::Ui ui, ui::QtUi& qtui,
             QWidget* parent = nullptr);
    ~Tfrmmain() override;

    MainWindowSlots& slots() { return *this; }

    // Rebuilds the caption: the title and either "  DEBUG MODE" or "  (Database: path)".
    void UpdateCaption();

    // Restores the window from the task bar and brings it to the front (a second start).
    void bringToFront();

    // Start-up steps 7 to 10, run once at the first show.
    void FormShow();
    bool firstShowDone() const { return firstShowDone_; }
    // Set by the composition root: the start-up steps of the first show, and the shutdown steps
    // when the window closes.
    std::function<void()> onFirstShow;
    std::function<void()> onClose;

    // --- The main window's own commands --------------------------------------------------------
    void HelpClick();
    void FAQClick();
    void AboutClick();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void buildMenus();
    void buildPanel();
    const ProgramContext& ctx_;
    const Settings& settings_;
    ui::Ui ui_;
    ui::QtUi& qtui_;
    bool firstShowDone_ = false;
    bool shutdownDone_ = false;
};

}  // namespace mv
