#pragma once

// Databases that many tests start from are made once and copied: a SQLite folder's files into
// each test's folder, a PostgreSQL database as the template of each test's database. They are
// kept in the build folder, for its own tests only, and a prepared state is named by a key of
// everything it was made from (the test program, the programs of the build it runs, the
// engine's template file, the server), so a stale one is never taken; a lock file makes the
// tests of a parallel run wait for the one that makes it instead of all making it at once.

#include <QByteArray>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <memory>

namespace zendrik::testing
{

// Where prepared SQLite folders and the lock files live: the build folder's.
inline QString PreparedStatesFolder()
{
    return QDir::cleanPath(QStringLiteral(ZENDRIK_BIN_DIR "/../prepared-test-states"));
}

// The key of `stage` (the fixture's name for what it makes) on `engine` from `templateFile`
// at `place` (the server, or empty).
inline QString PreparedKey(
    const QString &stage, const QString &engine, const QString &templateFile, const QString &place)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    QString path = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    if (path.isEmpty())
        path = QCoreApplication::applicationFilePath();
    QStringList parts { stage, engine, place };
    // The test program and every program and file of the build's program folder: a state
    // made by running one (the demo's maker, say) is made again once it is built anew.
    QList<QFileInfo> made { QFileInfo(path) };
    for (QDirIterator it(
             QStringLiteral(ZENDRIK_BIN_DIR), QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();)
        made << it.nextFileInfo();
    std::sort(made.begin() + 1, made.end(), [](const QFileInfo &a, const QFileInfo &b) {
        return a.absoluteFilePath() < b.absoluteFilePath();
    });
    for (const QFileInfo &file : made)
        parts << file.absoluteFilePath() << QString::number(file.size())
              << QString::number(file.lastModified().toMSecsSinceEpoch());
    for (const QString &part : parts) {
        hash.addData(part.toUtf8());
        hash.addData(QByteArrayView("\n"));
    }
    QFile file(templateFile);
    if (file.open(QIODevice::ReadOnly))
        hash.addData(file.readAll());
    return QString::fromLatin1(hash.result().toHex().left(20));
}

// Held while a prepared state is looked for and, when missing, made.
inline std::unique_ptr<QLockFile> LockPreparedState(const QString &key)
{
    QDir().mkpath(PreparedStatesFolder());
    auto lock = std::make_unique<QLockFile>(PreparedStatesFolder() + u'/' + key + ".lock");
    // Only a holder that died leaves a stale lock: making a state may take long.
    lock->setStaleLockTime(0);
    if (!lock->lock())
        return nullptr;
    return lock;
}

// Copies the files of `from` (not its folders) into `to`, leaving out `except`.
inline bool CopyFolderFiles(const QString &from, const QString &to, const QString &except = {})
{
    if (!QDir().mkpath(to))
        return false;
    const QFileInfoList files = QDir(from).entryInfoList(QDir::Files | QDir::Hidden);
    for (const QFileInfo &file : files) {
        if (file.fileName() == except)
            continue;
        const QString target = to + u'/' + file.fileName();
        QFile::remove(target);
        if (!QFile::copy(file.absoluteFilePath(), target))
            return false;
    }
    return true;
}

} // namespace zendrik::testing
