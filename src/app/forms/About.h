#pragma once
#include <QDialog>

class QLabel;

namespace mv {

// The about box: product name, version, and links to the maker's address and web site.
class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);
    QLabel* Version;

protected:
    void showEvent(QShowEvent* e) override;
};

}  // namespace mv
