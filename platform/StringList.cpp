#include "platform/StringList.h"

#include "platform/FileIo.h"
#include "platform/Format.h"

namespace plat {

QString StringList::nameOf(const QString& line) {
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    return eq < 0 ? line : line.left(eq);
}

QString StringList::valueOf(const QString& line) {
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    return eq < 0 ? QString() : line.mid(eq + 1);
}

int StringList::indexOfName(const QString& name) const {
    for (int i = 0; i < count(); ++i)
        if (nameOf(lines_[i]).compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

QString StringList::value(const QString& name) const {
    const int i = indexOfName(name);
    return i < 0 ? QString() : valueOf(lines_[i]);
}

void StringList::setValue(const QString& name, const QString& value) {
    const int i = indexOfName(name);
    if (i < 0) addValue(name, value);
    else lines_[i] = nameOf(lines_[i]) + QLatin1Char('=') + value;
}

int StringList::intValue(const QString& name, int def) const { return strToIntDef(value(name), def); }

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
    qsizetype start = 0;
    const qsizetype n = s.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = s[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines_.append(s.mid(start, i - start));
            if (c == QLatin1Char('\r') && i + 1 < n && s[i + 1] == QLatin1Char('\n')) ++i;
            start = i + 1;
        }
        ++i;
    }
    if (start < n) lines_.append(s.mid(start));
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
