/*
 * Builds bin, data and config folders under one temporary directory. It points the program folder
 * and XDG_CONFIG_HOME at them, so both Config.ini files resolve inside the tree. With a database,
 * it registers a SQLite login on the data folder and loads the operatelog.sql fixture into
 * Zendrik.sqlite. The destructor clears the program folder setting. exec and column each open
 * their own uniquely named connection to that file and remove it afterwards.
 */
#pragma once

// A workstation in temporary folders: program folder, per-user folder and, optionally, a
// SQLite configuration database holding the run log.

#include "common/ini/Config.h"
#include "common/ini/IniFile.h"
#include "common/platform/Platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
#include <QUuid>

namespace zendrik::testing
{

class Workstation
{
public:
    explicit Workstation(bool withDatabase = true)
    {
        QDir root(dir.path());
        root.mkpath("bin");
        root.mkpath("data");
        root.mkpath("config");
        programFolder = root.filePath("bin");
        dataFolder = root.filePath("data");
        platform::setProgramFolder(programFolder);
        // userIni relies on this: the per-user Config.ini lands at config/Zendrik/Config.ini.
        qputenv("XDG_CONFIG_HOME", root.filePath("config").toUtf8());
        if (withDatabase) {
            programconfig::setSQLServerLogin(
                "SQLite", dataFolder, "Zendrik", "admin", "user", dataFolder);
            QFile fixture(QStringLiteral(ZENDRIK_SOURCE_DIR "/tests/fixtures/operatelog.sql"));
            fixture.open(QIODevice::ReadOnly);
            // The fixture goes through exec, so it is split into statements at each ';'.
            exec(QString::fromUtf8(fixture.readAll()));
        }
    }
    ~Workstation() { platform::setProgramFolder(QString()); }

    // Copies files of the build's program folder here as an installation has them (modes kept,
    // an older copy replaced): the named ones and the client library.
    void install(const QStringList &names) const
    {
        // Copies the named files and every *.so* file found in the build's bin folder.
        const QDir bin(ZENDRIK_BIN_DIR);
        QStringList files = names;
        files << bin.entryList({ "*.so*" }, QDir::Files);
        for (const QString &name : files) {
            const QString to = programFolder + "/" + name;
            // Names may contain subfolders, so the target folder is made first.
            QDir().mkpath(QFileInfo(to).path());
            // QFile::copy does not overwrite an existing file, so an older copy is removed first.
            QFile::remove(to);
            QFile::copy(bin.filePath(name), to);
            // The source's permissions are copied, so an executable stays executable.
            QFile::setPermissions(to, QFile::permissions(bin.filePath(name)));
        }
    }

    QString userIni() const { return dir.filePath("config/Zendrik/Config.ini"); }
    QString programIni() const { return programFolder + "/Config.ini"; }
    QString userValue(const QString &key) const
    {
        return IniFile(userIni()).readString("ProgramSet", key, "<none>");
    }

    // Runs statements on the configuration database file, outside the program's connection.
    bool exec(const QString &sql)
    {
        // Every statement runs even after one fails; the result is false if any of them failed. A
        // ';' inside a string literal would also split the text.
        bool ok = true;
        withDatabase([&](QSqlDatabase &db) {
            for (const QString &statement : sql.split(';', Qt::SkipEmptyParts)) {
                if (statement.trimmed().isEmpty())
                    continue;
                QSqlQuery q(db);
                ok = q.exec(statement) && ok;
            }
        });
        return ok;
    }

    // Returns the first column of each row as text, in query order.
    QStringList column(const QString &sql)
    {
        QStringList out;
        withDatabase([&](QSqlDatabase &db) {
            QSqlQuery q(db);
            q.exec(sql);
            while (q.next())
                out << q.value(0).toString();
        });
        return out;
    }

    QTemporaryDir dir;
    QString programFolder;
    QString dataFolder;

private:
    template <class F> void withDatabase(F f)
    {
        // A fresh UUID name keeps this connection from clashing with the program's own
        // connections.
        const QString name = QUuid::createUuid().toString();
        {
            // The inner scope destroys the handle before removeDatabase, which Qt requires to
            // remove a connection without a warning.
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
            db.setDatabaseName(dataFolder + "/Zendrik.sqlite");
            if (db.open())
                f(db);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
};

} // namespace zendrik::testing
