#include "platform/StringList.h"

#include "platform/FileIo.h"
#include "platform/Format.h"

#include <algorithm>
#include <charconv>
#include <type_traits>
#include <utility>

namespace plat {

namespace {

// The name and the value of a line, as views into it.
QStringView nameView(QStringView line) {
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    return eq < 0 ? line : line.left(eq);
}

QStringView valueView(QStringView line) {
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    return eq < 0 ? QStringView() : line.mid(eq + 1);
}

} // namespace

// A settings list is written key by key: each line is made in one piece,
// without a text for the number and one for "name=" first.
void StringList::addValue(const QString& name, const QString& value) {
    QString line;
    line.reserve(name.size() + 1 + value.size());
    line.append(name).append(QLatin1Char('=')).append(value);
    lines_.append(std::move(line));
}

void StringList::addValue(const QString& name, int value) {
    char digits[16];
    const char* const end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    const QLatin1String number(digits, static_cast<qsizetype>(end - digits));
    QString line;
    line.reserve(name.size() + 1 + number.size());
    line.append(name).append(QLatin1Char('=')).append(number);
    lines_.append(std::move(line));
}

QString StringList::nameOf(const QString& line) { return nameView(line).toString(); }

QString StringList::valueOf(const QString& line) { return valueView(line).toString(); }

int StringList::indexOfName(QAnyStringView name) const {
    // A settings list is searched once per key: each line is matched in
    // place, without a copy of its name and without scanning it up to its
    // '=' when its start already differs.
    return name.visit([this](auto key) -> int {
        if constexpr (std::is_same_v<decltype(key), QUtf8StringView>) {
            // Its length in characters is not its size: the plain way.
            for (int i = 0; i < count(); ++i)
                if (QAnyStringView::compare(nameView(lines_[i]), key, Qt::CaseInsensitive) == 0) return i;
            return -1;
        } else {
            // A line's name ends at its first '=', so a key with one names no line.
            if (key.contains(QLatin1Char('='))) return -1;
            const qsizetype n = key.size();
            const QString* const lines = lines_.constData();
            for (int i = 0, total = count(); i < total; ++i) {
                const qsizetype size = lines[i].size();
                if (size < n || (size > n && lines[i].at(n) != QLatin1Char('='))) continue;
                if (QStringView(lines[i]).left(n).compare(key, Qt::CaseInsensitive) == 0) return i;
            }
            return -1;
        }
    });
}

QString StringList::value(QAnyStringView name) const {
    const int i = indexOfName(name);
    return i < 0 ? QString() : valueView(lines_[i]).toString();
}

void StringList::setValue(const QString& name, const QString& value) {
    const int i = indexOfName(name);
    if (i < 0) addValue(name, value);
    else lines_[i] = nameOf(lines_[i]) + QLatin1Char('=') + value;
}

int StringList::intValue(QAnyStringView name, int def) const {
    const int i = indexOfName(name);
    return i < 0 ? def : strToIntDef(valueView(lines_[i]), def);
}

QByteArray StringList::toText() const {
    QByteArray out;
    for (const QString& l : lines_) {
        out += l.toLocal8Bit();
        out += "\r\n";
    }
    return out;
}

void StringList::setText(const QByteArray& text) {
    lines_.clear();
    const QString s = QString::fromLocal8Bit(text);
    // The line ends are found with the string's own search, not by a look at
    // every character: a settings file may hold a long comment. cr and lf are
    // the next CR and LF at or after start, -1 when there is none left.
    qsizetype start = 0;
    qsizetype cr = s.indexOf(QLatin1Char('\r'));
    qsizetype lf = s.indexOf(QLatin1Char('\n'));
    while (cr >= 0 || lf >= 0) {
        const qsizetype end = cr < 0 ? lf : lf < 0 ? cr : std::min(cr, lf);
        lines_.append(s.mid(start, end - start));
        start = (end == cr && lf == end + 1) ? end + 2 : end + 1;   // CR LF ends one line
        if (cr >= 0 && cr < start) cr = s.indexOf(QLatin1Char('\r'), start);
        if (lf >= 0 && lf < start) lf = s.indexOf(QLatin1Char('\n'), start);
    }
    if (start < s.size()) lines_.append(s.mid(start));
}

bool StringList::saveToFile(const QString& path, QString* error) const {
    return writeFileAtomic(path, toText(), error);
}

bool StringList::loadFromFile(const QString& path, QString* error) {
    QByteArray data;
    if (!readWholeFile(path, data, error)) return false;
    setText(data);
    return true;
}

QStringList StringList::parseCommaText(const QString& text) {
    QStringList out;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        QString item;
        if (text[i] == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (text[i] == QLatin1Char('"')) {
                    if (i + 1 < n && text[i + 1] == QLatin1Char('"')) { item += QLatin1Char('"'); i += 2; continue; }
                    ++i;
                    break;
                }
                item += text[i++];
            }
            while (i < n && text[i] != QLatin1Char(',')) ++i;
        } else {
            while (i < n && text[i] != QLatin1Char(',')) item += text[i++];
        }
        out.append(item);
        if (i < n && text[i] == QLatin1Char(',')) {
            ++i;
            if (i == n) out.append(QString());
        }
    }
    return out;
}

} // namespace plat
