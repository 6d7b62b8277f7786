// A list of text lines with the class library's key=value semantics, used for
// the configuration list, the hardware and parameter displays and the settings
// files.
#pragma once

#include <QAnyStringView>
#include <QString>
#include <QStringList>

namespace plat {

class StringList {
public:
    StringList() = default;
    explicit StringList(const QStringList& lines) : lines_(lines) {}

    int count() const { return static_cast<int>(lines_.size()); }
    bool isEmpty() const { return lines_.isEmpty(); }
    void clear() { lines_.clear(); }
    void add(const QString& line) { lines_.append(line); }
    // Adds name + "=" + value (an integer in decimal).
    void addValue(const QString& name, const QString& value);
    void addValue(const QString& name, int value);
    const QString& operator[](int i) const { return lines_[i]; }
    QString& operator[](int i) { return lines_[i]; }
    const QStringList& lines() const { return lines_; }
    QStringList& lines() { return lines_; }

    // The name of a line is the text before its first '='; a line without '='
    // has the whole line as its name. Lookup ignores case; the first match wins.
    static QString nameOf(const QString& line);
    static QString valueOf(const QString& line);
    int indexOfName(QAnyStringView name) const;
    // Value of the first line named name; empty when absent.
    QString value(QAnyStringView name) const;
    // Sets the value of the first line named name, adding a line when absent.
    void setValue(const QString& name, const QString& value);
    // value(name) read as a decimal integer; def when absent or malformed.
    int intValue(QAnyStringView name, int def) const;

    // Lines joined with CR LF after every line (the last included).
    QByteArray toText() const;
    // Splits at CR LF, CR or LF; a final line ending adds no empty line.
    void setText(const QByteArray& text);
    // Whole-file save (atomic) and load; false on failure.
    bool saveToFile(const QString& path, QString* error = nullptr) const;
    bool loadFromFile(const QString& path, QString* error = nullptr);

    // The class library's comma text: items separated by ',', an item in
    // double quotes may hold blanks and commas ("" stands for one quote).
    static QStringList parseCommaText(const QString& text);

private:
    QStringList lines_;
};

} // namespace plat
