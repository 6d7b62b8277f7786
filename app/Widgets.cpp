/*
 * Provides small widgets shared by the forms. SpinEdit turns an out-of-range typed number into its
 * nearest limit, SingleClickButton swallows double-clicks, and Gauge draws a bar or a half-dial
 * needle. RadioGroup is a group box whose radio buttons are addressed by item index. The file also
 * draws lamp images and stores an integer Tag on any object. Gauge keeps its progress within min
 * and max after every setter, and draws a reading only between setProgress and clearReading.
 * RadioGroup numbers its buttons 0..n-1 in the order given and gives tab focus to one item only.
 */
#include "app/Widgets.h"

#include <algorithm>

#include <QButtonGroup>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QGridLayout>
#include <QtMath>

SpinEdit::SpinEdit(QWidget* parent) : QSpinBox(parent) {
    // The default limits are 0..100 until setLimits changes them.
    setRange(0, 100);
    setAccelerated(true);
    // A number typed beyond a limit becomes that limit (3 moments: 5), rather
    // than the value before it coming back without a word.
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
}

void SpinEdit::setLimits(int minimum, int maximum) { setRange(minimum, maximum); }

// Strips the prefix and suffix, blanks and one sign, then accepts only digits; empty text, a lone
// sign or any other character gives nullopt. For example, "+7" gives 7 and "-" gives nullopt.
std::optional<qint64> SpinEdit::typedNumber(const QString& text) const {
    QStringView t(text);
    if (!prefix().isEmpty() && t.startsWith(prefix())) t = t.mid(prefix().size());
    if (!suffix().isEmpty() && t.endsWith(suffix())) t.chop(suffix().size());
    t = t.trimmed();
    bool negative = false;
    if (!t.isEmpty() && (t.front() == QLatin1Char('+') || t.front() == QLatin1Char('-'))) {
        negative = t.front() == QLatin1Char('-');
        t = t.mid(1);
    }
    if (t.isEmpty()) return std::nullopt;
    qint64 n = 0;
    // Capping at 2^40 keeps a long digit string from overflowing qint64 while still exceeding
    // every int limit, so it clamps to the maximum.
    constexpr qint64 kBeyondAnyInt = qint64(1) << 40;
    for (const QChar c : t) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
        n = std::min(kBeyondAnyInt, n * 10 + (c.unicode() - '0'));
    }
    return negative ? -n : n;
}

QValidator::State SpinEdit::validate(QString& text, int& pos) const {
    const QValidator::State state = QSpinBox::validate(text, pos);
    if (state != QValidator::Invalid) return state;
    // Text that Qt rejects outright but that is a plain integer stays editable as Intermediate, so
    // fixup can clamp it when editing ends.
    return typedNumber(text) ? QValidator::Intermediate : state;
}

void SpinEdit::fixup(QString& text) const {
    if (const std::optional<qint64> n = typedNumber(text)) {
        // For example, with limits 0..100, "500" becomes "100" and "-3" becomes "0".
        const int v = int(std::clamp<qint64>(*n, minimum(), maximum()));
        text = prefix() + textFromValue(v) + suffix();
        return;
    }
    // Text that is not a plain integer gets Qt's own fixup.
    QSpinBox::fixup(text);
}

// QWidget's default double-click handling calls mousePressEvent, so accepting the event here drops
// the second press, and a double-click emits clicked only once.
void SingleClickButton::mouseDoubleClickEvent(QMouseEvent* e) { e->accept(); }

Gauge::Gauge(Kind kind, QWidget* parent) : QWidget(parent), kind_(kind) {
    // The needle gauge sits in the status row: no taller than a push button,
    // so showing it after power-on does not push the pages down.
    setMinimumSize(kind == Needle ? QSize(44, 22) : QSize(80, 16));
}

void Gauge::setMinValue(int v) {
    min_ = v;
    // Raising the minimum past the maximum lifts the maximum with it; for example, setMinValue(10)
    // with maximum 5 makes both 10.
    if (max_ < min_) max_ = min_;
    keepInLimits();
}

void Gauge::setMaxValue(int v) {
    max_ = v;
    if (min_ > max_) min_ = max_;
    keepInLimits();
}

void Gauge::setProgress(int v) {
    progress_ = v;
    // Only setProgress makes the gauge show a reading; changing the limits alone does not.
    hasReading_ = true;
    keepInLimits();
}

void Gauge::clearReading() {
    hasReading_ = false;
    // The value drops to the minimum while nothing is drawn, so the next reading starts from a
    // known point.
    progress_ = min_;
    update();
}

void Gauge::keepInLimits() {
    progress_ = progress_ < min_ ? min_ : (progress_ > max_ ? max_ : progress_);
    update();
}

QSize Gauge::sizeHint() const { return kind_ == Needle ? QSize(50, 22) : QSize(120, 18); }

