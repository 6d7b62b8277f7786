/*
 * Builds the viewer window: a text pane and a chart on the left, and on the right the Open and
 * Clear buttons, a four-way signal choice and the checkbox that turns text export on. Open asks
 * the platform services for a .pro file and loads it into a TBrovaProton. It then appends the
 * header lines and the names of any exported channel files to the text pane, and adds the chosen
 * signal of receiver 1 to the first series. The reader lives only for that command; Reader points
 * at it so PlotSignal can reach it, and is reset afterwards. Clear empties the text and the chart,
 * and Open calls it first when a different file is chosen.
 */
#include "viewer/Main.h"

#include <algorithm>

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QHBoxLayout>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStorageInfo>
#include <QVBoxLayout>
#include <memory>
#include <qcustomplot.h>

#include "platform/Format.h"
#include "platform/Services.h"
#include "platform/WindowPlacement.h"
#include "viewer/Signalproton.h"

// Set by each constructor, and cleared by a window's destructor only if no later window has
// replaced it.
TMainFrm* MainFrm = nullptr;

namespace {

// Bottom-axis numbers in the "#,##0.########" form: thousands grouped, at
// least one integer digit, at most eight decimals, no trailing zeros.
class TimeTicker : public QCPAxisTicker {
protected:
    // Formats plainly first, then inserts a group mark every three digits leftwards from the
    // decimal point, stopping before a leading minus: -1234.5 becomes -1,234.5 and -123 stays as
    // is. The group mark is whichever of comma and point the decimal separator is not.
    QString getTickLabel(double tick, const QLocale&, QChar, int) override {
        QString text = plat::formatFloat(QStringLiteral("0.########"), tick);
        const QChar dec = plat::decimalSeparator();
        const QChar group = dec == QLatin1Char(',') ? QLatin1Char('.') : QLatin1Char(',');
        qsizetype end = text.indexOf(dec);
        if (end < 0) end = text.size();
        const qsizetype begin = text.startsWith(QLatin1Char('-')) ? 1 : 0;
        for (qsizetype i = end - 3; i > begin; i -= 3) text.insert(i, group);
        return text;
    }
};

} // namespace

// Each button's id is its item index, which itemIndex and setItemIndex rely on.
TSignalRadioGroup::TSignalRadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent), group_(new QButtonGroup(this)) {
    auto* lay = new QVBoxLayout(this);
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items[i], this);
        group_->addButton(b, i);
        lay->addWidget(b);
    }
}

// checkedId() is -1 when no button is checked.
int TSignalRadioGroup::itemIndex() const { return group_->checkedId(); }

int TSignalRadioGroup::count() const { return static_cast<int>(group_->buttons().size()); }

// An index with no button unchecks every button. An exclusive group will not let its checked
// button be unchecked, so exclusivity is lifted around the loop.
void TSignalRadioGroup::setItemIndex(int index) {
    if (QAbstractButton* b = group_->button(index)) {
        b->setChecked(true);
        return;
    }
    group_->setExclusive(false);
    for (QAbstractButton* b : group_->buttons()) b->setChecked(false);
    group_->setExclusive(true);
}

