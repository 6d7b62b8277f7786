// The message banner: a borderless window with one large centred label that
// tells the operator what the program is busy with.
#pragma once

#include <QWidget>

class QFrame;
class QLabel;

class TLabelFrm : public QWidget {
    Q_OBJECT
public:
    explicit TLabelFrm(QWidget* owner = nullptr);
    ~TLabelFrm() override;

    QFrame* Panel1 = nullptr;
    QLabel* LabelLbl = nullptr;

    // Shows the banner centred on its owner, without blocking.
    void showBanner();
};

extern TLabelFrm* LabelFrm;
