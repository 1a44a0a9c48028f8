// What tells two lists of table rows (one text per row) apart, for a test's failure message.
#pragma once

#include <QString>
#include <QStringList>
#include <string>

namespace zendrik::testing
{

// How many rows differ, and at most a few of the rows of `have` that `want` lacks and the other
// way round.
inline std::string RowDifference(const QStringList &have, const QStringList &want)
{
    const auto lacking = [](const QStringList &a, const QStringList &b, int &count) {
        QStringList out;
        for (const QString &row : a) {
            if (b.contains(row))
                continue;
            ++count;
            if (out.size() < 5)
                out << row;
        }
        return out.join(u'\n');
    };
    int differing = 0;
    const QString unexpected = lacking(have, want, differing);
    const QString missing = lacking(want, have, differing);
    return QStringLiteral("%1 rows differ (%2 rows, %3 expected)\nnot expected:\n%4\nmissing:\n%5")
        .arg(differing)
        .arg(have.size())
        .arg(want.size())
        .arg(unexpected, missing)
        .toStdString();
}

} // namespace zendrik::testing
