// What the operator sees of a window's controls, measured with the fonts the
// controls draw with: texts cut by the edge of their control, and controls
// that lie partly outside a parent (outside the window, or in the hidden
// part of a scrolled page). Each check returns one line per fault, naming the
// control, so a failing test says what to look at.
#pragma once

#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QRadioButton>
#include <QStringList>
#include <QStyle>
#include <QStyleOption>
#include <QWidget>

namespace layout_checks {

// With QUILLSTANE_LAYOUT_SHOTS set to a folder (scripts/screenshots.sh sets
// it), saves image there as name, to be looked at; otherwise does nothing.
inline void saveShot(const QImage& image, const QString& name) {
    const QString folder = qEnvironmentVariable("QUILLSTANE_LAYOUT_SHOTS");
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    image.save(QDir(folder).filePath(name));
}

inline QString nameOf(const QWidget* w) {
    QString name = w->objectName();
    for (const QWidget* p = w->parentWidget(); name.isEmpty() && p; p = p->parentWidget())
        if (!p->objectName().isEmpty()) name = QStringLiteral("(in %1)").arg(p->objectName());
    return QStringLiteral("%1 %2").arg(QLatin1String(w->metaObject()->className()), name);
}

inline int widestLine(const QFontMetrics& fm, const QString& text) {
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, fm.horizontalAdvance(line));
    return widest;
}

inline QString withoutMnemonic(QString text) {
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return text;
}

// The room a label's text gets: its contents rectangle less its margin and
// the indent that a framed label keeps on its aligned side.
inline int labelTextRoom(const QLabel* l) {
    int room = l->contentsRect().width() - 2 * l->margin();
    int indent = l->indent();
    if (indent < 0 && l->frameWidth() > 0) indent = l->fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2;
    if (indent > 0 && (l->alignment() & (Qt::AlignLeft | Qt::AlignRight))) room -= indent;
    return room;
}

// Width needed and width given of a control's text; false for controls
// without text of their own.
inline bool textAndRoom(const QWidget* w, int& needed, int& room) {
    const QFontMetrics fm = w->fontMetrics();
    if (auto* l = qobject_cast<const QLabel*>(w)) {
        if (l->text().isEmpty() || l->textFormat() == Qt::RichText) return false;
        room = labelTextRoom(l);
        if (!l->wordWrap()) {
            needed = widestLine(fm, l->text());
            return true;
        }
        // A label that breaks between words needs room for its widest word
        // (a non-breaking space joins two), and height for all its lines.
        needed = 0;
        for (const QString& word : l->text().split(QRegularExpression(QStringLiteral("[ \\n]"))))
            needed = std::max(needed, fm.horizontalAdvance(word));
        if (l->height() < l->heightForWidth(l->width())) needed = std::max(needed, room + 1);
        return true;
    }
    if (auto* b = qobject_cast<const QCheckBox*>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = b->text();
        needed = fm.horizontalAdvance(withoutMnemonic(b->text()));
        room = b->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, b).width();
        return !b->text().isEmpty();
    }
    if (auto* b = qobject_cast<const QRadioButton*>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = b->text();
        needed = fm.horizontalAdvance(withoutMnemonic(b->text()));
        room = b->style()->subElementRect(QStyle::SE_RadioButtonContents, &opt, b).width();
        return !b->text().isEmpty();
    }
    if (auto* b = qobject_cast<const QPushButton*>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = b->text();
        needed = fm.horizontalAdvance(withoutMnemonic(b->text()));
        room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b).width();
        return !b->text().isEmpty();
    }
    if (auto* e = qobject_cast<const QLineEdit*>(w)) {
        if (e->displayText().isEmpty()) return false;
        QStyleOptionFrame opt;
        opt.initFrom(e);
        opt.lineWidth = e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e) : 0;
        QRect r = e->style()->subElementRect(QStyle::SE_LineEditContents, &opt, e);
        r = r.marginsRemoved(e->textMargins());
        needed = fm.horizontalAdvance(e->displayText());
        room = r.width() - 2 * 2;  // the line edit's own margin on each side
        return true;
    }
    if (auto* c = qobject_cast<const QComboBox*>(w)) {
        if (c->currentText().isEmpty()) return false;
        QStyleOptionComboBox opt;
        opt.initFrom(c);
        opt.editable = c->isEditable();
        opt.frame = c->hasFrame();
        opt.currentText = c->currentText();
        needed = fm.horizontalAdvance(c->currentText());
        room = c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c).width();
        return true;
    }
    if (auto* g = qobject_cast<const QGroupBox*>(w)) {
        if (g->title().isEmpty()) return false;
        QStyleOptionGroupBox opt;
        opt.initFrom(g);
        opt.text = g->title();
        opt.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        if (g->isCheckable()) opt.subControls |= QStyle::SC_GroupBoxCheckBox;
        const QRect label = g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
        needed = label.right() + 1;
        room = g->width();
        return true;
    }
    return false;
}

