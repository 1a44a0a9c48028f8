#pragma once

#include <QObject>
#include <QString>

namespace zendrik {

// Who is working on which group with which rights. The main window shows these values;
// every other window and the engine read them from here.
class Session : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    QString groupId() const { return m_groupId; }
    QString groupDescription() const { return m_groupDescription; }
    QString userName() const { return m_userName; }
    int rights() const { return m_rights; }
    bool unattended() const { return m_unattended; }

    void setGroup(const QString &id, const QString &description)
    {
        m_groupId = id;
        m_groupDescription = description;
        emit changed();
    }
    void setUserName(const QString &name)
    {
        m_userName = name;
        emit changed();
    }
    void setRights(int rights)
    {
        m_rights = rights;
        emit changed();
    }
    void setUnattended(bool on) { m_unattended = on; }

    static Session &instance();

signals:
    void changed();

private:
    QString m_groupId;
    QString m_groupDescription;
    QString m_userName;
    int m_rights = 0;
    bool m_unattended = false;
};

} // namespace zendrik
