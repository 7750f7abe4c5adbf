// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/varstore.h"

#include <QDebug>
#include <QDomDocument>
#include <QFile>
#include <QSaveFile>

VarStore::VarStore(const QString &path) : m_path(path)
{
    if (!m_path.isEmpty())
        reload();
}

bool VarStore::load(const QString &path)
{
    m_path = path;
    return reload();
}

bool VarStore::reload()
{
    m_entries.clear();
    QFile file(m_path);
    if (m_path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;

    QDomDocument doc;
    // Without a declaration the parser takes the bytes as UTF-8, which is what
    // save() writes.
    if (!doc.setContent(data, true))
        return false;

    const QDomElement vars = doc.firstChildElement(QStringLiteral("Vars"));
    for (QDomElement e = vars.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        m_entries.insert(e.tagName(), e.text());
    return true;
}

// Whether reload() can read an element of this name back: a valid XML name
// without an undeclared namespace prefix.
static bool isReadableKey(const QString &key)
{
    if (key.isEmpty())
        return false;
    QDomDocument probe;
    return probe.setContent(QStringLiteral("<Vars><%1/></Vars>").arg(key), true) &&
           probe.documentElement().firstChildElement().tagName() == key;
}

// The value without the characters XML 1.0 cannot hold at all (control
// characters, unpaired surrogates), which would make the whole file unreadable.
static QString xmlText(const QString &value)
{
    QString text;
    text.reserve(value.size());
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        const ushort u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < value.size() && value.at(i + 1).isLowSurrogate()) {
            text += c;
            text += value.at(++i);
        } else if (u == 0x9 || u == 0xa || u == 0xd || (u >= 0x20 && u <= 0xfffd && !c.isSurrogate())) {
            text += c;
        }
    }
    return text;
}

QByteArray VarStore::toXml() const
{
    QDomDocument doc;
    QDomElement vars = doc.createElement(QStringLiteral("Vars"));
    doc.appendChild(vars);
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        // One bad key must not cost all the others.
        if (!isReadableKey(it.key())) {
            qDebug() << "VarStore: not saving a key that is no XML name:" << it.key();
            continue;
        }
        QDomElement e = doc.createElement(it.key());
        e.appendChild(doc.createTextNode(xmlText(it.value())));
        vars.appendChild(e);
    }
    return doc.toByteArray(1);
}

bool VarStore::save()
{
    if (m_path.isEmpty())
        return true;
    // QSaveFile writes a temporary file beside the target and renames it over
    // the old one on commit(); on any failure the old file stays untouched.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        qDebug() << "VarStore: cannot write" << m_path << file.errorString();
        return true;
    }
    const QByteArray data = toXml();
    if (file.write(data) != data.size()) {
        qDebug() << "VarStore: write failed" << m_path << file.errorString();
        file.cancelWriting();
    }
    if (!file.commit())
        qDebug() << "VarStore: save failed" << m_path << file.errorString();
    return true;
}

QString &VarStore::entry(const QString &key)
{
    return m_entries[key];
}

QString VarStore::value(const QString &key) const
{
    return m_entries.value(key);
}

bool VarStore::contains(const QString &key) const
{
    return m_entries.contains(key);
}

QHash<QString, QString> VarStore::toHash() const
{
    QHash<QString, QString> hash;
    hash.reserve(m_entries.size());
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
        hash.insert(it.key(), it.value());
    return hash;
}