// Every visible control under root whose text is wider than the room its
// control gives it.
inline QStringList clippedTexts(const QWidget* root) {
    QStringList faults;
    for (const QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->window() != root->window()) continue;
        int needed = 0, room = 0;
        if (textAndRoom(w, needed, room) && needed > room)
            faults << QStringLiteral("%1: text needs %2 px, has %3").arg(nameOf(w)).arg(needed).arg(room);
    }
    return faults;
}

// Every visible one-line label under root (value fields, captions that do
// not wrap) whose text would not fit at the narrowest width its layout may
// give it: on a screen with less room than this one the text is cut. A label
// that takes whatever width is left (width policy Ignored, such as a folder
// path of any length) is not held to its text.
inline QStringList textsCutWhenNarrowest(const QWidget* root) {
    QStringList faults;
    for (const QLabel* l : root->findChildren<QLabel*>()) {
        if (!l->isVisible() || l->window() != root->window()) continue;
        if (l->text().isEmpty() || l->textFormat() == Qt::RichText || l->wordWrap()) continue;
        if (l->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored) continue;
        const int narrowest = l->minimumWidth() > 0 ? l->minimumWidth() : l->minimumSizeHint().width();
        const int room = labelTextRoom(l) - (l->width() - narrowest);
        const int needed = widestLine(l->fontMetrics(), l->text());
        if (needed > room)
            faults << QStringLiteral("%1: text needs %2 px, has %3 at its narrowest").arg(nameOf(l)).arg(needed).arg(room);
    }
    return faults;
}

inline bool isControl(const QWidget* w) {
    return qobject_cast<const QLabel*>(w) || qobject_cast<const QAbstractButton*>(w) ||
           qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QGroupBox*>(w) || qobject_cast<const QProgressBar*>(w) ||
           qobject_cast<const QPlainTextEdit*>(w) || w->inherits("QAbstractSpinBox") ||
           w->inherits("QCustomPlot") || w->inherits("Gauge");
}

// The first of w's parents up to top (top included) that w does not lie
// wholly inside, told as "name: x,y wxh outside parent (wxh)" in the
// parent's coordinates; empty when w lies inside each of them.
inline QString outsideAParent(const QWidget* w, const QWidget* top) {
    QRect r = w->rect();
    const QWidget* child = w;
    for (const QWidget* p = w->parentWidget(); p; child = p, p = p->parentWidget()) {
        r.translate(child->pos());
        if (!p->rect().contains(r))
            return QStringLiteral("%1: %2,%3 %4x%5 outside %6 (%7x%8)")
                .arg(nameOf(w))
                .arg(r.x())
                .arg(r.y())
                .arg(r.width())
                .arg(r.height())
                .arg(nameOf(p))
                .arg(p->width())
                .arg(p->height());
        if (p == top) break;
    }
    return QString();
}

// Every visible control under root that is not wholly inside each of its
// parents up to root's window: cut by the window's edge, or scrolled out of
// sight in a page that is taller or wider than its view. A page that may
// scroll as a whole (scrolling) must itself be in sight; what it holds is
// not checked.
inline QStringList controlsOutOfSight(const QWidget* root, const QWidget* scrolling = nullptr) {
    QStringList faults;
    const QWidget* window = root->window();
    for (const QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->window() != window) continue;
        if (scrolling ? (w != scrolling && (scrolling->isAncestorOf(w) || !isControl(w))) : !isControl(w)) continue;
        if (const QString fault = outsideAParent(w, window); !fault.isEmpty()) faults << fault;
    }
    return faults;
}

// Every visible control under page (the contents of a scroll area) that is
// not wholly inside each of its parents up to page: one that scrolling the
// page cannot bring into sight.
inline QStringList controlsOutOfReach(const QWidget* page) {
    QStringList faults;
    for (const QWidget* w : page->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(page) || !isControl(w)) continue;
        if (const QString fault = outsideAParent(w, page); !fault.isEmpty())
            faults << fault + QStringLiteral(", out of reach");
    }
    return faults;
}

// The colour that covers most of an image.
inline QColor dominantColour(const QImage& image) {
    QMap<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y) | 0xFF000000u];
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    return QColor::fromRgb(best);
}

inline int pixelsOf(const QImage& image, const QColor& colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) | 0xFF000000u) == colour.rgb()) ++n;
    return n;
}

}  // namespace layout_checks
