// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/varstore.h"

#include <QDebug>
#include <QDomDocument>
#include <QFile>
#include <QXmlStreamReader>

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
    m_readError.clear();
    m_fileGood = false;
    QFile file(m_path);
    if (m_path.isEmpty())
        return false;
    if (!file.open(QIODevice::ReadOnly)) {
        if (file.exists())
            m_readError = file.errorString();
        return false;
    }
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        m_readError = file.errorString();
        return false;
    }
    ReadResult result = read(data);
    if (!result.ok) {
        m_readError = result.error;
        return false;
    }
    m_entries = std::move(result.entries);
    m_fileGood = true;
    return true;
}

VarStore::ReadResult VarStore::read(const QByteArray &data)
{
    ReadResult result;
    // Without a declaration the reader takes the bytes as UTF-8, which is
    // what save() writes. Namespace processing stays on: an undeclared prefix
    // makes the text unreadable, as it does for every XML reader.
    QXmlStreamReader xml(data);
    int depth = 0;
    bool inVars = false;
    bool rootSeen = false;
    QString key, value;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++depth > MaxDepth) {
                xml.raiseError(QStringLiteral("elements nested deeper than %1").arg(MaxDepth));
                break;
            }
            if (depth == 1) {
                inVars = xml.qualifiedName() == QLatin1String("Vars");
                rootSeen = true;
            } else if (depth == 2 && inVars) {
                key = xml.qualifiedName().toString();
                value.clear();
            }
            break;
        case QXmlStreamReader::EndElement:
            if (depth == 2 && inVars)
                result.entries.insert(key, value);
            --depth;
            break;
        case QXmlStreamReader::Characters:
            if (depth >= 2 && inVars)
                value += xml.text();
            break;
        default:
            break;
        }
    }
    if (xml.hasError() || !rootSeen) {
        result.error = xml.hasError() ? QStringLiteral("%1 (line %2, column %3)")
                                            .arg(xml.errorString())
                                            .arg(xml.lineNumber())
                                            .arg(xml.columnNumber())
                                      : QStringLiteral("no XML element");
        return result;
    }
    result.ok = true;
    return result;
}

// Whether reload() can read an element of this name back: a valid XML name
// without an undeclared namespace prefix.
static bool isReadableKey(const QString &key)
{
    if (key.isEmpty())
        return false;
    const VarStore::ReadResult probe = VarStore::read(QStringLiteral("<Vars><%1/></Vars>").arg(key).toUtf8());
    return probe.ok && probe.entries.size() == 1 && probe.entries.firstKey() == key;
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
    m_lastSave = replaceFile(m_path, toXml(), m_fileGood ? ReplaceMode::KeepBackup : ReplaceMode::Replace);
    if (!m_lastSave.ok()) {
        qDebug() << "VarStore: cannot save" << m_path << m_lastSave.errorText();
        return false;
    }
    m_fileGood = true;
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
