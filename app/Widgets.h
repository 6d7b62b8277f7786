// Small stand-ins for the class library's controls that Qt has no exact
// match for: the integer spin edit, the gauge (bar or needle), the radio
// group with an item index, and the image list of the flag lamps.
#pragma once

#include <QGroupBox>
#include <QList>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QStringList>
#include <QWidget>

#include <optional>

class QButtonGroup;

// Integer spin edit: the value always stays between its minimum and maximum;
// a number typed beyond a limit is taken as that limit when the entry ends
// (Enter or leaving the box): 999 typed where 40 is the most gives 40.
class SpinEdit : public QSpinBox {
    Q_OBJECT
public:
    explicit SpinEdit(QWidget* parent = nullptr);
    // Sets both limits and keeps the value inside them.
    void setLimits(int minimum, int maximum);

    // A whole number beyond a limit stays in the box while it is typed
    // (QSpinBox refuses the keystroke that passes the maximum, which leaves
    // the number cut: 999 becomes 99 or 9); fixup turns it into the limit.
    QValidator::State validate(QString& text, int& pos) const override;
    void fixup(QString& text) const override;

private:
    // The whole number that text spells (without prefix and suffix), or
    // nothing; numbers too long for an int are held at a size beyond any.
    std::optional<qint64> typedNumber(const QString& text) const;
};

// A push button that takes a double click as one click: the second press of
// the double click is dropped. For a toggle such as Power, where that second
// press would at once undo what the first one started.
class SingleClickButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;

protected:
    void mouseDoubleClickEvent(QMouseEvent* e) override;
};

// A gauge showing a progress between a minimum and a maximum, as a
// horizontal bar or as a needle on a half dial. The progress is kept inside
// the limits; the hint is the widget's tool tip. Until a progress is set, and
// again after clearReading (which puts the progress back to the minimum), it
// shows no reading: the empty frame or dial, without fill, figure or needle.
class Gauge : public QWidget {
    Q_OBJECT
public:
    enum Kind { HorizontalBar, Needle };
    explicit Gauge(Kind kind = HorizontalBar, QWidget* parent = nullptr);

    int minValue() const { return min_; }
    int maxValue() const { return max_; }
    int progress() const { return progress_; }
    void setMinValue(int v);
    void setMaxValue(int v);
    void setProgress(int v);
    bool hasReading() const { return hasReading_; }
    void clearReading();
    Kind kind() const { return kind_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void keepInLimits();

    Kind kind_;
    int min_ = 0;
    int max_ = 100;
    int progress_ = 0;
    bool hasReading_ = false;
};

// A group of radio buttons addressed by item index (-1: none chosen), laid
// out in one or more columns filled from top to bottom.
class RadioGroup : public QGroupBox {
    Q_OBJECT
public:
    RadioGroup(const QString& caption, const QStringList& items, QWidget* parent = nullptr, int columns = 1);
    int itemIndex() const;
    // An index outside the items clears the choice.
    void setItemIndex(int index);
    int count() const;

signals:
    void clicked(int index);

private:
    // The keyboard enters the group on its chosen item (the first when none
    // is chosen): only that item takes the focus by Tab or when the window
    // opens, so Space never picks another item than the one shown chosen.
    void focusFollowsChoice();

    QButtonGroup* group_;
};

// The lamp images: 0 normal, 1 warning or in progress, 2 fault.
QList<QPixmap> makeLampImages(int size = 16);
// A lamp that is off: grey, for a status with nothing to report (unpowered).
QPixmap makeLampOffImage(int size = 16);

// The class library's per-control integer tag.
int tagOf(const QObject* o);
void setTag(QObject* o, int tag);