void Gauge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // When max equals min, the span is taken as 1 and frac is 0, so nothing is divided by zero.
    const double span = max_ > min_ ? double(max_ - min_) : 1.0;
    const double frac = (progress_ - min_) / span;
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (kind_ == HorizontalBar) {
        p.setPen(palette().color(QPalette::Mid));
        p.setBrush(palette().color(QPalette::Base));
        p.drawRect(r);
        if (!hasReading_) return;
        p.setBrush(palette().color(QPalette::Highlight));
        // The fill and the text share frac; for example, limits 0..200 and progress 50 fill a
        // quarter of the bar and read "25%".
        p.drawRect(QRectF(r.left(), r.top(), r.width() * frac, r.height()));
        p.setPen(palette().color(QPalette::Text));
        p.drawText(r, Qt::AlignCenter, QString::number(qRound(frac * 100)) + QLatin1Char('%'));
        return;
    }
    // Needle on a half dial, the pivot at the bottom centre.
    const double radius = qMin(r.width() / 2, r.height()) - 2;
    const QPointF pivot(r.center().x(), r.bottom() - 1);
    p.setPen(QPen(palette().color(QPalette::Mid), 1.5));
    p.setBrush(palette().color(QPalette::Base));
    // Qt pie angles are in sixteenths of a degree, so 0 to 180*16 draws the upper half disc above
    // the pivot.
    p.drawPie(QRectF(pivot.x() - radius, pivot.y() - radius, 2 * radius, 2 * radius), 0, 180 * 16);
    if (!hasReading_) return;
    // frac 0 gives angle pi (needle to the left), 0.5 points straight up, and 1 points right. The
    // sine is negated because screen y grows downward.
    const double angle = M_PI * (1.0 - frac);
    p.setPen(QPen(Qt::red, 2));
    p.drawLine(pivot, pivot + QPointF(std::cos(angle) * radius * 0.9, -std::sin(angle) * radius * 0.9));
}

RadioGroup::RadioGroup(const QString& caption, const QStringList& items, QWidget* parent, int columns)
    : QGroupBox(caption, parent), group_(new QButtonGroup(this)) {
    auto* lay = new QGridLayout(this);
    const int n = static_cast<int>(items.size());
    // rows = ceil(n / columns), with columns below 1 taken as 1. For example, 4 items in 2 columns
    // give 2 rows, filled column by column through i % rows and i / rows.
    const int rows = std::max(1, (n + std::max(1, columns) - 1) / std::max(1, columns));
    for (int i = 0; i < n; ++i) {
        auto* b = new QRadioButton(items[i], this);
        // The button id is its item index, which itemIndex and setItemIndex rely on.
        group_->addButton(b, i);
        lay->addWidget(b, i % rows, i / rows);
    }
    // idClicked fires only on a click by the operator, not when setItemIndex checks a button.
    connect(group_, &QButtonGroup::idClicked, this, &RadioGroup::clicked);
    // Every check change in the group moves tab focus to the newly checked item.
    connect(group_, &QButtonGroup::idToggled, this, [this](int, bool) { focusFollowsChoice(); });
    focusFollowsChoice();
}

void RadioGroup::focusFollowsChoice() {
    const QList<QAbstractButton*> items = group_->buttons();
    QAbstractButton* entry = group_->checkedButton();
    // With nothing checked, the first item takes tab focus, so the group can still be reached with
    // Tab.
    if (!entry && !items.isEmpty()) entry = items.first();
    // The arrow keys still move between the items, and a click still
    // focuses the item clicked.
    for (QAbstractButton* b : items) b->setFocusPolicy(b == entry ? Qt::StrongFocus : Qt::ClickFocus);
}

// Returns -1 when no item is checked.
int RadioGroup::itemIndex() const { return group_->checkedId(); }

int RadioGroup::count() const { return static_cast<int>(group_->buttons().size()); }

void RadioGroup::setItemIndex(int index) {
    // An index with no button, such as -1, falls through and clears every item.
    if (QAbstractButton* b = group_->button(index)) {
        b->setChecked(true);
        return;
    }
    // Clearing an exclusive group needs exclusivity off for a moment.
    group_->setExclusive(false);
    for (QAbstractButton* b : group_->buttons()) b->setChecked(false);
    group_->setExclusive(true);
}

QList<QPixmap> makeLampImages(int size) {
    // The images come out in this order: index 0 green, 1 amber, 2 red.
    const QColor colours[] = {QColor(0, 170, 0), QColor(255, 170, 0), QColor(220, 0, 0)};
    QList<QPixmap> out;
    for (const QColor& c : colours) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(c.darker(150));
        p.setBrush(c);
        p.drawEllipse(QRectF(1, 1, size - 2, size - 2));
        out << pm;
    }
    return out;
}

QPixmap makeLampOffImage(int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor grey(190, 190, 190);
    p.setPen(grey.darker(140));
    p.setBrush(grey);
    p.drawEllipse(QRectF(1, 1, size - 2, size - 2));
    return pm;
}

// A null object, or one with no Tag property, reads as 0.
int tagOf(const QObject* o) { return o ? o->property("Tag").toInt() : 0; }
void setTag(QObject* o, int tag) {
    if (o) o->setProperty("Tag", tag);
}
