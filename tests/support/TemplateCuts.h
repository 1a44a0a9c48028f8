// Template files spoiled the ways users have met: a section broken off inside its statement
// while its markers survived, and a MakeBaseCode table too narrow for the templates.
#pragma once

#include <QString>
#include <QStringList>

namespace zendrik::testing
{

// `text` with the section `name` cut two lines after its CREATE TABLE.
inline QString CutInsideSection(const QString &text, const QString &name)
{
    QStringList out;
    int state = 0; // 0 outside, 1 before the cut, 2 cut off
    int kept = 0;
    for (const QString &line : text.split(u'\n')) {
        if (line.startsWith(QStringLiteral("--") + name + QStringLiteral(" Begin--")))
            state = 1;
        else if (line.startsWith(QStringLiteral("--") + name + QStringLiteral(" Memo--")))
            state = 0;
        else if (state == 1 && (kept > 0 || line.contains(QStringLiteral("CREATE TABLE")))
            && ++kept > 2)
            state = 2;
        if (state != 2)
            out << line;
    }
    return out.join(u'\n');
}

inline QString NarrowMakeBaseCode(QString text)
{
    const qsizetype begin = text.indexOf(QStringLiteral("--MakeBaseCode Begin--"));
    const qsizetype end = text.indexOf(QStringLiteral("--MakeBaseCode Memo--"));
    QString section = text.mid(begin, end - begin);
    return text.replace(
        begin, end - begin, section.replace(QStringLiteral("4000"), QStringLiteral("10")));
}

} // namespace zendrik::testing