TMainFrm::TMainFrm(QWidget* parent) : QMainWindow(parent) {
    MainFrm = this;
    setObjectName(QStringLiteral("MainFrm"));
    setWindowTitle(QStringLiteral("Tidewell"));

    auto* central = new QWidget(this);
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    Panel2 = new QWidget(central);
    auto* left = new QVBoxLayout(Panel2);
    left->setContentsMargins(0, 0, 0, 0);
    Edit = new QPlainTextEdit(Panel2);
    QFont font(QStringLiteral("Trebuchet MS"));
    font.setPixelSize(13);
    Edit->setFont(font);
    Edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    Edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    left->addWidget(Edit, 1);

    Chart1 = new QCustomPlot(Panel2);
    Chart1->setMinimumHeight(300);
    Chart1->setBackground(Qt::white);
    Chart1->legend->setVisible(false);
    Chart1->xAxis->setTicker(QSharedPointer<QCPAxisTicker>(new TimeTicker));
    // One pen colour per series, in series order; PlotSignal fills only Series1.
    const QColor colours[4] = {Qt::red, QColor(0, 255, 0), Qt::blue, QColor(0x40, 0x00, 0x40)};
    QCPGraph** series[4] = {&Series1, &Series2, &Series3, &Series4};
    for (int i = 0; i < 4; ++i) {
        *series[i] = Chart1->addGraph();
        (*series[i])->setName(QStringLiteral("Series%1").arg(i + 1));
        (*series[i])->setPen(QPen(colours[i]));
    }
    left->addWidget(Chart1);
    row->addWidget(Panel2, 1);

    Panel1 = new QWidget(central);
    auto* right = new QVBoxLayout(Panel1);
    OpenBtn = new QPushButton(QStringLiteral("Open"), Panel1);
    OpenBtn->setDefault(true);
    right->addWidget(OpenBtn);
    SignalGb = new TSignalRadioGroup(QStringLiteral("Signal"),
                                     {QStringLiteral("Noise  (signal 0)"), QStringLiteral("Fid1    (signal 1)"),
                                      QStringLiteral("Fid2    (signal 2)"), QStringLiteral("Spin    (signal 3)")},
                                     Panel1);
    SignalGb->setItemIndex(1);
    right->addWidget(SignalGb);
    Button1 = new QPushButton(QStringLiteral("Clear"), Panel1);
    right->addWidget(Button1);
    CreateTextCb = new QCheckBox(QStringLiteral("Create texte file"), Panel1);
    CreateTextCb->setChecked(true);
    right->addWidget(CreateTextCb);
    right->addStretch(1);
    // 138 pixels wide, or wider when the font in use needs more for the
    // captions of the signal choices.
    Panel1->setFixedWidth(std::max(138, right->minimumSize().width()));
    row->addWidget(Panel1);

    setCentralWidget(central);
    plat::placeOnScreen(*this, QSize(1154, 556), true);

    connect(OpenBtn, &QPushButton::clicked, this, [this] { OpenBtnClick(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
}

TMainFrm::~TMainFrm() {
    if (MainFrm == this) MainFrm = nullptr;
}

// The bracket sets accept Q or q first and .pro in any case, even where name filters match
// case-sensitively.
QString TMainFrm::OpenFilter() { return QStringLiteral("Pro file ([Qq]*.[Pp][Rr][Oo])"); }

// Starts the dialog at the root of the volume holding the program, falling back to the file system
// root when the volume is invalid or its root is empty.
QString TMainFrm::InitialFolder() {
    const QStorageInfo volume(QCoreApplication::applicationDirPath());
    const QString root = volume.isValid() ? volume.rootPath() : QString();
    return root.isEmpty() ? QDir::rootPath() : root;
}

void TMainFrm::OpenBtnClick() {
    // Returns at once while a previous call is still running.
    if (opening_) return;
    opening_ = true;
    try {
        const QString remembered = dialogFileName_;
        // The dialog starts at the last chosen file, or at InitialFolder on the first open.
        const QString start = remembered.isEmpty() ? InitialFolder() : remembered;
        const QString chosen = plat::services().openFileName(QStringLiteral("Open"), start, OpenFilter());
        if (!chosen.isEmpty()) {
            dialogFileName_ = chosen;
            // Only a new file clears the text and the chart; reopening the same one appends
            // another copy.
            if (chosen != remembered) Button1Click();

            auto reader = std::make_unique<TBrovaProton>();
            // Set only for the rest of this command, because PlotSignal needs it; it is reset to
            // null after the try, even when an exception unwinds.
            Reader = reader.get();
            // The result is not checked: after a refused or unreadable file, the default header is
            // still printed.
            reader->LoadFromFile(chosen);
            for (const QString& line : reader->HeaderLines()) Edit->appendPlainText(line);
            // An export failure throws, which skips the remaining names and the plot.
            if (CreateTextCb->isChecked())
                reader->ExportTextFiles(chosen, [this](const QString& name) { Edit->appendPlainText(name); });
            PlotSignal(SignalGb->itemIndex());
        }
    } catch (const std::exception& e) {
        // Any std::exception ends the command here, with its message shown.
        plat::services().showException(QString::fromStdString(e.what()));
    }
    Reader = nullptr;
    opening_ = false;
}

void TMainFrm::Button1Click() {
    for (int i = 0; i < Chart1->graphCount(); ++i) Chart1->graph(i)->data()->clear();
    Chart1->replot();
    Edit->clear();
}

void TMainFrm::PlotSignal(int signal) {
    // Does nothing outside a command, or for a choice outside 0..NbSignal-1, such as -1 when no
    // button is checked.
    if (!Reader || signal < 0 || signal >= TBrovaProton::NbSignal) return;
    // Only receiver 1's channel is plotted.
    const TTabXY& channel = Reader->Rx[signal][0];
    if (channel.empty()) return;
    const float step = Reader->PlotStep();
    const int32_t n = std::min(channel.Count, TTabXY::Capacity);
    QVector<double> keys(n), values(n);
    for (int32_t i = 0; i < n; ++i) {
        // Key i is i times the step in seconds: at divider 4, the third sample sits at 2 * 4/76800
        // s.
        keys[i] = double(i) * double(step);
        values[i] = channel.Values[i];
    }
    // addData appends, so plotting the same file twice leaves duplicate keys.
    Series1->addData(keys, values);
    Chart1->rescaleAxes();
    Chart1->replot();
}
