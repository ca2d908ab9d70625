// The main window's list view: the controls, commands and hooks live in ListView.
#include "app/OLMLmain.h"
#include "listview/ListView.h"

namespace mv {

void Tfrmmain::setupListView() {
    listView = new ListView(*this);
    ListView* lv = listView;
    app.view.loadAllRecords = [lv](bool on) { lv->SetLoadAllRecords(on); };
    // The command's tick is set to the opposite of the stored state and the command applied once.
    app.view.allowEditing = [this, lv](bool allow) {
        mkAllowEditing->setChecked(!allow);
        lv->mkAllowEditingClick();
    };
    app.view.suspend = [lv] { lv->suspend(); };
    app.view.resume = [lv] { lv->resume(); };
}

// Start-up step 8: the layout, then the filter.
void Tfrmmain::startupListView() {
    listView->startup();
}

// Shutdown step 1: the layout.
void Tfrmmain::shutdownListView() {
    listView->shutdown();
}

}  // namespace mv
