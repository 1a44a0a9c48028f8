#pragma once

// Journals left in a data folder without their database, for tests of their being set aside.

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <gtest/gtest.h>

namespace zendrik::testing
{

inline QByteArray StrayJournalText(const QString &name)
{
    return "left by an earlier database: " + name.toUtf8();
}

// Leaves each of `names` in `dir`, holding a text of its own.
inline void LeaveStrayJournals(const QDir &dir, const QStringList &names)
{
    for (const QString &name : names) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << name.toStdString();
        f.write(StrayJournalText(name));
    }
}

// Each of `names` was renamed aside once in `dir`, keeps what it held, and the user was told
// of it exactly once in `said`.
inline void ExpectStrayJournalsSetAside(
    const QDir &dir, const QStringList &names, const QString &said)
{
    const QStringList files = dir.entryList(QDir::Files);
    for (const QString &name : names) {
        EXPECT_FALSE(files.contains(name)) << name.toStdString();
        const QStringList aside = files.filter(
            QRegularExpression("^" + QRegularExpression::escape(name) + "\\.stray-\\d{8}-\\d{6}$"));
        ASSERT_EQ(aside.size(), 1) << name.toStdString() << ": " << files.join(", ").toStdString();
        const QString told = "日志文件 " + dir.filePath(name) + " 已改名为 ";
        EXPECT_EQ(said.count(told), 1) << said.toStdString();
        EXPECT_TRUE(said.contains(told + dir.filePath(aside.first()))) << said.toStdString();
        QFile kept(dir.filePath(aside.first()));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), StrayJournalText(name));
    }
}

} // namespace zendrik::testing
